/*
 * Replaces the bracketed expressions in memo texts, and in a view's TagStr and URL, with the
 * evaluator's values, formatted by an inline format or the memo's display formats. ScanBrackets
 * reads one nested, quote-aware expression, and ExpandBrackets walks a whole text with it.
 * TfrxCompiledMemoText does the same walk once per text and stores the literal pieces and parsed
 * expressions, so its Expand only evaluates and formats. Both paths end in FormatMemoValue, which
 * falls back to the value's plain text when formatting throws. TOTALPAGES# and COPYNAME# are not
 * evaluated: they leave placeholders that ResolveMemoPlaceholders fills in later, once the page
 * count and copy name are known.
 */
#include "report/engine/memo_text.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/graphics/font_service.h"
#include "report/model/variables.h"
#include "script/format_float.h"

#include <algorithm>

namespace kanvo {
namespace {

// The longest format string, boolean false text or closing delimiter that is kept.
constexpr size_t kMaxFormatLength = 255;

template <typename Char>
bool StartsAt(std::basic_string_view<Char> text, size_t pos, std::basic_string_view<Char> part) {
    // The position is checked before the subtraction, so a pos past the end cannot wrap the
    // unsigned difference; an empty part matches at any pos up to the end.
    return pos <= text.size() && text.size() - pos >= part.size() &&
           text.compare(pos, part.size(), part) == 0;
}

template <typename Char>
Char AsciiUpper(Char c) {
    // Only ASCII letters fold; any other code unit, including a non-ASCII letter, is compared as
    // it is.
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Equality with an upper-case ASCII text, ASCII letters compared without case.
bool SameAsciiText(std::u16string_view text, std::string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (AsciiUpper(text[i]) != static_cast<char16_t>(upper[i]))
            return false;
    return true;
}

// The first occurrence of an upper-case ASCII text, ASCII letters compared
// without case.
size_t FindAsciiText(std::u16string_view text, std::string_view upper) {
    if (upper.size() > text.size())
        return std::u16string_view::npos;
    // Each start position is tried in turn; "[TOTALPAGES#]" in "Page [TotalPages#]" is found at 5.
    for (size_t i = 0; i + upper.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < upper.size() && AsciiUpper(text[i + k]) == static_cast<char16_t>(upper[k]))
            ++k;
        if (k == upper.size())
            return i;
    }
    return std::u16string_view::npos;
}

// The expansion loop shared by memo texts and TagStr/URL: from the first
// opening delimiter on, each bracketed expression is replaced by `expand`'s
// result and the scan goes on after the replaced span, so inserted text is
// never read again. The result is built in one pass.
template <typename Char, typename Expand>
std::basic_string<Char> ExpandBrackets(std::basic_string_view<Char> text,
                                       std::basic_string_view<Char> open,
                                       std::basic_string_view<Char> close, Expand&& expand) {
    // With no opening delimiter the text is copied back unscanned and `expand` is never called.
    if (open.empty() || text.find(open) == std::basic_string_view<Char>::npos)
        return std::basic_string<Char>(text);
    std::basic_string<Char> out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t copied = 0; // text[0, copied) is already in `out`
    size_t i = 0;
    for (;;) {
        // The next opening delimiter; the walk stops at the last character.
        if (i + 1 < n) {
            size_t next = text.find(open, i);
            // When no opening delimiter is left, i moves to the last character, where ScanBrackets
            // cannot find one (find would have found it), so the loop ends.
            i = next == std::basic_string_view<Char>::npos ? n - 1 : std::min(next, n - 1);
        }
        BracketMatch<Char> match = ScanBrackets(text, open, close, i);
        if (!match.Found)
            break;
        // The literal between the previous span and this one goes in before the expansion, which
        // keeps the text in order.
        out.append(text.substr(copied, match.SpanStart - copied));
        out.append(expand(match.Expression));
        // Going on after the span keeps inserted text, such as "[TotalPages#]", from being
        // expanded again.
        copied = i = match.SpanStart + match.SpanLength;
    }
    out.append(text.substr(copied));
    return out;
}

int CodePageOfCharset(int charset) {
    int codePage = CharsetCodePage(charset);
    // The symbol set has no code page of its own: its bytes are taken as they
    // come, in the process code page.
    if (codePage == 0 || !IsSupportedCodePage(codePage))
        codePage = ProcessCodePage();
    return codePage;
}

AnsiString FormatNumeric(const Variant& value, const TfrxFormat& format) {
    const AnsiString& pattern = format.FormatStr;
    AnsiString text;
    // A "#" means a picture mask; otherwise a "d" or "u" anywhere in the pattern picks the Int64
    // conversion, so "%2.2f" is formatted as a double and "%d" as an integer.
    if (pattern.find('#') != AnsiString::npos)
        text = FormatFloat(pattern, value.ToDouble());
    else if (pattern.find_first_of("du") != AnsiString::npos)
        text = Format(pattern, {value.ToInt64()});
    else
        text = Format(pattern, {value.ToDouble()});
    // The settings are read on every call, so the current process locale decides which character
    // gets replaced.
    const FormatSettings& settings = ProcessFormatSettings();
    const char system = settings.DecimalSeparator;
    // A separator that is missing, longer than one character or already the system one leaves the
    // text untouched.
    if (format.DecimalSeparator.size() != 1 || format.DecimalSeparator[0] == system)
        return text;
    const char wanted = format.DecimalSeparator[0];
    // A decimal separator that is the locale's thousands separator would make
    // 18500 read "18,500,00": the grouping then takes the locale's decimal
    // separator instead ("18.500,00"), as locales with a decimal comma write it.
    const bool swapGrouping = wanted == settings.ThousandSeparator;
    // Each character changes at most once in this single pass, so the two separators swap places
    // instead of both ending up the same.
    for (char& c : text) {
        if (c == system)
            c = wanted;
        else if (swapGrouping && c == wanted)
            c = system;
    }
    return text;
}

AnsiString FormatBoolean(const Variant& value, const TfrxFormat& format) {
    const AnsiString& pattern = format.FormatStr;
    const size_t comma = pattern.find(',');
    // For "Yes,No", True gives "Yes" and any other value gives "No"; with no "," at all, True
    // gives "" and other values give the whole pattern.
    if (VarEquals(value, Variant(true)))
        return comma == AnsiString::npos ? AnsiString() : pattern.substr(0, comma);
    return comma == AnsiString::npos ? pattern.substr(0, kMaxFormatLength)
                                     : pattern.substr(comma + 1, kMaxFormatLength);
}

} // namespace

// ---------------------------------------------------------------- bracket scan

template <typename Char>
BracketMatch<Char> ScanBrackets(std::basic_string_view<Char> text,
                                std::basic_string_view<Char> open,
                                std::basic_string_view<Char> close, size_t start) {
    BracketMatch<Char> match;
    // A start that does not hold the opening delimiter leaves Found false, and that ends
    // ExpandBrackets' loop.
    if (open.empty() || !StartsAt(text, start, open))
        return match;
    const size_t n = text.size();
    size_t depth = 0;
    bool inDouble = false, inSingle = false;
    size_t j = start;
    bool balanced = false;
    for (;; ++j) {
        // Delimiters are counted only outside quotes, and the opening one is tested before the
        // closing one at each position.
        if (!inDouble && !inSingle) {
            if (StartsAt(text, j, open))
                ++depth;
            else if (!close.empty() && StartsAt(text, j, close))
                --depth;
        }
        // The quote state changes after the delimiter test at the same position, so a quote at j
        // affects delimiters only from j + 1 on.
        const Char c = text[j];
        if (c == '"' && !inSingle)
            inDouble = !inDouble;
        else if (c == '\'' && !inDouble)
            inSingle = !inSingle;
        // Tracing "[a+[b]]x" from 0: depth is 1 at 0, 2 at 3, 1 at 5 and 0 at 6, so j = 6, the
        // expression is "a+[b]" and the span covers 7 units.
        if (depth == 0) {
            balanced = true;
            break;
        }
        // Reaching the last code unit while still unbalanced ends the walk, and the rest of the
        // text becomes the expression.
        if (j + 1 >= n)
            break;
    }
    const size_t exprStart = start + open.size();
    match.Found = true;
    match.SpanStart = start;
    if (balanced) {
        // j is where the closing delimiter starts; with overlapping delimiters
        // ("<%>" for "<%" and "%>") it can start inside the opening one.
        match.Expression =
            j > exprStart ? text.substr(exprStart, j - exprStart) : std::basic_string_view<Char>();
        // For "<%>" the closing delimiter is found at j = 1, below exprStart = 2, so the
        // expression is empty and the span is min(3, 1 + 2) - 0 = 3 units.
        match.SpanLength = std::min(n, j + close.size()) - start;
    } else {
        match.Expression = text.substr(exprStart);
        match.SpanLength = n - start;
    }
    return match;
}

// Explicit instantiations for the two character types that the header declares extern; no other
// Char type links.
template BracketMatch<char> ScanBrackets(std::string_view, std::string_view, std::string_view,
                                         size_t);
template BracketMatch<char16_t> ScanBrackets(std::u16string_view, std::u16string_view,
                                             std::u16string_view, size_t);

// ---------------------------------------------------------------- delimiters

ExpressionDelimiterPair SplitExpressionDelimiters(std::string_view delimiters) {
    // Only the first "," splits, so "[,,]" gives "[" and ",]"; the opening part has no length
    // limit.
    const size_t comma = delimiters.find(',');
    if (comma == std::string_view::npos)
        return {AnsiString(), AnsiString(delimiters.substr(0, kMaxFormatLength))};
    return {AnsiString(delimiters.substr(0, comma)),
            AnsiString(delimiters.substr(comma + 1, kMaxFormatLength))};
}

// ---------------------------------------------------------------- formats

InlineFormat ParseInlineFormat(std::u16string_view expression) {
    // The first " #" is the mark: in "a #b #n0" the format part is "b #n0", a boolean kind with
    // pattern " #n0".
    const size_t mark = expression.find(u" #");
    if (mark == std::u16string_view::npos)
        return {WideString(expression), std::nullopt};
    std::u16string_view rest = expression.substr(mark + 2);
    // A ")" after the mark means the " #" sat inside a call or literal, as in "IIF(x, 'a #1',
    // 'b')", so the expression stays whole.
    if (rest.find(u')') != std::u16string_view::npos)
        return {WideString(expression), std::nullopt};

    TfrxFormat format;
    // An expression that ends in " #" has an empty rest: the kind is text and the format string is
    // empty.
    const char16_t kind = rest.empty() ? u'\0' : rest[0];
    switch (kind) {
    case u'B':
    case u'b':
        format.Kind = TfrxFormatKind::fkBoolean;
        break;
    case u'D':
    case u'd':
    case u'T':
    case u't':
        format.Kind = TfrxFormatKind::fkDateTime;
        break;
    case u'N':
    case u'n':
        format.Kind = TfrxFormatKind::fkNumeric;
        break;
    default:
        format.Kind = TfrxFormatKind::fkText;
        break;
    }
    WideString pattern(rest.empty() ? std::u16string_view() : rest.substr(1, kMaxFormatLength));
    if (format.Kind == TfrxFormatKind::fkNumeric) {
        char16_t separator = 0;
        // "%8-2f" becomes "%8.2f" with "-" as the separator; when several marks occur, the last
        // one seen is the separator.
        for (char16_t& c : pattern)
            if (c == u',' || c == u'-' || c == u'.') {
                separator = c;
                c = u'.';
            }
        if (separator != 0)
            format.DecimalSeparator = AnsiString(1, static_cast<char>(separator));
    }
    // The format string is stored as 8-bit text, the form taken by FormatFloat, Format and
    // FormatDateTime.
    format.FormatStr = WideToAnsi(pattern);
    return {WideString(expression.substr(0, mark)), std::move(format)};
}

WideString ValueToMemoText(const Variant& value, int charset) {
    // With the default set no code page applies, and the value converts straight to wide text.
    if (charset == kDefaultCharset)
        return VarToWideStr(value);
    // Wide text already holds its characters; taking them down to 8 bits
    // would only lose the ones the code page lacks.
    if (value.Type() == VarType::UString)
        return value.WideValue();
    // The value's 8-bit text is read through the memo's code page, so its bytes map to that set's
    // characters, not the process code page's.
    return AnsiToWide(VarToStr(value), CodePageOfCharset(charset));
}

WideString FormatMemoValue(const Variant& value, const TfrxFormat& format, int charset) {
    // Null gives "" under every format kind, before any conversion is tried.
    if (value.IsNull())
        return WideString();
    // Only platform Exception is caught; any other exception leaves this function.
    try {
        switch (format.Kind) {
        case TfrxFormatKind::fkText:
            // fkText breaks out to the plain text below, the same path a failed conversion takes.
            break;
        case TfrxFormatKind::fkNumeric:
            return AnsiToWide(FormatNumeric(value, format));
        case TfrxFormatKind::fkDateTime:
            return AnsiToWide(FormatDateTime(format.FormatStr, value.ToDate()));
        case TfrxFormatKind::fkBoolean:
            return AnsiToWide(FormatBoolean(value, format));
        }
    } catch (const Exception&) {
        // A value that does not convert or a format that does not fit it:
        // the plain text below.
    }
    return ValueToMemoText(value, charset);
}

// ---------------------------------------------------------------- expansion

MemoTextOptions MemoTextOptions::Of(const TfrxCustomMemoView& memo) {
    MemoTextOptions options;
    options.ExpressionDelimiters = memo.ExpressionDelimiters;
    // Formats holds pointers to the memo's own formats, so options built here must not outlive the
    // memo.
    options.DisplayFormat.Assign(memo.DisplayFormat);
    for (const auto& format : memo.Formats)
        options.Formats.push_back(format.get());
    options.HideZeros = memo.HideZeros;
    options.Charset = memo.Font().Charset();
    return options;
}

WideString ExpandExpression(std::u16string_view expression, const MemoTextOptions& options,
                            const ExpressionEvaluator& evaluate, Variant& value) {
    InlineFormat parsed = ParseInlineFormat(expression);
    // The placeholders are string values, so HideZeros never hides them.
    if (SameAsciiText(parsed.Expression, "TOTALPAGES#"))
        value = Variant("[TotalPages#]");
    else if (SameAsciiText(parsed.Expression, "COPYNAME#"))
        value = Variant("[CopyName#]");
    else
        value = evaluate(WideToAnsi(parsed.Expression));
    // Only values that are not strings and equal 0 are hidden, so a text "0" still prints; `value`
    // has already been set for the caller.
    if (options.HideZeros && !value.IsString() && VarEquals(value, Variant(0)))
        return WideString();
    return FormatMemoValue(value, parsed.Format ? *parsed.Format : options.DisplayFormat,
                           options.Charset);
}

MemoTextExpansion ExpandMemoText(std::u16string_view text, const MemoTextOptions& options,
                                 const ExpressionEvaluator& evaluate) {
    const ExpressionDelimiterPair delimiters =
        SplitExpressionDelimiters(options.ExpressionDelimiters);
    const WideString open = AnsiToWide(delimiters.Open);
    const WideString close = AnsiToWide(delimiters.Close);
    MemoTextExpansion result;
    size_t index = 0;
    MemoTextOptions own;
    // The options are copied only when some expression can take its own format; a memo with no
    // Formats never uses `own`.
    if (!options.Formats.empty())
        own = options;
    result.Text = ExpandBrackets<char16_t>(text, open, close, [&](std::u16string_view expression) {
        Variant value;
        // Expressions are numbered in the order they expand, so Formats[2] applies to the third
        // bracketed expression; a null entry falls back to DisplayFormat.
        const size_t n = index++;
        const MemoTextOptions* used = &options;
        if (n < options.Formats.size() && options.Formats[n]) {
            own.DisplayFormat.Assign(*options.Formats[n]);
            used = &own;
        }
        WideString expanded = ExpandExpression(expression, *used, evaluate, value);
        // Each expression overwrites Value, so only the last one's value remains.
        result.Value = std::move(value);
        return expanded;
    });
    return result;
}

void ExpandMemoExpressions(TfrxCustomMemoView& memo, const ExpressionEvaluator& evaluate) {
    MemoTextExpansion expansion = ExpandMemoText(memo.Text(), MemoTextOptions::Of(memo), evaluate);
    memo.SetText(expansion.Text);
    // The memo's Value changes only when its text held at least one expression.
    if (expansion.Value)
        memo.Value = std::move(*expansion.Value);
}

// ---------------------------------------------------------------- compiled texts

TfrxCompiledMemoText::TfrxCompiledMemoText(const std::vector<WideString>& lines,
                                           const AnsiString& delimiters)
    : lines_(lines), delimiters_(delimiters), codePage_(ProcessCodePage()) {
    WideString text;
    // Each line, the last one included, gets "\r\n" after it before the scan, so expressions are
    // found in the joined text.
    for (const WideString& line : lines)
        text.append(line).append(u"\r\n");
    const ExpressionDelimiterPair pair = SplitExpressionDelimiters(delimiters);
    const WideString open = AnsiToWide(pair.Open);
    const WideString close = AnsiToWide(pair.Close);
    const std::u16string_view view(text);
    // A text without an opening delimiter becomes one literal piece, and plain_ stays true.
    if (open.empty() || view.find(open) == std::u16string_view::npos) {
        Piece whole;
        whole.Literal = std::move(text);
        pieces_.push_back(std::move(whole));
        return;
    }
    // The walk of ExpandBrackets, keeping each expression with the literal
    // before it; the literal after the last one ends the list.
    const size_t n = view.size();
    size_t copied = 0;
    size_t i = 0;
    for (;;) {
        if (i + 1 < n) {
            size_t next = view.find(open, i);
            i = next == std::u16string_view::npos ? n - 1 : std::min(next, n - 1);
        }
        BracketMatch<char16_t> match = ScanBrackets<char16_t>(view, open, close, i);
        if (!match.Found)
            break;
        Piece piece;
        piece.Literal = WideString(view.substr(copied, match.SpanStart - copied));
        piece.HasExpression = true;
        InlineFormat parsed = ParseInlineFormat(match.Expression);
        // The special names are decided once here, so Expand never passes them to the evaluator.
        if (SameAsciiText(parsed.Expression, "TOTALPAGES#"))
            piece.Kind = Special::TotalPages;
        else if (SameAsciiText(parsed.Expression, "COPYNAME#"))
            piece.Kind = Special::CopyName;
        else
            piece.Expression = WideToAnsi(parsed.Expression);
        piece.Format = std::move(parsed.Format);
        pieces_.push_back(std::move(piece));
        plain_ = false;
        copied = i = match.SpanStart + match.SpanLength;
    }
    // The tail piece has HasExpression false; Expand appends it last with no evaluation.
    Piece tail;
    tail.Literal = WideString(view.substr(copied));
    pieces_.push_back(std::move(tail));
}

bool TfrxCompiledMemoText::Matches(const std::vector<WideString>& lines,
                                   const AnsiString& delimiters) const {
    // Code page and delimiters are compared before the line-by-line compare.
    return codePage_ == ProcessCodePage() && delimiters_ == delimiters && lines_ == lines;
}

MemoTextExpansion TfrxCompiledMemoText::Expand(const MemoTextOptions& options,
                                               const ExpressionEvaluator& evaluate) const {
    MemoTextExpansion result;
    if (plain_) {
        // A plain text has exactly one piece, so front() is the whole text; Value stays none.
        result.Text = pieces_.front().Literal;
        return result;
    }
    size_t index = 0;
    for (const Piece& piece : pieces_) {
        result.Text.append(piece.Literal);
        if (!piece.HasExpression)
            continue;
        const size_t n = index++;
        // The format is picked by pointer without copying the options; an inline format on the
        // piece still takes precedence.
        const TfrxFormat* display = &options.DisplayFormat;
        if (n < options.Formats.size() && options.Formats[n])
            display = options.Formats[n];
        Variant value;
        switch (piece.Kind) {
        case Special::TotalPages:
            value = Variant("[TotalPages#]");
            break;
        case Special::CopyName:
            value = Variant("[CopyName#]");
            break;
        case Special::None:
            value = evaluate(piece.Expression);
            break;
        }
        // HideZeros leaves the text out, but Value is still recorded, as in ExpandExpression.
        if (!(options.HideZeros && !value.IsString() && VarEquals(value, Variant(0))))
            result.Text.append(
                FormatMemoValue(value, piece.Format ? *piece.Format : *display, options.Charset));
        result.Value = std::move(value);
    }
    return result;
}

const TfrxCompiledMemoText& TfrxMemoTextCache::For(const TfrxCustomMemoView& memo) {
    // operator[] inserts an empty slot for a new memo, so the size tested below already counts it.
    auto& slot = byMemo_[&memo];
    if (!slot || !slot->Matches(memo.Memo, memo.ExpressionDelimiters)) {
        // Memos made and freed during a run may leave stale entries; they are
        // only ever matched against the text they were read from.
        if (!slot && byMemo_.size() > 4096) {
            byMemo_.clear();
            return For(memo);
        }
        // Replacing the compiled text of a changed memo invalidates any reference returned earlier
        // for that memo.
        slot = std::make_unique<TfrxCompiledMemoText>(memo.Memo, memo.ExpressionDelimiters);
    }
    return *slot;
}

void ExpandMemoExpressions(TfrxCustomMemoView& memo, const ExpressionEvaluator& evaluate,
                           TfrxMemoTextCache& cache) {
    const TfrxCompiledMemoText& compiled = cache.For(memo);
    // Delimiters are not copied into the options, because the compiled text already holds them
    // split.
    MemoTextOptions options;
    options.HideZeros = memo.HideZeros;
    options.Charset = memo.Font().Charset();
    options.DisplayFormat.Assign(memo.DisplayFormat);
    for (const auto& format : memo.Formats)
        options.Formats.push_back(format.get());
    MemoTextExpansion expansion = compiled.Expand(options, evaluate);
    memo.SetText(expansion.Text);
    if (expansion.Value)
        memo.Value = std::move(*expansion.Value);
}

AnsiString ExpandTagText(std::string_view text, const ExpressionEvaluator& evaluate) {
    // Tag texts always use "[" and "]", whatever the memo delimiters, and values go through
    // VarToStr with no format and no HideZeros.
    return ExpandBrackets<char>(text, "[", "]", [&](std::string_view expression) {
        return VarToStr(evaluate(AnsiString(expression)));
    });
}

void ExpandViewTags(TfrxView& view, const ExpressionEvaluator& evaluate) {
    // Without "[" the field is left as it is and not reassigned.
    if (view.TagStr.find('[') != AnsiString::npos)
        view.TagStr = ExpandTagText(view.TagStr, evaluate);
    if (view.URL.find('[') != AnsiString::npos)
        view.URL = ExpandTagText(view.URL, evaluate);
}

// ---------------------------------------------------------------- run-time state

WideString RepeatedTextSuppressor::Apply(const WideString& text) {
    // An equal text does not replace last_, so in a run of equal texts only the first one prints.
    if (last_ && *last_ == text)
        return WideString();
    last_ = text;
    return text;
}

WideString ResolveDrawingPlaceholders(std::u16string_view text, int totalPages,
                                      std::u16string_view copyName) {
    WideString out(text);
    static constexpr std::string_view kTotalPages = "[TOTALPAGES#]";
    static constexpr std::string_view kCopyName = "[COPYNAME#]";
    // Only the first occurrence is replaced, and the page count is written as decimal digits: 12
    // gives "12".
    if (size_t at = FindAsciiText(out, kTotalPages); at != WideString::npos) {
        const std::string number = std::to_string(totalPages);
        out.replace(at, kTotalPages.size(), WideString(number.begin(), number.end()));
    }
    // The copy-name search runs on the text after the page count has gone in.
    if (size_t at = FindAsciiText(out, kCopyName); at != WideString::npos)
        out.replace(at, kCopyName.size(), copyName);
    return out;
}

namespace {

// Whether a line of the memo holds the placeholder (which never spans a
// line break).
bool MemoHolds(const TfrxCustomMemoView& memo, std::string_view placeholder) {
    // Each line is searched on its own, so the lines are never joined for this test.
    for (const WideString& line : memo.Memo)
        if (FindAsciiText(line, placeholder) != WideString::npos)
            return true;
    return false;
}

} // namespace

bool MemoNeedsPageCount(const TfrxCustomMemoView& memo) {
    // Only TOTALPAGES# needs the count; a memo that holds only COPYNAME# does not.
    return memo.AllowExpressions && MemoHolds(memo, "[TOTALPAGES#]");
}

void ResolveMemoPlaceholders(TfrxCustomMemoView& memo) {
    // Most memos hold neither placeholder: their text is not even joined.
    if (!memo.AllowExpressions ||
        (!MemoHolds(memo, "[TOTALPAGES#]") && !MemoHolds(memo, "[COPYNAME#]")))
        return;
    WideString copyName;
    const TfrxVariables& globals = frxGlobalVariables();
    // With no global "CopyName" the placeholder becomes ""; a value "Copy " with CopyNo 2 gives
    // "Copy 2".
    if (int i = globals.IndexOf("CopyName"); i >= 0)
        copyName = AnsiToWide(VarToStr(globals.Items(i).Value) + std::to_string(memo.CopyNo));
    const WideString text = memo.Text();
    WideString resolved = ResolveDrawingPlaceholders(text, memo.TotalPages, copyName);
    // The text is set only when something was replaced.
    if (resolved != text)
        memo.SetText(resolved);
}

} // namespace kanvo
