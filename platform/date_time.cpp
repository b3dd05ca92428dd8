/*
 * Converts between calendar dates, clock times and TDateTime, a double whose whole part counts
 * days from 1899-12-30 and whose fraction is the time of day, then formats and parses those values
 * as text. Encoding and decoding go through day counts since 1970-01-01, shifted by kUnixToOle.
 * DateTimeFormatter decodes the value once in its constructor, then walks a format string and
 * appends to one output buffer. It recurses into the FormatSettings formats for tokens such as c,
 * ddddd and t. Parsing uses a Scanner cursor that ScanTime and TryStrToDateTime advance in turn,
 * with the date part read before any time part.
 */
#include "platform/date_time.h"

#include "platform/code_page.h"
#include "platform/exception.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

namespace kanvo {
namespace {

// Days between 1970-01-01 and day 0 of the date scale (1899-12-30).
constexpr int64_t kUnixToOle = 25569;
constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the year before and the leap day
    // falls at the end of the counted year.
    y -= m <= 2;
    // Splits into 400-year eras of 146097 days (400*365 plus 97 leap days); subtracting 399 makes
    // the division round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: (153*index+2)/5 gives the days before each month of
    // the March-based year, e.g. May (index 2) starts at (306+2)/5 = 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset makes 1970-01-01 day 0: for it y is 1969, era 4, yoe 369, doy 306, doe 135080,
    // and 4*146097+135080 equals 719468.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: turns a day count since 1970-01-01 back into year, month and day,
// using the same March-based eras.
DateParts CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Year within the era, with leap days removed from doe before dividing by 365; the last day of
    // an era (doe 146096) still gives yoe 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Maps the March-based month index back: 0..9 become March..December, and 10 and 11 become
    // January and February.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year, undoing the shift made in DaysFromCivil.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Milliseconds into the day, taken from the fraction's absolute value so a negative value yields a
// time too; the clamp keeps a fraction that rounds to a full day, such as 0.9999999999, at
// 23:59:59.999 instead of 24:00.
int64_t TimeMs(TDateTime value) {
    double fraction = std::fabs(value - std::trunc(value));
    auto ms = static_cast<int64_t>(std::llround(fraction * kMsPerDay));
    return std::min(ms, kMsPerDay - 1);
}

} // namespace

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Returns 0 for a month outside 1..12; February has 29 days in leap years.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Accepts only years 1..9999 and days that exist in the month, so 2023-02-29 gives nullopt; the
// result is a whole number, e.g. 1970-01-01 is 0 + 25569 = 25569.0.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return std::nullopt;
    return static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixToOle);
}

// Returns the time as a fraction of a day with no whole part, e.g. 12:00:00.000 is 43200000 /
// 86400000 = 0.5; a second of 60 or an hour of 24 is rejected.
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        return std::nullopt;
    int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(ms) / kMsPerDay;
}

// Throwing form of TryEncodeDate; raises EConvertError for any date it rejects.
TDateTime EncodeDate(int year, int month, int day) {
    if (auto value = TryEncodeDate(year, month, day))
        return *value;
    throw EConvertError("Invalid argument to date encode");
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    if (auto value = TryEncodeTime(hour, minute, second, millisecond))
        return *value;
    throw EConvertError("Invalid argument to time encode");
}

// Non-finite values and values beyond 3e6 days give a default DateParts, which keeps the cast to
// int64_t in range. Truncation goes toward zero, so -1.25 is day -1, 1899-12-29.
DateParts DecodeDate(TDateTime value) {
    if (!std::isfinite(value) || std::fabs(value) > 3e6)
        return {};
    return CivilFromDays(static_cast<int64_t>(std::trunc(value)) - kUnixToOle);
}

// Splits the milliseconds from TimeMs into fields, e.g. 0.75 is 64800000 ms, giving 18:00:00.000.
TimeParts DecodeTime(TDateTime value) {
    if (!std::isfinite(value))
        return {};
    int64_t ms = TimeMs(value);
    TimeParts t;
    t.Millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    t.Second = static_cast<int>(ms % 60);
    ms /= 60;
    t.Minute = static_cast<int>(ms % 60);
    t.Hour = static_cast<int>(ms / 60);
    return t;
}

// Returns 1 for Sunday through 7 for Saturday: day 0 gives (0+6)%7 = 6, hence 7. The second modulo
// keeps negative days in 0..6, so day -1 gives 5, a Friday (6).
int DayOfWeek(TDateTime value) {
    // Day 0 (1899-12-30) was a Saturday.
    int64_t day = static_cast<int64_t>(std::trunc(value));
    int64_t w = ((day + 6) % 7 + 7) % 7; // 0 = Sunday
    return static_cast<int>(w) + 1;
}

// Local wall-clock time from the system clock, with the milliseconds kept from the sub-second
// part.
TDateTime Now() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_sec can be 60 during a leap second, which EncodeTime would reject, so it is clamped to
    // 59.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                      static_cast<int>(ms % 1000));
}

// Drops the time part, leaving local midnight of the current day.
TDateTime Today() {
    return std::trunc(Now());
}

namespace {

// Builds the text for one value: every token in Append, including those in nested formats, reads
// the fields decoded by the constructor and appends to out_.
class DateTimeFormatter {
public:
    DateTimeFormatter(TDateTime value, const FormatSettings& settings)
        : value_(value), settings_(settings), date_(DecodeDate(value)), time_(DecodeTime(value)) {}

    // depth counts nested formats pulled from settings_ (c, ddddd, dddddd, t); deeper than 2
    // writes nothing, so a settings format naming itself cannot recurse without end.
    void Append(std::string_view format, int depth) {
        if (depth > 2)
            return;
        // Decided per format string, so a nested LongTimeFormat uses its own AM/PM tokens to
        // choose 12-hour hours.
        bool twelveHour = HasAmPm(format);
        bool lastWasHour = false;
        size_t i = 0;
        while (i < format.size()) {
            char c = format[i];
            char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // run counts the following letters equal to c ignoring case, e.g. 3 for "dDd"; each
            // case may shrink run to what it used, and the rest is read again as a new token.
            size_t run = 1;
            while (i + run < format.size() &&
                   std::tolower(static_cast<unsigned char>(format[i + run])) == lower)
                ++run;
            bool wasHour = false;
            switch (lower) {
            case '\'':
            case '"': {
                // Quoted text is copied without the quotes; an unclosed quote copies to the end
                // and i then passes the end, ending the loop. The continue leaves lastWasHour
                // unchanged.
                size_t end = format.find(c, i + 1);
                if (end == std::string_view::npos)
                    end = format.size();
                out_ += format.substr(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            case 'c':
                // A time of day alone (day 0) shows as the time only.
                if (std::trunc(value_) == 0 && TimeMs(value_) != 0) {
                    Append(settings_.LongTimeFormat, depth + 1);
                    run = 1;
                    break;
                }
                // Otherwise the short date, followed by the long time only when the time is not
                // midnight; run is 1, so "cc" writes the value twice.
                Append(settings_.ShortDateFormat, depth + 1);
                if (TimeMs(value_) != 0) {
                    out_ += ' ';
                    Append(settings_.LongTimeFormat, depth + 1);
                }
                run = 1;
                break;
            // The whole run is used: d and dd give the day, ddd and dddd the day names, ddddd the
            // short date format and six or more the long date format.
            case 'd':
                if (run == 1)
                    Number(date_.Day, 1);
                else if (run == 2)
                    Number(date_.Day, 2);
                else if (run == 3)
                    out_ += settings_.ShortDayNames[static_cast<size_t>(DayOfWeek(value_) - 1)];
                else if (run == 4)
                    out_ += settings_.LongDayNames[static_cast<size_t>(DayOfWeek(value_) - 1)];
                else if (run == 5)
                    Append(settings_.ShortDateFormat, depth + 1);
                else
                    Append(settings_.LongDateFormat, depth + 1);
                break;
            case 'm':
                // m and mm right after an hour token are minutes; otherwise one or two give the
                // month number and three or four its short or long name.
                if (lastWasHour && run <= 2) {
                    Number(time_.Minute, static_cast<int>(run));
                } else if (run <= 2) {
                    Number(date_.Month, static_cast<int>(run));
                } else if (date_.Month >= 1) {
                    const auto& names =
                        run == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames;
                    out_ += names[static_cast<size_t>(date_.Month - 1)];
                }
                // Caps the run at four, so in "mmmmm" the fifth m is read again as a one-digit
                // month.
                run = std::min<size_t>(run, 4);
                break;
            case 'y':
                // y and yy give the year modulo 100 in two digits (2005 writes 05); three or more
                // give four digits and use the whole run.
                if (run <= 2)
                    Number(date_.Year % 100, 2);
                else
                    Number(date_.Year, 4);
                break;
            case 'h': {
                int hour = time_.Hour;
                // With an AM/PM token in the format, hours 0 and 12 write as 12 and 13..23 as
                // 1..11.
                if (twelveHour) {
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                Number(hour, run >= 2 ? 2 : 1);
                // Caps the run at two; wasHour makes a following m mean minutes.
                run = std::min<size_t>(run, 2);
                wasHour = true;
                break;
            }
            case 'n':
                Number(time_.Minute, run >= 2 ? 2 : 1);
                run = std::min<size_t>(run, 2);
                break;
            case 's':
                Number(time_.Second, run >= 2 ? 2 : 1);
                run = std::min<size_t>(run, 2);
                break;
            case 'z':
                // One z writes unpadded milliseconds and zzz pads them to three digits; zz writes
                // them once unpadded and consumes both letters.
                Number(time_.Millisecond, run >= 3 ? 3 : 1);
                run = std::min<size_t>(run, 3);
                break;
            case 't':
                // t gives the short time format and tt the long one; a longer run is read again
                // from the third letter.
                Append(run == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth + 1);
                run = std::min<size_t>(run, 2);
                break;
            case 'a':
                // run becomes the AM/PM token's length; an a that starts no token is copied as it
                // is.
                run = AmPm(format.substr(i));
                if (run == 0) {
                    out_ += c;
                    run = 1;
                }
                break;
            case '/':
                // Separators come from settings_, one per character, so "//" writes two.
                out_ += settings_.DateSeparator;
                run = 1;
                break;
            case ':':
                out_ += settings_.TimeSeparator;
                run = 1;
                break;
            default:
                // Other characters, letters included, are copied with their whole run; a letter
                // here still clears lastWasHour below.
                out_.append(run, c);
                break;
            }
            // Only letters move the "last token": "h:mm" still means minutes.
            if (lower >= 'a' && lower <= 'z')
                lastWasHour = wasHour;
            i += run;
        }
    }

    // Moves the buffer out, so it is called once, after Append.
    AnsiString Result() && { return std::move(out_); }

private:
    static bool StartsNoCase(std::string_view text, std::string_view prefix) {
        return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
    }

    // True when an AM/PM token appears outside quotes, matched ignoring case; an unclosed quote
    // ends the search with false.
    static bool HasAmPm(std::string_view format) {
        for (size_t i = 0; i < format.size(); ++i) {
            if (format[i] == '"' || format[i] == '\'') {
                size_t end = format.find(format[i], i + 1);
                if (end == std::string_view::npos)
                    return false;
                i = end;
                continue;
            }
            auto rest = format.substr(i);
            if (StartsNoCase(rest, "am/pm") || StartsNoCase(rest, "a/p") ||
                StartsNoCase(rest, "ampm"))
                return true;
        }
        return false;
    }

    // Writes the AM/PM token at the start of `rest`; returns its length, or 0.
    size_t AmPm(std::string_view rest) {
        bool pm = time_.Hour >= 12;
        if (StartsNoCase(rest, "am/pm")) {
            // The first letter picks the case: "AM/PM" writes "PM" after noon, while "am/pm"
            // writes "pm".
            bool upper = rest[0] == 'A';
            out_ += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
            return 5;
        }
        if (StartsNoCase(rest, "a/p")) {
            bool upper = rest[0] == 'A';
            out_ += pm ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
            return 3;
        }
        if (StartsNoCase(rest, "ampm")) {
            // ampm writes the localized strings from settings_ as they are.
            out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
            return 4;
        }
        return 0;
    }

    // Zero-pads to width but never shortens, so Number(7, 2) writes 07 and Number(123, 2) writes
    // 123.
    void Number(int value, int width) {
        std::string digits = std::to_string(value);
        if (static_cast<int>(digits.size()) < width)
            out_.append(static_cast<size_t>(width) - digits.size(), '0');
        out_ += digits;
    }

    TDateTime value_;
    const FormatSettings& settings_;
    DateParts date_;
    TimeParts time_;
    AnsiString out_;
};

} // namespace

AnsiString FormatDateTime(std::string_view format, TDateTime value,
                          const FormatSettings& settings) {
    DateTimeFormatter formatter(value, settings);
    // An empty format means "c": the short date plus any long time.
    formatter.Append(format.empty() ? std::string_view("c") : format, 0);
    return std::move(formatter).Result();
}

AnsiString DateToStr(TDateTime value, const FormatSettings& settings) {
    // ddddd expands to the short date format, and tt below to the long time format.
    return FormatDateTime("ddddd", value, settings);
}

AnsiString TimeToStr(TDateTime value, const FormatSettings& settings) {
    return FormatDateTime("tt", value, settings);
}

AnsiString DateTimeToStr(TDateTime value, const FormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

namespace {

// Cursor over the text that the parsing functions share; pos only moves forward, and each read
// skips spaces first.
struct Scanner {
    std::string_view text;
    size_t pos = 0;

    void SkipBlanks() {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    }
    bool AtEnd() const { return pos >= text.size(); }
    // Reads up to maxDigits digits, so four digits keep value within int; returns nullopt, with
    // pos just past the blanks, when no digit follows.
    std::optional<int> Number(int maxDigits) {
        SkipBlanks();
        size_t start = pos;
        int value = 0;
        while (pos < text.size() && pos - start < static_cast<size_t>(maxDigits) &&
               std::isdigit(static_cast<unsigned char>(text[pos])))
            value = value * 10 + (text[pos++] - '0');
        if (pos == start)
            return std::nullopt;
        return value;
    }
    // Consumes c after any blanks; on a mismatch pos stays after the blanks.
    bool Take(char c) {
        SkipBlanks();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

// Reads hours and minutes, then optional seconds and milliseconds, then an optional AM or PM
// marker; the hour range is left to TryEncodeTime, so "25:00" fails there.
std::optional<TDateTime> ScanTime(Scanner& s, const FormatSettings& settings) {
    auto hour = s.Number(2);
    if (!hour || !s.Take(settings.TimeSeparator))
        return std::nullopt;
    auto minute = s.Number(2);
    if (!minute)
        return std::nullopt;
    int second = 0, ms = 0;
    if (s.Take(settings.TimeSeparator)) {
        auto sec = s.Number(2);
        if (!sec)
            return std::nullopt;
        second = *sec;
        // Either the settings decimal separator or a period introduces up to three millisecond
        // digits.
        if (s.Take(settings.DecimalSeparator) || s.Take('.')) {
            auto milli = s.Number(3);
            if (!milli)
                return std::nullopt;
            ms = *milli;
        }
    }
    s.SkipBlanks();
    auto rest = s.text.substr(s.pos);
    int h = *hour;
    // Matches the localized marker when set, else the plain English one, ignoring case, and
    // advances past whichever matched, preferring the localized length.
    auto takeMarker = [&](const AnsiString& marker, std::string_view plain) {
        if ((!marker.empty() && rest.size() >= marker.size() &&
             AnsiSameText(rest.substr(0, marker.size()), marker)) ||
            (rest.size() >= plain.size() && SameTextAscii(rest.substr(0, plain.size()), plain))) {
            s.pos += rest.size() >= marker.size() && !marker.empty() &&
                             AnsiSameText(rest.substr(0, marker.size()), marker)
                         ? marker.size()
                         : plain.size();
            return true;
        }
        return false;
    };
    // PM adds 12 to hours below 12 and AM turns 12 into 0, so "12:30 AM" is 0:30 and "13:00 PM"
    // stays 13:00.
    if (takeMarker(settings.TimePMString, "PM")) {
        if (h < 12)
            h += 12;
    } else if (takeMarker(settings.TimeAMString, "AM")) {
        if (h == 12)
            h = 0;
    }
    return TryEncodeTime(h, *minute, second, ms);
}

} // namespace

// Only blanks may follow the time; anything else gives nullopt.
std::optional<TDateTime> TryStrToTime(std::string_view text, const FormatSettings& settings) {
    Scanner s{text};
    auto value = ScanTime(s, settings);
    s.SkipBlanks();
    if (!value || !s.AtEnd())
        return std::nullopt;
    return value;
}

std::optional<TDateTime> TryStrToDateTime(std::string_view text, const FormatSettings& settings) {
    // The order of day, month and year follows the short date format.
    std::string order;
    // Takes the first d, m and y in order, so "dd/mm/yyyy" gives "dmy"; a format missing any of
    // them falls back to "mdy".
    for (char c : settings.ShortDateFormat) {
        char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos)
            order += l;
    }
    if (order.size() != 3)
        order = "mdy";
    Scanner s{text};
    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t yearDigits = 0;
    // Reads up to three numbers of at most four digits joined by the date separator, with blanks
    // allowed around it; fewer than two numbers fails.
    for (; count < 3; ++count) {
        if (count > 0 && !s.Take(settings.DateSeparator))
            break;
        s.SkipBlanks();
        size_t start = s.pos;
        auto number = s.Number(4);
        if (!number)
            return std::nullopt;
        parts[count] = *number;
        // The year's digit count decides the century rule below.
        if (order[static_cast<size_t>(count)] == 'y')
            yearDigits = s.pos - start;
    }
    if (count < 2)
        return std::nullopt;
    // The current year serves when only day and month are given.
    int year = DecodeDate(Today()).Year, month = 0, day = 0;
    if (count == 2) {
        // Day and month only, in their order; the year is this year.
        bool dayFirst = order.find('d') < order.find('m');
        day = dayFirst ? parts[0] : parts[1];
        month = dayFirst ? parts[1] : parts[0];
    } else {
        for (int k = 0; k < 3; ++k) {
            char which = order[static_cast<size_t>(k)];
            (which == 'd' ? day : which == 'm' ? month : year) = parts[k];
        }
        // A year typed with one or two digits lands in 1950..2049: 24 becomes 2024 and 99 becomes
        // 1999, while 0024 keeps four digits and stays year 24.
        if (order.find('y') < 3 && yearDigits <= 2)
            year += year < 50 ? 2000 : 1900;
    }
    s.Take(settings.DateSeparator); // "d. M. yyyy." style trailing separator
    auto date = TryEncodeDate(year, month, day);
    if (!date)
        return std::nullopt;
    s.SkipBlanks();
    // A date with no time is the whole number of days, i.e. midnight.
    if (s.AtEnd())
        return date;
    auto time = ScanTime(s, settings);
    s.SkipBlanks();
    if (!time || !s.AtEnd())
        return std::nullopt;
    // Adds the time fraction to the whole day number.
    return *date + *time;
}

} // namespace kanvo
