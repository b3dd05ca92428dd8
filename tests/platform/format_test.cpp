/*
 * Checks the number conversions and text formatting that follow a FormatSettings. FloatToStr uses
 * a general form of 15 significant digits, and FloatToStrGeneral must round as printf's "%.*e"
 * does. TryStrToFloat must accept only the locale's decimal separator and match strtod. The file
 * also covers decimal and hexadecimal TryStrToInt64, the Format directives under settings
 * installed by ScopedFormatSettings, and FormatSettings built from locale names or from the
 * LC_ALL, LC_NUMERIC, LC_TIME and LANG variables, which the environment tests set and unset.
 */
#include "platform/exception.h"
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kanvo {
namespace {

// One value with its expected text under a '.' and under a ',' decimal separator.
struct FloatCase {
    double value;
    const char* point;
    const char* comma;
};

TEST(FloatToStr, GeneralFormatWith15Digits) {
    // The cases mark where exponent form starts: 15 integer digits stay plain, a 16th gives E15
    // rounded to 15 digits, and 0.00001 stays plain while 0.000001 becomes 1E-6.
    const FloatCase cases[] = {
        {0, "0", "0"},
        {1, "1", "1"},
        {-2.5, "-2.5", "-2,5"},
        {0.1, "0.1", "0,1"},
        {1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15", "1,23456789012346E15"},
        {1e20, "1E20", "1E20"},
        {0.00001, "0.00001", "0,00001"},
        {0.000001, "1E-6", "1E-6"},
        {-3.68e-6, "-3.68E-6", "-3,68E-6"},
        {5e-8, "5E-8", "5E-8"},
        {718.1107, "718.1107", "718,1107"},
        {210.12345679, "210.12345679", "210,12345679"},
        {45476.4634346412, "45476.4634346412", "45476,4634346412"},
        {2.0 / 3, "0.666666666666667", "0,666666666666667"},
        {1.5e300, "1.5E300", "1,5E300"},
        {-2.5e-300, "-2.5E-300", "-2,5E-300"},
    };
    FormatSettings point = FormatSettings::ForLocale("C");
    FormatSettings comma = FormatSettings::ForLocale("cs_CZ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(FloatToStr(c.value, point), c.point);
        EXPECT_EQ(FloatToStr(c.value, comma), c.comma);
        // value_or(NAN) turns a failed read into a value equal to nothing; the comma text must
        // read back to the double strtod gives for the point text.
        EXPECT_EQ(TryStrToFloat(c.comma, comma).value_or(NAN), std::stod(c.point));
    }
    EXPECT_EQ(FloatToStr(NAN, point), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY, point), "-INF");
}

TEST(FloatToStr, RoundsAsPrintfAtEveryPrecision) {
    // Whole numbers take a short way and the rest no longer go through
    // printf; both must round exactly as "%.*e" does.
    const FormatSettings point = FormatSettings::ForLocale("C");
    // At 15 digits 999999999999999.5 carries into a new digit and becomes 1E15; 123456 at 4 digits
    // needs an exponent, giving 1.235E5; -0.0 prints without its sign.
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {999999999999999.5, 15, "1E15"},
        {999999999999999.0, 15, "999999999999999"},
        {-999999999999999.0, 15, "-999999999999999"},
        {123456, 4, "1.235E5"},
        {99999, 4, "1E5"},
        {-0.0, 15, "0"},
        {0.1 + 0.2, 15, "0.3"},
        {0.1 + 0.2, 18, "0.300000000000000044"},
        {2.5, 1, "2"}, // an exact half goes to the even digit, as in printf
        {1e100, 15, "1E100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStrGeneral(c.value, c.precision, point), c.text);
    }
    // Against printf's own digits over values of every magnitude.
    uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // state modulo 10^11, divided by 1000, gives up to 11 digits with three after the point,
        // from 0 to 99999999.999.
        const double mantissa = static_cast<double>(state % 100000000000ull) / 1000.0;
        // Every third value is cut to a whole number to reach the whole-number path, and the
        // factor runs from 10^-6 to 10^6.
        const double value = (i % 3 == 0 ? std::trunc(mantissa) : mantissa) *
                             std::pow(10.0, static_cast<int>(state % 13) - 6);
        const int precision = 1 + static_cast<int>(i % 18);
        char buffer[64];
        // precision - 1 digits after the point give precision significant digits in printf's
        // exponent form.
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
        const double printed = std::strtod(buffer, nullptr);
        const AnsiString text = FloatToStrGeneral(value, precision, point);
        SCOPED_TRACE(buffer);
        // Values are compared rather than texts, because the spellings differ (E15 against e+15,
        // trailing zeros dropped).
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), printed);
    }
}

TEST(StrToFloat, AcceptsOnlyTheLocaleSeparator) {
    FormatSettings comma = FormatSettings::ForLocale("cs_CZ");
    EXPECT_FALSE(TryStrToFloat("1.5", comma));
    EXPECT_FALSE(TryStrToFloat("", comma));
    EXPECT_FALSE(TryStrToFloat("1e", comma));
    EXPECT_FALSE(TryStrToFloat("12abc", comma));
    // Spaces around the number and an exponent are accepted: -1,5 times 10^2 is -150.
    EXPECT_EQ(*TryStrToFloat(" -1,5E2 ", comma), -150);
    EXPECT_EQ(*TryStrToFloat(",5", comma), 0.5);
}

TEST(StrToFloat, PlainDecimalsReadInPlaceMatchTheGeneralReader) {
    // Plain texts take a short way; every one must give strtod's value, and
    // the texts around that way must still be read (or refused) as before.
    const FormatSettings point = FormatSettings::ForLocale("C");
    // 9007199254740993 is 2^53 + 1, which no double holds, so it must round as strtod does; 1e400
    // overflows to infinity and -1e-400 underflows to negative zero.
    for (const char* text :
         {"0", "-0", "1234.56", "-1234.56", "0.1", "007.50", "123456789012345678901234.5",
          "0.000000000000000000000000000001", "9007199254740993", "2.2250738585072011e-308",
          "1e400", "-1e-400", "5.", ".5", "-.5", "+3.25", " 12.5 ", "1.7976931348623159e308"}) {
        SCOPED_TRACE(text);
        const std::optional<double> value = TryStrToFloat(text, point);
        ASSERT_TRUE(value);
        const double expected = std::strtod(text, nullptr);
        // The sign is checked on its own because -0 == 0 is true; this catches "-0" or "-1e-400"
        // read as positive zero.
        EXPECT_EQ(std::signbit(*value), std::signbit(expected));
        EXPECT_TRUE(*value == expected || (std::isinf(*value) && std::isinf(expected)));
    }
    for (const char* text : {"-", ".", "1.2.3", "12-3", "--1", "1,5", "1.5x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToFloat(text, point));
    }
}

TEST(StrToInt, DecimalAndHexadecimal) {
    EXPECT_EQ(TryStrToInt64("42"), 42);
    EXPECT_EQ(TryStrToInt64("-42"), -42);
    EXPECT_EQ(TryStrToInt64("$FF"), 255);
    EXPECT_EQ(TryStrToInt64("0x0CEA"), 3306);
    EXPECT_FALSE(TryStrToInt64("abc"));
    EXPECT_FALSE(TryStrToInt64("99999999999999999999"));
    EXPECT_FALSE(TryStrToInt64(""));
    // INT64_MIN is accepted although its magnitude is one more than INT64_MAX.
    EXPECT_EQ(TryStrToInt64("-9223372036854775808"), INT64_MIN);
}

TEST(Format, Directives) {
    // Format reads the settings installed here, which give it the Czech comma and the A0 thousand
    // separator.
    ScopedFormatSettings settings(FormatSettings::ForLocale("cs_CZ"));
    EXPECT_EQ(Format("Cannot open file \"%s\". %s", {"/x/doklad.txt", "No such file"}),
              "Cannot open file \"/x/doklad.txt\". No such file");
    EXPECT_EQ(Format("List index out of bounds (%d)", {1}), "List index out of bounds (1)");
    // A width pads with spaces on the left, '-' pads on the right, and a precision on %d pads with
    // zeros, so 7 with .3 becomes 007.
    EXPECT_EQ(Format("%5d|%-5d|%.3d", {42, 42, 7}), "   42|42   |007");
    EXPECT_EQ(Format("%x %X %u", {255, 255, 7}), "ff FF 7");
    EXPECT_EQ(Format("%.2f", {2.345}), "2,35");
    EXPECT_EQ(Format("%n", {1234567.891}), "1\xA0"
                                           "234\xA0"
                                           "567,89");
    EXPECT_EQ(Format("%g", {0.5}), "0,5");
    EXPECT_EQ(Format("100%%", {}), "100%");
    EXPECT_EQ(Format("%.2s", {"abc"}), "ab");
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
    EXPECT_THROW(Format("%", {1}), EConvertError);
}

TEST(FormatSettings, LocalesFromNames) {
    auto cs = FormatSettings::ForLocale("cs_CZ.UTF-8");
    EXPECT_EQ(cs.DecimalSeparator, ',');
    EXPECT_EQ(cs.ShortDateFormat, "d.M.yyyy");
    auto c = FormatSettings::ForLocale("C");
    EXPECT_EQ(c.DecimalSeparator, '.');
    auto unknown = FormatSettings::ForLocale("xx_YY");
    EXPECT_EQ(unknown.DecimalSeparator, '.');
    EXPECT_EQ(FormatSettings::ForLocale("en_GB.UTF-8").ShortDateFormat, "dd/MM/yyyy");
}

TEST(FormatSettings, EnvironmentOrder) {
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_NUMERIC", "cs_CZ.UTF-8", 1);
    ::setenv("LC_TIME", "en_US.UTF-8", 1);
    // With LC_ALL empty, each category comes from its own variable: the comma from LC_NUMERIC and
    // M/d/yyyy from LC_TIME.
    auto s = FormatSettings::FromEnvironment();
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(FormatSettings::FromEnvironment().DecimalSeparator, '.');
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_NUMERIC");
    ::unsetenv("LC_TIME");
}

TEST(FormatSettings, EnvironmentWithoutARealLocaleTakesTheFallback) {
    const char* kVariables[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"};
    struct Case {
        const char *all, *numeric, *time, *lang; // nullptr: unset
        char decimal, thousand;
        const char* shortDate;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, ',', '\xA0', "d.M.yyyy"},
        {nullptr, nullptr, nullptr, "C", ',', '\xA0', "d.M.yyyy"},
        {nullptr, nullptr, nullptr, "POSIX", ',', '\xA0', "d.M.yyyy"},
        {nullptr, nullptr, nullptr, "C.UTF-8", ',', '\xA0', "d.M.yyyy"},
        {"", "", "", "", ',', '\xA0', "d.M.yyyy"},
        {"C.utf8", nullptr, nullptr, "en_US.UTF-8", ',', '\xA0', "d.M.yyyy"},
        // A real locale wins, category by category.
        {nullptr, nullptr, nullptr, "en_US.UTF-8", '.', ',', "M/d/yyyy"},
        {nullptr, "en_US.UTF-8", nullptr, "C.UTF-8", '.', ',', "d.M.yyyy"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", ',', '.', "dd.MM.yyyy"},
    };
    // When no variable names a real locale (unset, empty, C, POSIX, C.UTF-8), the cs_CZ fallback
    // supplies all three values. "C.utf8" in LC_ALL hides the real LANG. A real LC_NUMERIC sets
    // only the number separators, while the date format still falls back.
    for (const Case& c : cases) {
        const char* values[] = {c.all, c.numeric, c.time, c.lang};
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                ::setenv(kVariables[i], values[i], 1);
            else
                ::unsetenv(kVariables[i]);
        }
        auto s = FormatSettings::FromEnvironment("cs_CZ");
        SCOPED_TRACE(std::string(c.lang ? c.lang : "(unset)") + " / " + (c.all ? c.all : "-"));
        EXPECT_EQ(s.DecimalSeparator, c.decimal);
        EXPECT_EQ(s.ThousandSeparator, c.thousand);
        EXPECT_EQ(s.ShortDateFormat, c.shortDate);
    }
    // Without a fallback the neutral settings stand.
    for (const char* v : kVariables)
        ::unsetenv(v);
    EXPECT_EQ(FormatSettings::FromEnvironment().ThousandSeparator, ',');
}

} // namespace
} // namespace kanvo
