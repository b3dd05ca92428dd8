/*
 * Formats text in the style of printf from a list of typed FormatArg values, taking separators and
 * the currency string from the process FormatSettings, and turns system error numbers into text.
 * Format walks the format string once and consumes one argument per directive, in order. For each
 * directive it reads flags, width and precision, converts the value in a directive-specific branch
 * and pads the result with Pad. A directive that does not match its argument, a missing argument
 * or an unknown directive raises EConvertError through Invalid.
 */
#include "platform/exception.h"

#include "platform/code_page.h"
#include "platform/format_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kanvo {
namespace {

// Quotes the whole format string, not just the bad directive.
[[noreturn]] void Invalid(std::string_view format) {
    throw EConvertError("Format '" + AnsiString(format) +
                        "' invalid or incompatible with argument");
}

// Pads with spaces up to width; left puts them after the text, so "ab" at width 5 becomes "ab   ",
// and otherwise before it. Wider text is never cut.
AnsiString Pad(AnsiString text, int width, bool left) {
    if (width > 0 && static_cast<int>(text.size()) < width) {
        size_t fill = static_cast<size_t>(width) - text.size();
        if (left)
            text.append(fill, ' ');
        else
            text.insert(0, fill, ' ');
    }
    return text;
}

// Inserts the separator every three digits of the integer part, right to left so earlier positions
// stay valid; a leading minus and the fraction are left alone, so "-1234567.89" becomes
// "-1,234,567.89".
AnsiString Grouped(AnsiString digits, char separator) {
    size_t start = !digits.empty() && digits[0] == '-' ? 1 : 0;
    size_t end = digits.find('.');
    if (end == AnsiString::npos)
        end = digits.size();
    for (size_t i = end; i > start + 3; i -= 3)
        digits.insert(i - 3, 1, separator);
    return digits;
}

// Formats a number for f, e, g and n; g goes to FloatToStrGeneral with 15 digits by default, and
// the others default to 2 decimals, capped at 18.
AnsiString FixedText(double value, int precision, char directive, const FormatSettings& settings) {
    char buffer[512];
    const char spec = directive == 'e' ? 'E' : 'f';
    if (directive == 'g') {
        return FloatToStrGeneral(value, precision < 0 ? 15 : precision, settings);
    }
    if (precision < 0)
        precision = 2;
    precision = std::min(precision, 18);
    // Magnitudes from 1e300 in fixed notation go to FloatToStr rather than writing hundreds of
    // integer digits.
    if (std::fabs(value) >= 1e300 && spec == 'f')
        return FloatToStr(value, settings);
    AnsiString text;
    if (spec == 'f' && std::isfinite(value)) {
        // The digits printf gives, without its cost (amounts in every row).
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                          std::chars_format::fixed, precision);
        // A to_chars failure leaves text empty, so snprintf below takes over; snprintf also
        // handles e and non-finite values.
        text.assign(buffer, error == std::errc() ? end : buffer);
    }
    if (text.empty()) {
        std::snprintf(buffer, sizeof buffer, spec == 'E' ? "%.*E" : "%.*f", precision, value);
        text = buffer;
    }
    // Grouping runs while the point is still '.', since Grouped looks for it; only then is the
    // point swapped for the decimal separator.
    if (directive == 'n')
        text = Grouped(text, settings.ThousandSeparator);
    for (char& c : text)
        if (c == '.')
            c = settings.DecimalSeparator;
    return text;
}

} // namespace

AnsiString Format(std::string_view format, std::initializer_list<FormatArg> args) {
    const FormatSettings& settings = ProcessFormatSettings();
    AnsiString out;
    auto next = args.begin();
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        // %% writes one percent sign and takes no argument.
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = false;
        int width = -1, precision = -1;
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        // Stops once the number reaches 100000 so it cannot overflow; any digits left over are
        // then read as the directive and raise. A '.' with no digits gives precision 0.
        auto readNumber = [&]() {
            int n = 0;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) &&
                   n < 100000)
                n = n * 10 + (format[i++] - '0');
            return n;
        };
        if (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            width = readNumber();
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = readNumber();
        }
        if (i >= format.size())
            Invalid(format);
        char directive = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
        // Directives match in either case, but only an uppercase X gives uppercase hex digits.
        bool upperHex = format[i] == 'X';
        ++i;
        // Arguments are used in order; any left over when the format ends are ignored.
        if (next == args.end())
            Invalid(format);
        const auto& value = (next++)->Value();
        AnsiString text;
        switch (directive) {
        case 's':
            if (const auto* s = std::get_if<AnsiString>(&value))
                text = precision >= 0 ? s->substr(0, static_cast<size_t>(precision)) : *s;
            else
                Invalid(format);
            break;
        case 'd':
        case 'u':
        case 'x': {
            const auto* n = std::get_if<int64_t>(&value);
            if (!n)
                Invalid(format);
            char buffer[32];
            // u and x read the int64_t as unsigned, so -1 prints as 18446744073709551615 or
            // ffffffffffffffff.
            if (directive == 'x')
                std::snprintf(buffer, sizeof buffer, upperHex ? "%llX" : "%llx",
                              static_cast<unsigned long long>(*n));
            else if (directive == 'u')
                std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(*n));
            else
                std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(*n));
            text = buffer;
            // Precision pads the digits with zeros after any sign: %.5d of -42 gives -00042.
            if (precision > 0) {
                size_t sign = text[0] == '-' ? 1 : 0;
                if (text.size() - sign < static_cast<size_t>(precision))
                    text.insert(sign, static_cast<size_t>(precision) - (text.size() - sign), '0');
            }
            break;
        }
        case 'f':
        case 'e':
        case 'g':
        case 'n':
        case 'm': {
            double number;
            // Float directives also take integer arguments, converted to double.
            if (const auto* d = std::get_if<double>(&value))
                number = *d;
            else if (const auto* n = std::get_if<int64_t>(&value))
                number = static_cast<double>(*n);
            else
                Invalid(format);
            if (directive == 'm') {
                // Money is a grouped number with the given decimals, then a space and the currency
                // string; with ',' and '.' as separators, 1234.5 gives "1,234.50 " followed by the
                // currency.
                text = FixedText(number, precision, 'n', settings) + " " + settings.CurrencyString;
            } else {
                text = FixedText(number, precision, directive, settings);
            }
            break;
        }
        default:
            Invalid(format);
        }
        out += Pad(std::move(text), width, left);
    }
    return out;
}

AnsiString SystemErrorMessage(int errorNumber) {
    char buffer[256];
    // This is the GNU form of strerror_r, whose returned pointer may lead to buffer or to a static
    // string, so the result is used rather than buffer; the text is converted from UTF-8.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return Utf8ToAnsi(text);
}

} // namespace kanvo
