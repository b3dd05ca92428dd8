// Memo text expansion: bracket scan, inline and display formats, the whole
// text, TagStr/URL, repeated texts and the drawing-time placeholders.
#include "report/engine/memo_text.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

namespace kanvo {
namespace {

// 8-bit text of the process code page written as UTF-8 in the source.
AnsiString A(const char* utf8) {
    return Utf8ToAnsi(utf8, ProcessCodePage());
}

std::string Utf8(std::u16string_view text) {
    return WideToUtf8(text);
}

// A locale with "." as the decimal point and "/" between date parts, and the
// process code page 1250, whatever the machine has.
class MemoTextTest : public ::testing::Test {
protected:
    // The constructor saves the process code page before forcing 1250, and the destructor puts it
    // back, so later tests see the machine's page again. Calls to A() inside test bodies run after
    // the constructor, so they produce 1250 bytes.
    MemoTextTest() : savedCodePage_(ProcessCodePage()) { SetProcessCodePage(1250); }
    ~MemoTextTest() override { SetProcessCodePage(savedCodePage_); }

    // Evaluates from `values`; records every expression asked for; an unknown
    // one raises like a failing Calc.
    ExpressionEvaluator Evaluator() {
        // The lambda captures the fixture, not copies of its maps. Values added after Evaluator()
        // is built are still found. Calls pile up across every Expand in one test until a test
        // clears them.
        return [this](const AnsiString& expression) -> Variant {
            calls.push_back(expression);
            auto it = values.find(expression);
            // A missing key throws. A test that expects nothing to be evaluated is therefore
            // checked twice: `calls` stays empty and no exception escapes.
            if (it == values.end())
                throw Exception("unknown expression " + expression);
            return it->second;
        };
    }

    // The whole expansion is kept in `last`, so a test can check the reported Value after reading
    // the text.
    WideString Expand(const char* utf8, const MemoTextOptions& options = {}) {
        last = ExpandMemoText(Utf8ToWide(utf8), options, Evaluator());
        return last.Text;
    }

    // This is the expression-to-value table the evaluator reads. Keys are the exact 8-bit
    // expression text handed over, spaces and line breaks included.
    std::map<AnsiString, Variant> values;
    // These are the expressions asked for, in order. Tests compare them to prove each bracket was
    // evaluated once and nothing was evaluated twice.
    std::vector<AnsiString> calls;
    MemoTextExpansion last;

private:
    // Default FormatSettings give "." decimals and "/" date parts for the fixture's lifetime.
    // Locale-sensitive expectations therefore do not depend on the machine.
    ScopedFormatSettings settings_{FormatSettings{}};
    int savedCodePage_;
};

// ---------------------------------------------------------------- bracket scan

struct ScanCase {
    // The name becomes the parameterized test's suffix through the lambda below, so each one must
    // be unique and usable as an identifier.
    const char* name;
    const char* text;
    const char* open;
    const char* close;
    // `start` is the index where the opening delimiter has to sit. "NoOpeningAtStart" shows that
    // the scan does not search forward for one.
    size_t start;
    bool found;
    const char* expression;
    // The span covers both delimiters. In "a [b] c" with start 2, the span is 2..4, length 3
    // ("[b]"), and the expression is "b".
    size_t spanStart, spanLength;
};

class MemoTextBracketScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(MemoTextBracketScan, FindsTheExpressionAndItsSpanInWideAnd8BitText) {
    const ScanCase& c = GetParam();
    // The narrow scan runs on the 8-bit literal directly.
    BracketMatch<char> narrow = ScanBrackets<char>(c.text, c.open, c.close, c.start);
    EXPECT_EQ(narrow.Found, c.found);
    if (c.found) {
        EXPECT_EQ(narrow.Expression, c.expression);
        EXPECT_EQ(narrow.SpanStart, c.spanStart);
        EXPECT_EQ(narrow.SpanLength, c.spanLength);
    }
    // The texts are ASCII, so the wide scan must agree position by position.
    WideString text = Utf8ToWide(c.text), open = Utf8ToWide(c.open), close = Utf8ToWide(c.close);
    // The same case is run on char16_t. This shows the template counts positions in characters of
    // its own type.
    BracketMatch<char16_t> wide = ScanBrackets<char16_t>(text, open, close, c.start);
    EXPECT_EQ(wide.Found, c.found);
    if (c.found) {
        EXPECT_EQ(Utf8(wide.Expression), c.expression);
        EXPECT_EQ(wide.SpanStart, c.spanStart);
        EXPECT_EQ(wide.SpanLength, c.spanLength);
    }
}

// Worked cases follow. "Nested" has span length 9 for "[a + [b]]". "UnbalancedTakesTheRest" runs
// to the text's end (10 of 12 characters from index 2). In "OverlappingDelimiters" the closing
// "%>" shares the "%" of "<%", giving an empty expression and span 3. An empty closing delimiter
// never closes, and an empty opening never matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoTextBracketScan,
    ::testing::Values(
        ScanCase{"Simple", "a [b] c", "[", "]", 2, true, "b", 2, 3},
        ScanCase{"Nested", "Total: [a + [b]]!", "[", "]", 7, true, "a + [b]", 7, 9},
        ScanCase{"DeeplyNested", "[[[x]]]", "[", "]", 0, true, "[[x]]", 0, 7},
        ScanCase{"SingleQuotedBrackets", "['[x]']", "[", "]", 0, true, "'[x]'", 0, 7},
        ScanCase{"DoubleQuotedBracket", "[\"]\" + a]", "[", "]", 0, true, "\"]\" + a", 0, 9},
        ScanCase{"ApostropheInDoubleQuotes", "[\"it's\"] [b]", "[", "]", 0, true, "\"it's\"", 0, 8},
        ScanCase{"DoubleQuoteInSingleQuotes", "['say \"hi'] x", "[", "]", 0, true, "'say \"hi'", 0,
                 11},
        ScanCase{"EmptyExpression", "x[]y", "[", "]", 1, true, "", 1, 2},
        ScanCase{"NoOpeningAtStart", "a [b]", "[", "]", 0, false, "", 0, 0},
        ScanCase{"StartPastTheEnd", "[b]", "[", "]", 3, false, "", 0, 0},
        ScanCase{"EmptyText", "", "[", "]", 0, false, "", 0, 0},
        ScanCase{"UnbalancedTakesTheRest", "a [b + [c] d", "[", "]", 2, true, "b + [c] d", 2, 10},
        ScanCase{"UnclosedQuoteTakesTheRest", "['a] b", "[", "]", 0, true, "'a] b", 0, 6},
        ScanCase{"OpeningAtTheEnd", "abc [", "[", "]", 4, true, "", 4, 1},
        ScanCase{"CustomDelimiters", "<%a%> <%b%>", "<%", "%>", 0, true, "a", 0, 5},
        ScanCase{"CustomNested", "<%a <%b%>%>", "<%", "%>", 0, true, "a <%b%>", 0, 11},
        ScanCase{"OverlappingDelimiters", "<%>x", "<%", "%>", 0, true, "", 0, 3},
        ScanCase{"ClosingCutByTheEnd", "<%a%", "<%", "%>", 0, true, "a%", 0, 4},
        ScanCase{"EmptyClosingNeverCloses", "[a]b", "[", "", 0, true, "a]b", 0, 4},
        ScanCase{"EmptyOpeningFindsNothing", "[a]", "", "]", 0, false, "", 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- delimiters

TEST(MemoTextDelimiters, SplitAtTheFirstComma) {
    // Each case gives a delimiter string and the opening and closing halves it should split into.
    struct Case {
        const char* delimiters;
        const char* open;
        const char* close;
    };
    // Only the first comma splits, so "<,>,>" closes with ">,>". Without a comma the whole string
    // is the closing half and the opening is empty. An empty input gives two empty halves.
    for (const Case& c :
         {Case{"[,]", "[", "]"}, Case{"<%,%>", "<%", "%>"}, Case{"<,>,>", "<", ">,>"},
          Case{",]", "", "]"}, Case{"[,", "[", ""}, Case{"[]", "", "[]"}, Case{"", "", ""}}) {
        ExpressionDelimiterPair pair = SplitExpressionDelimiters(c.delimiters);
        EXPECT_EQ(pair.Open, c.open) << c.delimiters;
        EXPECT_EQ(pair.Close, c.close) << c.delimiters;
    }
    // The closing half of "[," plus 300 braces is cut to 255 characters.
    AnsiString longClose = "[," + AnsiString(300, '}');
    EXPECT_EQ(SplitExpressionDelimiters(longClose).Close, AnsiString(255, '}'));
}

// ---------------------------------------------------------------- inline formats

TEST(MemoTextInlineFormats, KindLetterFormatStringAndDecimalSeparator) {
    // Each case names a memo expression text and the expression, kind, FormatStr and
    // DecimalSeparator the parser should produce.
    struct Case {
        const char* text;
        const char* expression;
        bool hasFormat;
        TfrxFormatKind kind;
        const char* formatStr;
        const char* decimalSeparator;
    };
    using K = TfrxFormatKind;
    // The letter after " #" picks the kind, in either case. In "#dd.mm.yyyy" the first "d" is
    // eaten as the kind letter, leaving "d.mm.yyyy". For numbers, the separator found in the mask
    // is stored and its place in FormatStr becomes ".": "%2,2f" gives "%2.2f" with ",". For
    // "#,##0.00" the stored separator is "." and the comma also becomes ".". A bare " #" gives a
    // text format with an empty string.
    for (const Case& c : {
             Case{"Price", "Price", false, K::fkText, "", ""},
             Case{"Price #n%2,2f", "Price", true, K::fkNumeric, "%2.2f", ","},
             Case{"Price #N#,##0.00", "Price", true, K::fkNumeric, "#.##0.00", "."},
             Case{"Price #n%2-2f", "Price", true, K::fkNumeric, "%2.2f", "-"},
             Case{"Price #n%d", "Price", true, K::fkNumeric, "%d", ""},
             Case{"Date #Ddd.mm.yyyy", "Date", true, K::fkDateTime, "dd.mm.yyyy", ""},
             Case{"Date #dd.mm.yyyy", "Date", true, K::fkDateTime, "d.mm.yyyy", ""},
             Case{"Time #thh:nn", "Time", true, K::fkDateTime, "hh:nn", ""},
             Case{"Flag #BAno,Ne", "Flag", true, K::fkBoolean, "Ano,Ne", ""},
             Case{"Flag #bYes,No", "Flag", true, K::fkBoolean, "Yes,No", ""},
             Case{"Name #Xabc", "Name", true, K::fkText, "abc", ""},
             Case{"Name #", "Name", true, K::fkText, "", ""},
             Case{"x #N0.00)", "x #N0.00)", false, K::fkText, "", ""},
             Case{"IIF(a, 'x #', 'y')", "IIF(a, 'x #', 'y')", false, K::fkText, "", ""},
             Case{"a #N1 #N2", "a", true, K::fkNumeric, "1 #N2", ""},
             Case{"a#N0.0", "a#N0.0", false, K::fkText, "", ""},
         }) {
        // The expectations show which texts are not split. A "#" with no space before it, one
        // inside quotes, or a tail like "N0.00)" leaves the whole text as the expression. Only the
        // first " #" splits, so "a #N1 #N2" keeps "1 #N2" as its format.
        InlineFormat f = ParseInlineFormat(Utf8ToWide(c.text));
        EXPECT_EQ(Utf8(f.Expression), c.expression) << c.text;
        ASSERT_EQ(f.Format.has_value(), c.hasFormat) << c.text;
        if (c.hasFormat) {
            EXPECT_EQ(f.Format->Kind, c.kind) << c.text;
            EXPECT_EQ(f.Format->FormatStr, c.formatStr) << c.text;
            EXPECT_EQ(f.Format->DecimalSeparator, c.decimalSeparator) << c.text;
        }
    }
}

TEST(MemoTextInlineFormats, FormatStringKeepsAtMost255Characters) {
    // A 300-character mask after "#n" is cut to its first 255 characters.
    WideString text = u"a #n" + WideString(300, u'0');
    InlineFormat f = ParseInlineFormat(text);
    ASSERT_TRUE(f.Format);
    EXPECT_EQ(f.Format->FormatStr, AnsiString(255, '0'));
}

// ---------------------------------------------------------------- formatting values

TfrxFormat MakeFormat(TfrxFormatKind kind, const char* formatStr, const char* separator = "") {
    // This builds a TfrxFormat from a kind, a format string and an optional decimal separator.
    TfrxFormat f;
    f.Kind = kind;
    f.FormatStr = formatStr;
    f.DecimalSeparator = separator;
    return f;
}

TEST_F(MemoTextTest, FormatsValuesByKind) {
    using K = TfrxFormatKind;
    // The date is the sum of EncodeDate and EncodeTime, so the value carries 14:07 on 5 March
    // 2026.
    const Variant date = Variant::FromDate(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0, 0));
    struct Case {
        const char* name;
        Variant value;
        TfrxFormat format;
        const char* expected;
    };
    // Some expectations need explaining. %d rounds 41.6 to 42 rather than truncating. The text
    // "2.25" is read as a number, and the picture "#0.0" rounds it to "2.3". A boolean format
    // splits at its first comma only, so false prints "B,C". With no comma, true gets nothing and
    // false gets the whole string. Any non-true value, such as 5, takes the false half.
    const Case cases[] = {
        {"NullIsEmptyForText", Variant::Null(), MakeFormat(K::fkText, ""), ""},
        {"NullIsEmptyForNumbers", Variant::Null(), MakeFormat(K::fkNumeric, "%2.2f"), ""},
        {"NullIsEmptyForBooleans", Variant::Null(), MakeFormat(K::fkBoolean, "A,N"), ""},
        {"TextOfANumber", Variant(3.5), MakeFormat(K::fkText, "%2.2f"), "3.5"},
        {"TextOfAString", Variant("abc"), MakeFormat(K::fkText, ""), "abc"},
        {"Picture", Variant(1234.5), MakeFormat(K::fkNumeric, "#,##0.00"), "1,234.50"},
        {"PictureOfAText", Variant("2.25"), MakeFormat(K::fkNumeric, "#0.0"), "2.3"},
        // Without "#" a mask is a printf format: "0.0" has no directive.
        {"MaskWithoutHashIsPrintf", Variant(2.25), MakeFormat(K::fkNumeric, "0.0"), "0.0"},
        {"PictureWithSeparator", Variant(1234.5), MakeFormat(K::fkNumeric, "#0.00", ","),
         "1234,50"},
        {"IntegerFormat", Variant(41.6), MakeFormat(K::fkNumeric, "%d ks"), "42 ks"},
        {"UnsignedFormat", Variant(7), MakeFormat(K::fkNumeric, "%u"), "7"},
        {"FloatFormat", Variant(3.5), MakeFormat(K::fkNumeric, "%2.2f"), "3.50"},
        {"FloatFormatWithComma", Variant(3.5), MakeFormat(K::fkNumeric, "%2.2f", ","), "3,50"},
        {"SameSeparatorUnchanged", Variant(3.5), MakeFormat(K::fkNumeric, "%2.2f", "."), "3.50"},
        {"LongSeparatorIgnored", Variant(3.5), MakeFormat(K::fkNumeric, "%2.2f", ",,"), "3.50"},
        {"NumericOfIntegerText", Variant("12"), MakeFormat(K::fkNumeric, "%.3d"), "012"},
        {"DateTime", date, MakeFormat(K::fkDateTime, "dd.mm.yyyy hh:nn"), "05.03.2026 14:07"},
        {"BooleanTrue", Variant(true), MakeFormat(K::fkBoolean, "Ano,Ne"), "Ano"},
        {"BooleanFalse", Variant(false), MakeFormat(K::fkBoolean, "Ano,Ne"), "Ne"},
        {"BooleanOtherValue", Variant(5), MakeFormat(K::fkBoolean, "Ano,Ne"), "Ne"},
        {"BooleanTrueText", Variant("True"), MakeFormat(K::fkBoolean, "Ano,Ne"), "Ano"},
        {"BooleanSecondCommaKept", Variant(false), MakeFormat(K::fkBoolean, "A,B,C"), "B,C"},
        {"BooleanWithoutCommaTrue", Variant(true), MakeFormat(K::fkBoolean, "Ano"), ""},
        {"BooleanWithoutCommaFalse", Variant(false), MakeFormat(K::fkBoolean, "Ano"), "Ano"},
    };
    // Charset 1 is the default charset, so plain text goes through the process code page.
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(FormatMemoValue(c.value, c.format, 1)), c.expected) << c.name;
}

TEST_F(MemoTextTest, FormattingFailuresFallBackToPlainText) {
    using K = TfrxFormatKind;
    struct Case {
        const char* name;
        Variant value;
        TfrxFormat format;
        const char* expected;
    };
    // When a format cannot be applied, the value's plain text is printed instead of an error.
    // Examples are text for a number, a bad or doubled directive, %s, and 1e30 beyond integer
    // range, which prints as "1E30".
    const Case cases[] = {
        {"TextIntoPicture", Variant("abc"), MakeFormat(K::fkNumeric, "#0.00"), "abc"},
        {"TextIntoInteger", Variant("abc"), MakeFormat(K::fkNumeric, "%d"), "abc"},
        {"TextIntoFloat", Variant("abc"), MakeFormat(K::fkNumeric, "%2.2f"), "abc"},
        {"BadDirective", Variant(3.5), MakeFormat(K::fkNumeric, "%q"), "3.5"},
        {"TwoDirectivesOneValue", Variant(3.5), MakeFormat(K::fkNumeric, "%f %f"), "3.5"},
        {"StringDirectiveForANumber", Variant(3.5), MakeFormat(K::fkNumeric, "%s"), "3.5"},
        {"HugeValueAsInteger", Variant(1e30), MakeFormat(K::fkNumeric, "%d"), "1E30"},
        {"TextIntoDate", Variant("soon"), MakeFormat(K::fkDateTime, "dd.mm.yyyy"), "soon"},
        {"PlaceholderIntoNumber", Variant("[TotalPages#]"), MakeFormat(K::fkNumeric, "%d"),
         "[TotalPages#]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(FormatMemoValue(c.value, c.format, 1)), c.expected) << c.name;
}

TEST_F(MemoTextTest, DecimalSeparatorReplacesTheOneOfTheLocale) {
    // A comma-decimal locale with space grouping, active only inside this test.
    FormatSettings czech;
    czech.DecimalSeparator = ',';
    czech.ThousandSeparator = ' ';
    ScopedFormatSettings scoped(czech);
    // The format's "." differs from the locale's ",": every "," becomes ".".
    EXPECT_EQ(
        Utf8(FormatMemoValue(Variant(3.5), MakeFormat(TfrxFormatKind::fkNumeric, "%2.2f", "."), 1)),
        "3.50");
    EXPECT_EQ(
        Utf8(FormatMemoValue(Variant(3.5), MakeFormat(TfrxFormatKind::fkNumeric, "%2.2f", ","), 1)),
        "3,50");
}

// Grouping must differ from the chosen decimal. With "," as the decimal, grouping becomes ".", so
// 18500 under "%2.2n" prints "18.500,00". With "-" as the decimal, the locale's "," grouping
// stays: "18,500-00". "%2.2f" has no grouping, so only the decimal changes: "18500,00".
TEST_F(MemoTextTest, DecimalSeparatorOfTheFormatNeverEqualsTheGrouping) {
    // An English locale groups with ",": a format asking for a decimal ","
    // must not print 18500 as "18,500,00".
    FormatSettings english;
    english.DecimalSeparator = '.';
    english.ThousandSeparator = ',';
    ScopedFormatSettings scoped(english);
    using K = TfrxFormatKind;
    struct Case {
        double value;
        TfrxFormat format;
        const char* expected;
    };
    for (const Case& c : {
             Case{18500, MakeFormat(K::fkNumeric, "%2.2n", ","), "18.500,00"},
             Case{-1234567.5, MakeFormat(K::fkNumeric, "%2.2n", ","), "-1.234.567,50"},
             Case{18500, MakeFormat(K::fkNumeric, "#,##0.00", ","), "18.500,00"},
             Case{18500, MakeFormat(K::fkNumeric, "%2.2n", "."), "18,500.00"},
             Case{18500, MakeFormat(K::fkNumeric, "%2.2n", "-"), "18,500-00"},
             Case{18500, MakeFormat(K::fkNumeric, "%2.2f", ","), "18500,00"},
         })
        EXPECT_EQ(Utf8(FormatMemoValue(Variant(c.value), c.format, 1)), c.expected)
            << c.format.FormatStr << " " << c.format.DecimalSeparator;
}

TEST_F(MemoTextTest, PlainTextGoesThroughTheCodePageOfTheFontCharset) {
    // Built after the constructor, so these are 1250 bytes.
    const AnsiString czech1250 = A("Příliš žluťoučký kůň");
    // Default charset: the process code page.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant(czech1250), 1)), "Příliš žluťoučký kůň");
    // East European (238) is 1250 as well.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant(czech1250), 238)), "Příliš žluťoučký kůň");
    // Russian (204): the same bytes read as 1251.
    const AnsiString cyrillic = AnsiString("\xCF\xF0\xE8\xE2\xE5\xF2");
    // The same bytes under charset 204 are decoded with code page 1251 rather than the process
    // one.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant(cyrillic), 204)), "Привет");
    // Numbers are ASCII in every code page.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant(42), 204)), "42");
    // Wide values keep characters the process code page lacks.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant(Utf8ToWide("Привет")), 204)), "Привет");
    // A wide value needs no code page and keeps characters that 1250 lacks, whatever the charset.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant(Utf8ToWide("Привет")), 1)), "Привет");
    // The symbol charset has no code page: the bytes stay in the process one.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant(czech1250), 2)), "Příliš žluťoučký kůň");
    // A null value prints nothing under any charset.
    EXPECT_EQ(Utf8(ValueToMemoText(Variant::Null(), 204)), "");
    // A failed format falls back through the charset as well.
    EXPECT_EQ(
        Utf8(FormatMemoValue(Variant(cyrillic), MakeFormat(TfrxFormatKind::fkNumeric, "%d"), 204)),
        "Привет");
}

// ---------------------------------------------------------------- expansion

TEST_F(MemoTextTest, NestedBracketsStayInsideTheOuterExpression) {
    // The outer brackets enclose "a + [b]". The evaluator receives that inner text once,
    // unchanged.
    values["a + [b]"] = Variant(7);
    EXPECT_EQ(Utf8(Expand("Total: [a + [b]]")), "Total: 7");
    EXPECT_EQ(calls, std::vector<AnsiString>{"a + [b]"});
}

TEST_F(MemoTextTest, BracketsInStringLiteralsAreNotDelimiters) {
    // Quotes hide brackets. "'[x]'" closes at the final "]", and "\"]\"" at the "]" after the
    // closing quote.
    values["'[x]'"] = Variant("[x]");
    values["\"]\""] = Variant("]");
    EXPECT_EQ(Utf8(Expand("['[x]'] and [\"]\"]")), "[x] and ]");
    EXPECT_EQ(calls, (std::vector<AnsiString>{"'[x]'", "\"]\""}));
}

TEST_F(MemoTextTest, InsertedTextIsNeverScannedAgain) {
    // The value of [a] is "[b]", but scanning resumes after the original span. The inserted text
    // stays literal, and "b" is asked for only once, for the second bracket.
    values["a"] = Variant("[b]");
    values["b"] = Variant("B");
    EXPECT_EQ(Utf8(Expand("[a][b] [a]")), "[b]B [b]");
    EXPECT_EQ(calls, (std::vector<AnsiString>{"a", "b", "a"}));
}

TEST_F(MemoTextTest, InlineFormatsInTheText) {
    values["Price"] = Variant(3.5);
    values["Date"] = Variant::FromDate(EncodeDate(2026, 3, 5));
    values["Flag"] = Variant(true);
    values["Other"] = Variant(1);
    // This key is the whole bracket text, because the parser does not split "x #N0.00)" into
    // expression and format.
    values["x #N0.00)"] = Variant("whole");
    EXPECT_EQ(Utf8(Expand("[Price #n%2,2f]")), "3,50");
    EXPECT_EQ(Utf8(Expand("[Date #Ddd.mm.yyyy]")), "05.03.2026");
    EXPECT_EQ(Utf8(Expand("[Date #dd.mm.yyyy]")), "5.03.2026");
    EXPECT_EQ(Utf8(Expand("[Flag #BAno,Ne]/[Other #BAno,Ne]")), "Ano/Ne");
    EXPECT_EQ(Utf8(Expand("[x #N0.00)]")), "whole");
}

TEST_F(MemoTextTest, DisplayFormatAppliesWithoutAnInlineFormat) {
    // DisplayFormat applies only to a bare expression. "[Price #n%2.1f]" uses its own mask and
    // prints "3.5" with the locale's ".".
    values["Price"] = Variant(3.5);
    MemoTextOptions options;
    options.DisplayFormat = MakeFormat(TfrxFormatKind::fkNumeric, "%2.2f", ",");
    EXPECT_EQ(Utf8(Expand("[Price] [Price #n%2.1f]", options)), "3,50 3.5");
}

// A memo of several formats: the n-th expression takes the n-th format; an
// inline format still wins, and expressions beyond the list take DisplayFormat.
TEST_F(MemoTextTest, FormatsApplyToTheirExpressionsInOrder) {
    // Worked example: [Price] takes the first format and gives "3,50". [Day] takes the second. The
    // third takes its inline mask, giving "3.5", but still uses up the third slot. The fourth is
    // past the list, so DisplayFormat "%2.3f" gives "3.500".
    values["Price"] = Variant(3.5);
    values["Day"] = Variant::FromDate(EncodeDate(2026, 3, 5));
    const TfrxFormat price = MakeFormat(TfrxFormatKind::fkNumeric, "%2.2f", ",");
    const TfrxFormat day = MakeFormat(TfrxFormatKind::fkDateTime, "dd.mm.yyyy");
    MemoTextOptions options;
    options.DisplayFormat = MakeFormat(TfrxFormatKind::fkNumeric, "%2.3f");
    options.Formats = {&price, &day, &price};
    EXPECT_EQ(Utf8(Expand("[Price] [Day] [Price #n%2.1f] [Price]", options)),
              "3,50 05.03.2026 3.5 3.500");
}

TEST_F(MemoTextTest, HideZerosEmptiesNumericZeroOnly) {
    // Only numeric zeros, integer or float, are blanked. The string "0" prints, and Null prints
    // nothing anyway.
    values["n"] = Variant(0);
    values["f"] = Variant(0.0);
    values["s"] = Variant("0");
    values["one"] = Variant(1);
    values["nothing"] = Variant::Null();
    MemoTextOptions options;
    options.HideZeros = true;
    // After this line, Value comes from [nothing], the last expression, hence Null.
    EXPECT_EQ(Utf8(Expand("<[n]|[f]|[s]|[one]|[nothing]>", options)), "<||0|1|>");
    // The hidden zero is still the memo's value.
    ASSERT_TRUE(last.Value);
    EXPECT_TRUE(last.Value->IsNull());
    // Even when a zero is hidden from the text, Value keeps the integer zero.
    Expand("[n]", options);
    ASSERT_TRUE(last.Value);
    EXPECT_EQ(last.Value->Type(), VarType::Integer);
    // Without HideZeros the zero shows.
    EXPECT_EQ(Utf8(Expand("[n]|[f]")), "0|0");
}

TEST_F(MemoTextTest, PageTotalAndCopyNameStayPlaceholders) {
    MemoTextOptions options;
    // A "%d" DisplayFormat is set to show that placeholders skip formatting. Applying it to the
    // placeholder text would otherwise fall back to plain text anyway.
    options.DisplayFormat = MakeFormat(TfrxFormatKind::fkNumeric, "%d");
    // The name matches regardless of letter case and is written back as "[CopyName#]". Neither
    // placeholder reaches the evaluator, and the last one becomes the memo's Value.
    EXPECT_EQ(Utf8(Expand("Page of [TotalPages#], [copyname#]", options)),
              "Page of [TotalPages#], [CopyName#]");
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(last.Value);
    EXPECT_EQ(VarToStr(*last.Value), "[CopyName#]");
    // Only the exact name: anything else goes to the evaluator.
    values[" TotalPages#"] = Variant(3);
    EXPECT_EQ(Utf8(Expand("[ TotalPages#]")), "3");
}

TEST_F(MemoTextTest, ValueOfTheLastExpressionIsReported) {
    values["a"] = Variant(1);
    values["b"] = Variant("two");
    // Value follows the last expression evaluated, here "two".
    Expand("[a] and [b] end");
    ASSERT_TRUE(last.Value);
    EXPECT_EQ(VarToStr(*last.Value), "two");
    // With no expression at all, Value is left empty rather than Null.
    Expand("no expressions");
    EXPECT_FALSE(last.Value);
}

TEST_F(MemoTextTest, TextWithoutExpressionsIsUntouched) {
    // `calls` is never cleared in this loop, so one empty check after each text proves that none
    // of them evaluated anything.
    for (const char* text : {"", "plain", "closing ] only", "x", "line\r\n"}) {
        EXPECT_EQ(Utf8(Expand(text)), text);
        EXPECT_TRUE(calls.empty()) << text;
    }
}

TEST_F(MemoTextTest, LoneOpeningDelimiterIsAnEmptyExpression) {
    // A lone opening delimiter gives an empty expression, which is evaluated under the key "".
    values[""] = Variant("E");
    EXPECT_EQ(Utf8(Expand("[")), "E");
    EXPECT_EQ(Utf8(Expand("price [")), "price E");
    EXPECT_EQ(calls, (std::vector<AnsiString>{"", ""}));
}

TEST_F(MemoTextTest, UnbalancedOpeningMakesTheRestOneExpression) {
    values["a"] = Variant("A");
    // The unclosed "[" swallows the nested bracket and the line break up to the end of the text.
    values["b + [c] d\r\nnext"] = Variant("R");
    EXPECT_EQ(Utf8(Expand("[a] [b + [c] d\r\nnext")), "A R");
    EXPECT_EQ(calls.back(), "b + [c] d\r\nnext");
}

TEST_F(MemoTextTest, CustomDelimiters) {
    values["a"] = Variant("A");
    values["b <%c%>"] = Variant("B");
    MemoTextOptions options;
    // Both halves are given, so "<%" opens and "%>" closes. Plain brackets stay text, and nested
    // "<%c%>" stays inside "b <%c%>".
    options.ExpressionDelimiters = "<%,%>";
    EXPECT_EQ(Utf8(Expand("[a] <%a%>-<%b <%c%>%>", options)), "[a] A-B");
    options.ExpressionDelimiters = "{{,}}";
    EXPECT_EQ(Utf8(Expand("x{{a}}y{{a}}", options)), "xAyA");
    // Without a comma the opening delimiter is empty: nothing expands.
    options.ExpressionDelimiters = "[]";
    // Cleared because the earlier expansions recorded "a" and "b <%c%>".
    calls.clear();
    EXPECT_EQ(Utf8(Expand("[a]", options)), "[a]");
    EXPECT_TRUE(calls.empty());
}

TEST_F(MemoTextTest, OpeningDelimiterAtTheVeryStartAndEnd) {
    values["a"] = Variant("A");
    values["b"] = Variant("B");
    EXPECT_EQ(Utf8(Expand("[a]")), "A");
    EXPECT_EQ(Utf8(Expand("[a][b]")), "AB");
    EXPECT_EQ(Utf8(Expand("x[a]")), "xA");
}

TEST_F(MemoTextTest, CzechTextThroughTheProcessCodePage) {
    // The key goes through A() so it matches the 1250 bytes the expansion hands the evaluator.
    values[A("Cena zboží")] = Variant(A("Žluťoučký kůň"));
    EXPECT_EQ(Utf8(Expand("Zboží: [Cena zboží]; ďábel")), "Zboží: Žluťoučký kůň; ďábel");
    EXPECT_EQ(calls, std::vector<AnsiString>{A("Cena zboží")});
    // With the East European charset the value's bytes are read as 1250 too.
    MemoTextOptions options;
    options.Charset = 238;
    // Charset 238 maps to 1250, the same page the value was encoded with, so it decodes
    // identically.
    EXPECT_EQ(Utf8(Expand("[Cena zboží]", options)), "Žluťoučký kůň");
}

TEST_F(MemoTextTest, EvaluatorErrorsPassThrough) {
    EXPECT_THROW(Expand("[missing]"), Exception);
}

TEST_F(MemoTextTest, LongTextsExpandInLinearTime) {
    // 40,000 expressions in about 4 MB: rebuilding the text on every
    // replacement would move terabytes; one pass takes milliseconds.
    values["v"] = Variant("value");
    // Each chunk is 98 characters in and 100 out (95 x's plus "value"). 40,000 chunks make
    // 4,000,000 output characters, and the 3-second bound separates one pass from rescanning.
    const WideString chunk = WideString(95, u'x') + u"[v]";
    WideString text;
    for (int i = 0; i < 40000; ++i)
        text += chunk;
    // Built before the clock starts, so only the expansion is timed.
    const ExpressionEvaluator evaluate = Evaluator();
    const auto begin = std::chrono::steady_clock::now();
    MemoTextExpansion expansion = ExpandMemoText(text, {}, evaluate);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(expansion.Text.size(), 40000u * 100u);
    EXPECT_EQ(expansion.Text.substr(0, 100), WideString(95, u'x') + u"value");
    EXPECT_EQ(calls.size(), 40000u);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 3000);
}

TEST_F(MemoTextTest, LongUnbalancedTextIsOneExpression) {
    // Nested openings without closings: one walk to the end, not one per "[".
    WideString text(1 << 20, u'[');
    values[AnsiString((1 << 20) - 1, '[')] = Variant("R");
    MemoTextExpansion expansion = ExpandMemoText(text, {}, Evaluator());
    EXPECT_EQ(Utf8(expansion.Text), "R");
}

TEST_F(MemoTextTest, MemoLinesAndValue) {
    values["a"] = Variant(5);
    // Each Memo line is one string. Charset 238 chooses how 8-bit values are decoded.
    TfrxMemoView memo;
    memo.Memo = {u"Count: [a]", u"second", u"[a #n%.2f]"};
    memo.Font().SetCharset(238);
    ExpandMemoExpressions(memo, Evaluator());
    EXPECT_EQ(memo.Memo, (std::vector<WideString>{u"Count: 5", u"second", u"5.00"}));
    // The memo's Value is the last expression's raw value, 5, not the formatted "5.00".
    EXPECT_EQ(VarToStr(memo.Value), "5");

    // An expression whose value breaks lines gives more lines.
    values["multi"] = Variant("one\r\ntwo");
    memo.Memo = {u"[multi]"};
    ExpandMemoExpressions(memo, Evaluator());
    EXPECT_EQ(memo.Memo, (std::vector<WideString>{u"one", u"two"}));

    // No expression: the value stays what it was.
    memo.Memo = {u"plain"};
    ExpandMemoExpressions(memo, Evaluator());
    // A text without expressions leaves Value as the previous expansion set it.
    EXPECT_EQ(VarToStr(memo.Value), "one\r\ntwo");
}

TEST_F(MemoTextTest, MemoOptionsComeFromTheMemo) {
    TfrxMemoView memo;
    // The expression delimiters, HideZeros, DisplayFormat and font charset set on the memo are
    // expected to govern the expansion below.
    memo.ExpressionDelimiters = "<,>";
    memo.HideZeros = true;
    memo.DisplayFormat.Kind = TfrxFormatKind::fkNumeric;
    memo.DisplayFormat.FormatStr = "%.1f";
    memo.Font().SetCharset(204);
    values["z"] = Variant(0);
    values["p"] = Variant(2);
    memo.Memo = {u"[p] <p> <z>"};
    ExpandMemoExpressions(memo, Evaluator());
    // "[p]" stays literal under "<,>". "<p>" takes DisplayFormat "%.1f". "<z>" is a hidden zero,
    // leaving the trailing space.
    EXPECT_EQ(memo.Memo, std::vector<WideString>{u"[p] 2.0 "});
    // MemoTextOptions::Of copies the font charset, 204, into the options.
    EXPECT_EQ(MemoTextOptions::Of(memo).Charset, 204);
}

// A run reads each memo's text once and expands the compiled pieces row after
// row: every text must come out as the direct expansion gives it, with the
// same expressions asked for in the same order.
TEST_F(MemoTextTest, CompiledTextsExpandAsTheTextDoes) {
    // Each case is a list of memo lines and the expression delimiters to use.
    struct Case {
        std::vector<WideString> lines;
        const char* delimiters;
    };
    // The cases cover placeholders, lone and unbalanced openings, custom and missing openings,
    // quoted brackets, a date inline format and a U+2028 separator.
    const Case cases[] = {
        {{u"plain"}, "[,]"},
        {{}, "[,]"},
        {{u"Count: [a]", u"second", u"[a #n%.2f]"}, "[,]"},
        {{u"[a][b] and [a + [b]] ['a]' + s] [s]"}, "[,]"},
        {{u"[TotalPages#] [copyname#] [a]"}, "[,]"},
        {{u"lone ["}, "[,]"},
        {{u"[unbalanced a + (b"}, "[,]"},
        {{u"<%a%> [a] <%b #n%.1f%>"}, "<%,%>"},
        {{u"[a] no opening delimiter"}, "]"},
        {{u"[z] [s]", u"[b #d dd.mm.yyyy]"}, "[,]"},
        {{u"a\u2028[a]"}, "[,]"},
    };
    values["a"] = Variant(5);
    values["b"] = Variant(2.5);
    values["z"] = Variant(0);
    values["s"] = Variant(A("Žluťoučký"));
    values["a + [b]"] = Variant(7);
    // An unbalanced opening takes the rest of the text, line break included.
    values["unbalanced a + (b\r\n"] = Variant(1);
    // "lone [" yields an expression of just the trailing "\r\n".
    values["\r\n"] = Variant("empty");
    values["'a]' + s"] = Variant("quoted");
    // A single cache serves every case and both HideZeros settings. Its entries must therefore be
    // told apart by text and delimiters, or later cases would reuse earlier compilations.
    TfrxMemoTextCache cache;
    for (const Case& c : cases)
        for (bool hideZeros : {false, true}) {
            TfrxMemoView direct, compiled;
            for (TfrxMemoView* memo : {&direct, &compiled}) {
                memo->Memo = c.lines;
                memo->ExpressionDelimiters = c.delimiters;
                memo->HideZeros = hideZeros;
                memo->DisplayFormat.Kind = TfrxFormatKind::fkNumeric;
                memo->DisplayFormat.FormatStr = "%.3f";
                memo->Font().SetCharset(238);
            }
            // Each memo gets its own Formats entry, so the first expression uses "%.1f" and later
            // ones fall back to "%.3f".
            for (TfrxMemoView* memo : {&direct, &compiled}) {
                // The first expression has a format of its own.
                auto format = std::make_unique<TfrxFormat>();
                format->Kind = TfrxFormatKind::fkNumeric;
                format->FormatStr = "%.1f";
                memo->Formats.push_back(std::move(format));
            }
            // Used only to label a failing case.
            const std::string text = Utf8(c.lines.empty() ? u"" : c.lines.front());
            calls.clear();
            ExpandMemoExpressions(direct, Evaluator());
            // Saved so the compiled pass can be compared expression by expression and in the same
            // order.
            const std::vector<AnsiString> directCalls = calls;
            calls.clear();
            ExpandMemoExpressions(compiled, Evaluator(), cache);
            EXPECT_EQ(compiled.Memo, direct.Memo) << text << " hideZeros " << hideZeros;
            EXPECT_EQ(VarToStr(compiled.Value), VarToStr(direct.Value)) << text;
            EXPECT_EQ(calls, directCalls) << text;
        }
}

TEST_F(MemoTextTest, CompiledTextFollowsChangesOfTheMemo) {
    values["a"] = Variant(1);
    values["b"] = Variant(2);
    TfrxMemoTextCache cache;
    TfrxMemoView memo;
    // Expansion overwrites memo.Memo. The lambda restores the design text so the next call
    // compiles from the same lines.
    auto expand = [&] {
        const std::vector<WideString> design = memo.Memo;
        ExpandMemoExpressions(memo, Evaluator(), cache);
        std::vector<WideString> out = memo.Memo;
        memo.Memo = design; // the run puts the design text back after each row
        return out;
    };
    memo.Memo = {u"[a]"};
    EXPECT_EQ(expand(), std::vector<WideString>{u"1"});
    // Only the value changes. The cached compilation must still evaluate afresh and give "3".
    values["a"] = Variant(3); // the next row
    EXPECT_EQ(expand(), std::vector<WideString>{u"3"});
    memo.Memo = {u"[b]!"}; // a script set another text
    EXPECT_EQ(expand(), std::vector<WideString>{u"2!"});
    // Under "<,>" the text "[b]!" has no expression, so the cache must not keep using the "[,]"
    // compilation.
    memo.ExpressionDelimiters = "<,>"; // and other delimiters
    EXPECT_EQ(expand(), std::vector<WideString>{u"[b]!"});
    {
        const int saved = ProcessCodePage();
        // The expression is 8-bit text of the active page, so a page change must not reuse bytes
        // converted under 1250. The fixture would also restore the page at teardown.
        SetProcessCodePage(1251); // expressions are 8-bit text of the code page
        memo.Memo = {u"<a>"};
        memo.ExpressionDelimiters = "<,>";
        EXPECT_EQ(expand(), std::vector<WideString>{u"3"});
        SetProcessCodePage(saved);
    }
}

// ---------------------------------------------------------------- TagStr and URL

TEST_F(MemoTextTest, TagAndUrlExpressions) {
    // ExpandTagText works on 8-bit strings. Quotes still hide "]", so "'a]b'" is one expression.
    values["id"] = Variant(42);
    values["'a]b'"] = Variant("x");
    values[A("název")] = Variant(A("čaj"));
    EXPECT_EQ(ExpandTagText("https://host/item?id=[id]&q=['a]b']", Evaluator()),
              "https://host/item?id=42&q=x");
    // Non-ASCII expressions and values pass through as bytes of the process page.
    EXPECT_EQ(ExpandTagText(A("[název]/[id]"), Evaluator()), A("čaj/42"));
    calls.clear();
    // A stray closing bracket with no opening evaluates nothing.
    EXPECT_EQ(ExpandTagText("no brackets ]", Evaluator()), "no brackets ]");
    EXPECT_TRUE(calls.empty());
    // Null values give nothing; no inline formats here.
    values["n"] = Variant::Null();
    // " #n%d" is not split here. The whole text is the key, and the value prints as is.
    values["id #n%d"] = Variant("raw");
    EXPECT_EQ(ExpandTagText("<[n]>[id #n%d]", Evaluator()), "<>raw");
}

TEST_F(MemoTextTest, ViewTagsAreExpandedOnlyWithBrackets) {
    values["id"] = Variant(7);
    TfrxMemoView view;
    view.TagStr = "tag [id]";
    view.URL = "plain";
    // TagStr contains a bracket and is expanded. URL has none and is left untouched, so only one
    // evaluation happens.
    ExpandViewTags(view, Evaluator());
    EXPECT_EQ(view.TagStr, "tag 7");
    EXPECT_EQ(view.URL, "plain");
    EXPECT_EQ(calls.size(), 1u);
}

// ---------------------------------------------------------------- run-time state

TEST(MemoTextSuppressRepeated, PrintsOnlyChangedTexts) {
    // Each Apply returns the text, or empty when it equals the last one printed. The empty result
    // does not replace the last printed text, so the third "A" is still suppressed.
    RepeatedTextSuppressor suppressor;
    std::vector<WideString> printed;
    for (const char16_t* text : {u"A", u"A", u"A", u"B", u"B", u"A"})
        printed.push_back(suppressor.Apply(text));
    EXPECT_EQ(printed, (std::vector<WideString>{u"A", u"", u"", u"B", u"", u"A"}));
}

TEST(MemoTextSuppressRepeated, ResetsToNullAndToEmpty) {
    RepeatedTextSuppressor suppressor;
    // The last printed text starts out absent, not empty.
    EXPECT_FALSE(suppressor.LastPrinted());
    // The first text shows even when it is empty.
    EXPECT_EQ(suppressor.Apply(u""), u"");
    EXPECT_EQ(suppressor.LastPrinted(), WideString());
    EXPECT_EQ(suppressor.Apply(u"A"), u"A");
    EXPECT_EQ(suppressor.Apply(u"A"), u"");
    // Reset returns to "absent", so "A" prints again.
    suppressor.Reset();
    EXPECT_EQ(suppressor.Apply(u"A"), u"A");
    // ResetToEmpty makes the last printed text empty. "A" differs from it and prints.
    suppressor.ResetToEmpty();
    EXPECT_EQ(suppressor.Apply(u"A"), u"A");
    EXPECT_EQ(suppressor.LastPrinted(), WideString(u"A"));
}

// Each placeholder is replaced only at its first occurrence, with letter case ignored. Later ones
// stay literal. An empty copy name removes the placeholder. Names without "#" or without the
// closing bracket never match.
TEST(MemoTextDrawingPlaceholders, FirstOccurrenceOfEachLetterCaseIgnored) {
    struct Case {
        const char16_t* text;
        const char16_t* copyName;
        const char16_t* expected;
    };
    for (const Case& c : {
             Case{u"Page 1 of [TotalPages#]", u"", u"Page 1 of 12"},
             Case{u"[totalpages#]/[TOTALPAGES#]", u"", u"12/[TOTALPAGES#]"},
             Case{u"[CopyName#] [copyname#]", u"Kopie 1", u"Kopie 1 [copyname#]"},
             Case{u"<[CopyName#]>", u"", u"<>"},
             Case{u"[TotalPages#][CopyName#]", u"C", u"12C"},
             Case{u"[TotalPages] [TotalPages#", u"", u"[TotalPages] [TotalPages#"},
             Case{u"", u"x", u""},
         })
        EXPECT_EQ(ResolveDrawingPlaceholders(c.text, 12, c.copyName), WideString(c.expected))
            << Utf8(c.text);
}

TEST(MemoTextDrawingPlaceholders, NonAsciiLettersDoNotMatch) {
    // Only ASCII letters fold: the long s "ſ", whose capital is "S", is no "s".
    EXPECT_EQ(ResolveDrawingPlaceholders(u"[TotalPageſ#] [TotalPages#]", 3, u""),
              u"[TotalPageſ#] 3");
}

} // namespace
} // namespace kanvo
