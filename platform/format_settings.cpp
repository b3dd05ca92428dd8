/*
 * Turns locale names from the environment into FormatSettings through a small built-in table,
 * keeps one process-wide copy, and formats and parses numbers with a given settings object.
 * LookupLocale picks the table row whose language is the longest prefix of the name. FromTable
 * converts that row's UTF-8 text into the process code page. FromEnvironment combines the
 * separators of the numeric locale with everything else from the time locale. The process copy is
 * built from the environment on first use and replaced only through SetProcessFormatSettings or
 * ScopedFormatSettings; FloatToStrGeneral and TryStrToFloat read only the decimal separator of the
 * settings they are given.
 */
#include "platform/format_settings.h"

#include "platform/code_page.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kanvo {
namespace {

// One row per supported language. FromTable copies it into a FormatSettings, converting every text
// field from UTF-8 to the process code page except the four date and time format patterns, which
// are copied as they stand.
struct LocaleTable {
    const char* language; // "cs", "en_GB", ...: the longest match wins
    char decimal;
    char thousand; // '\xA0' stands for the no-break space of the code page
    char dateSeparator;
    const char* shortDate;
    const char* longDate;
    const char* shortTime;
    const char* longTime;
    const char* am;
    const char* pm;
    const char* currency;
    // UTF-8, separated by '|'
    const char* shortMonths;
    const char* longMonths;
    const char* shortDays;
    const char* longDays;
};

// These names are shared by every row except cs, so sk, pl, de and fr get English month and day
// names even though their separators and formats follow their own language.
constexpr const char* kEnglishShortMonths = "Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec";
constexpr const char* kEnglishLongMonths = "January|February|March|April|May|June|July|August|"
                                           "September|October|November|December";
constexpr const char* kEnglishShortDays = "Sun|Mon|Tue|Wed|Thu|Fri|Sat";
constexpr const char* kEnglishLongDays = "Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday";

// The first row must stay "C": LookupLocale starts from it and returns it when no row matches, as
// for "ja_JP" or "english".
const LocaleTable kLocales[] = {
    {"C", '.', ',', '/', "M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm AMPM", "h:mm:ss AMPM", "AM", "PM",
     "$", kEnglishShortMonths, kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
    {"en", '.', ',', '/', "M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm AMPM", "h:mm:ss AMPM", "AM", "PM",
     "$", kEnglishShortMonths, kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
    {"en_GB", '.', ',', '/', "dd/MM/yyyy", "dd MMMM yyyy", "HH:mm", "HH:mm:ss", "AM", "PM",
     "\xC2\xA3", kEnglishShortMonths, kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
    {"cs", ',', '\xA0', '.', "d.M.yyyy", "d. MMMM yyyy", "H:mm", "H:mm:ss", "dop.", "odp.",
     "K\xC4\x8D",
     "led|\xC3\xBAno|b\xC5\x99"
     "e|dub|kv\xC4\x9B|\xC4\x8Dvn|\xC4\x8Dvc|srp|"
     "z\xC3\xA1\xC5\x99|\xC5\x99\xC3\xADj|lis|pro",
     "leden|\xC3\xBAnor|b\xC5\x99"
     "ezen|duben|kv\xC4\x9Bten|\xC4\x8D"
     "erven|\xC4\x8D"
     "ervenec|"
     "srpen|z\xC3\xA1\xC5\x99\xC3\xAD|\xC5\x99\xC3\xADjen|listopad|prosinec",
     "ne|po|\xC3\xBAt|st|\xC4\x8Dt|p\xC3\xA1|so",
     "ned\xC4\x9Ble|pond\xC4\x9Bl\xC3\xAD|\xC3\xBAter\xC3\xBD|st\xC5\x99"
     "eda|\xC4\x8Dtvrtek|"
     "p\xC3\xA1tek|sobota"},
    {"sk", ',', '\xA0', '.', "d. M. yyyy", "d. MMMM yyyy", "H:mm", "H:mm:ss", "AM", "PM",
     "\xE2\x82\xAC", kEnglishShortMonths, kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
    {"pl", ',', '\xA0', '.', "dd.MM.yyyy", "d MMMM yyyy", "HH:mm", "HH:mm:ss", "AM", "PM",
     "z\xC5\x82", kEnglishShortMonths, kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
    {"de", ',', '.', '.', "dd.MM.yyyy", "dddd, d. MMMM yyyy", "HH:mm", "HH:mm:ss", "", "",
     "\xE2\x82\xAC", kEnglishShortMonths, kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
    {"fr", ',', '\xA0', '/', "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm", "HH:mm:ss", "", "",
     "\xE2\x82\xAC", kEnglishShortMonths, kEnglishLongMonths, kEnglishShortDays, kEnglishLongDays},
};

// Fills exactly N names from a '|'-separated list. Names beyond the Nth are ignored, and once the
// list runs out the remaining entries are converted from an empty view: "Jan|Feb" into 12 slots
// gives Jan, Feb and ten entries from empty text.
template <size_t N>
void SplitNames(const char* utf8, std::array<AnsiString, N>& names) {
    std::string_view rest(utf8);
    for (size_t i = 0; i < N; ++i) {
        size_t bar = rest.find('|');
        names[i] = Utf8ToAnsi(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
}

// A row matches when its language equals the name's base or is followed there by '_', and the
// longest match wins. "en_GB.UTF-8" matches both "en" and "en_GB" and takes "en_GB", while "ens"
// matches nothing and gets the "C" row.
const LocaleTable& LookupLocale(std::string_view name) {
    // "cs_CZ.UTF-8@euro" -> "cs_CZ"
    size_t cut = name.find_first_of(".@");
    std::string_view base = name.substr(0, cut);
    const LocaleTable* best = &kLocales[0];
    size_t bestLength = 0;
    for (const auto& entry : kLocales) {
        std::string_view lang(entry.language);
        bool match =
            base == lang || (base.size() > lang.size() && base.substr(0, lang.size()) == lang &&
                             base[lang.size()] == '_');
        if (match && lang.size() > bestLength) {
            best = &entry;
            bestLength = lang.size();
        }
    }
    return *best;
}

FormatSettings FromTable(const LocaleTable& table) {
    FormatSettings s;
    s.DecimalSeparator = table.decimal;
    s.ThousandSeparator =
        table.thousand == '\xA0' ? Utf8ToAnsi("\xC2\xA0").front() : table.thousand;
    s.DateSeparator = table.dateSeparator;
    // No table row has a time separator of its own, so every locale gets ':'.
    s.TimeSeparator = ':';
    s.ShortDateFormat = table.shortDate;
    s.LongDateFormat = table.longDate;
    s.ShortTimeFormat = table.shortTime;
    s.LongTimeFormat = table.longTime;
    s.TimeAMString = Utf8ToAnsi(table.am);
    s.TimePMString = Utf8ToAnsi(table.pm);
    s.CurrencyString = Utf8ToAnsi(table.currency);
    SplitNames(table.shortMonths, s.ShortMonthNames);
    SplitNames(table.longMonths, s.LongMonthNames);
    SplitNames(table.shortDays, s.ShortDayNames);
    SplitNames(table.longDays, s.LongDayNames);
    return s;
}

// The locale of a category as the C library picks it: the first of LC_ALL,
// the category's own variable and LANG that is set. "C", "POSIX" and their
// variants ("C.UTF-8") name no real locale; nothing set names none either.
std::string_view EnvOr(const char* category, std::string_view fallback) {
    // Only the first non-empty variable counts. With LC_ALL unset, LC_NUMERIC="C.UTF-8" and
    // LANG="cs_CZ", the numeric category gets the fallback, not cs.
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string_view locale(value);
            std::string_view base = locale.substr(0, locale.find_first_of(".@"));
            return base == "C" || base == "POSIX" ? fallback : locale;
        }
    }
    return fallback;
}

// Serialises writers of the process settings in SetProcessFormatSettings.
std::mutex gSettingsMutex;
FormatSettings& MutableProcessSettings() {
    // Built from the environment with the "C" fallback on the first call, whether that call reads
    // or writes.
    static FormatSettings settings = FormatSettings::FromEnvironment();
    return settings;
}

} // namespace

FormatSettings FormatSettings::ForLocale(std::string_view localeName) {
    return FromTable(LookupLocale(localeName));
}

FormatSettings FormatSettings::FromEnvironment(std::string_view fallbackLocale) {
    // Each category is looked up on its own. Only the two separators come from the numeric one, so
    // the currency string follows LC_TIME, like the dates and names.
    FormatSettings numeric = ForLocale(EnvOr("LC_NUMERIC", fallbackLocale));
    FormatSettings result = ForLocale(EnvOr("LC_TIME", fallbackLocale));
    result.DecimalSeparator = numeric.DecimalSeparator;
    result.ThousandSeparator = numeric.ThousandSeparator;
    return result;
}

const FormatSettings& ProcessFormatSettings() {
    return MutableProcessSettings();
}

// Replaces the process copy in place, so references obtained earlier from ProcessFormatSettings
// see the new values.
void SetProcessFormatSettings(const FormatSettings& settings) {
    std::lock_guard lock(gSettingsMutex);
    MutableProcessSettings() = settings;
}

// Copies the current settings before installing the new ones, and the destructor puts that copy
// back. Nested scopes therefore unwind in reverse order to whatever was active before the
// outermost one.
ScopedFormatSettings::ScopedFormatSettings(const FormatSettings& settings)
    : saved_(ProcessFormatSettings()) {
    SetProcessFormatSettings(settings);
}

ScopedFormatSettings::~ScopedFormatSettings() {
    SetProcessFormatSettings(saved_);
}

// Tries an exact integer shortcut first. Otherwise std::to_chars rounds to `precision` significant
// digits in scientific form, and the digit string and exponent are pulled out and rebuilt as fixed
// or E notation. For 1234.5 with 15 digits, to_chars gives "1.23450000000000e+03", the digits trim
// to "12345", the exponent is 3, and the result is "1234", the separator, "5".
AnsiString FloatToStrGeneral(double value, int precision, const FormatSettings& settings) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Precision outside 1..18 is clamped, so 0 acts as 1 and 40 as 18; the 24-char digit buffer
    // holds the 18 digits.
    precision = std::clamp(precision, 1, 18);
    // Zero, negative zero included, prints as "0" without a sign.
    if (value == 0)
        return "0";
    // Whole numbers are most of what templates and prepared pages hold
    // (positions in pixels, counts); they need no rounding.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        char whole[24];
        const auto n = static_cast<long long>(value);
        const char* end = std::to_chars(whole, whole + sizeof whole, n).ptr;
        // The shortcut applies only when the digit count without the sign fits the precision. 123
        // with precision 2 has three digits and falls through to "1.2E2".
        if (end - whole - (n < 0 ? 1 : 0) <= precision)
            return AnsiString(whole, static_cast<size_t>(end - whole));
    }
    // d.ddddde[+-]xx with `precision` significant digits, rounded as printf
    // rounds.
    char buffer[48];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::scientific, precision - 1);
    std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
    const bool negative = text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t e = text.find('e');
    int exponent = 0;
    // The exponent text looks like "+03" or "-06". The plus sign is dropped because from_chars
    // does not accept it, while the minus is read as a negative exponent.
    std::string_view exponentText = text.substr(e + 1);
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    char digitBuffer[24];
    size_t count = 0;
    for (char c : text.substr(0, e))
        if (c != '.' && count < sizeof digitBuffer)
            digitBuffer[count++] = c;
    // Trailing zeros of the fixed-length mantissa are dropped, keeping at least one digit.
    while (count > 1 && digitBuffer[count - 1] == '0')
        --count;
    const std::string_view digits(digitBuffer, count);

    AnsiString out;
    out.reserve(32);
    if (negative)
        out += '-';
    const int integerDigits = exponent + 1;
    // Fixed notation needs the integer part to fit the precision and a magnitude of at least
    // 0.00001. 0.0012 has exponent -3, so it takes the first branch: "0", the separator, two zeros
    // and "12".
    if (integerDigits <= precision && std::fabs(value) >= 0.00001) {
        if (integerDigits <= 0) {
            out += '0';
            out += settings.DecimalSeparator;
            out.append(static_cast<size_t>(-integerDigits), '0');
            out += digits;
        } else if (static_cast<size_t>(integerDigits) >= digits.size()) {
            out += digits;
            out.append(static_cast<size_t>(integerDigits) - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<size_t>(integerDigits));
            out += settings.DecimalSeparator;
            out += digits.substr(static_cast<size_t>(integerDigits));
        }
        return out;
    }
    // Scientific form writes the exponent without a plus sign or leading zeros: 1e20 becomes
    // "1E20" and 0.000001234 becomes "1.234E-6".
    out += digits[0];
    if (digits.size() > 1) {
        out += settings.DecimalSeparator;
        out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
}

AnsiString FloatToStr(double value, const FormatSettings& settings) {
    return FloatToStrGeneral(value, 15, settings);
}

// Trims spaces and tabs and tries a fast path for the plain point form. Otherwise it rebuilds the
// text in C syntax (sign, digits, '.', exponent) and hands that to strtod; with ',' as separator,
// "-1,5E3" becomes "-1.5e3".
std::optional<double> TryStrToFloat(std::string_view text, const FormatSettings& settings) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    // A plain decimal with a point ("-1234.56", the form a database sends)
    // is read in place; both readers round correctly, so the value is the
    // same as through the general path below.
    if (settings.DecimalSeparator == '.') {
        // The fast path takes only an optional minus, a leading digit and digits with at most one
        // point. "+5", ".5" and "12." go on to the general path, which accepts them.
        size_t k = text.front() == '-' ? 1 : 0;
        bool plain = k < text.size() && text[k] >= '0' && text[k] <= '9';
        bool point = false;
        for (; k < text.size() && plain; ++k) {
            const char c = text[k];
            if (c == '.' && !point)
                point = true;
            else if (c < '0' || c > '9')
                plain = false;
        }
        if (plain && text.back() != '.') {
            double value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size())
                return value;
        }
    }
    std::string normal;
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        normal += text[i++];
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        normal += text[i++];
        digits = true;
    }
    // Only the settings' separator counts as the decimal point. With ',' the text "1.5" stops
    // after "1" and is rejected as trailing text.
    if (i < text.size() && text[i] == settings.DecimalSeparator) {
        normal += '.';
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            normal += text[i++];
            digits = true;
        }
    }
    // A sign or separator alone, such as "-" or ",", has no digits and fails.
    if (!digits)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            normal += text[i++];
        bool expDigits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            normal += text[i++];
            expDigits = true;
        }
        // An exponent mark needs at least one digit, so "1E" and "1E+" fail.
        if (!expDigits)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    return std::strtod(normal.c_str(), nullptr);
}

// Only spaces are trimmed here, not tabs. The magnitude is gathered unsigned, with an overflow
// check before each step, then fitted to int64_t according to the base.
std::optional<int64_t> TryStrToInt64(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // '$' switches to hexadecimal at once, but "0x" only when something follows. A lone "0x" stays
    // decimal and fails on the 'x', while a lone "$" fails as empty.
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // value * base + digit passes UINT64_MAX exactly when value exceeds (UINT64_MAX - digit) /
        // base, so that step is rejected before it is taken.
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (base == 10) {
        // The negative side allows one more. "-9223372036854775808" is 2^63, which 0 - value turns
        // into INT64_MIN, while the same digits without the sign fail.
        if (negative ? value > uint64_t{1} << 63 : value > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    }
    // Hexadecimal keeps its bit pattern, as the run-time library does.
    auto bits = static_cast<int64_t>(value);
    // So "$FFFFFFFFFFFFFFFF" reads as -1, and "-$1" also reads as -1.
    return negative ? -bits : bits;
}

} // namespace kanvo
