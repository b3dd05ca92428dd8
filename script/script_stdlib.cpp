// The standard library every script sees: conversions, texts, dates and
// arithmetic with the run-time library's semantics and the process locale.
// Nothing here reaches files, the network or other processes.
#include "platform/code_page.h"
#include "script/format_float.h"
#include "script/script.h"
#include "script/script_nodes.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kanvo {
namespace {

using Args = std::vector<Variant>;

// Null becomes an empty text instead of going through the Variant's conversion.
AnsiString Str(const Variant& v) {
    return v.IsNull() ? AnsiString() : v.ToAnsi();
}
int64_t Int(const Variant& v) {
    return v.ToInt64();
}
double Dbl(const Variant& v) {
    return v.ToDouble();
}

// Values that fit 32 bits come back as Integer and others as Int64. For example, 5 gives an
// Integer and 3000000000 gives an Int64.
Variant IntValue(int64_t n) {
    if (n >= INT32_MIN && n <= INT32_MAX)
        return Variant(static_cast<int>(n));
    return Variant(n);
}

// Marked [[noreturn]] so the callers' lambdas can go on using the parsed value after the check.
[[noreturn]] void ConvertError(const AnsiString& message) {
    throw EConvertError(message);
}

// Every byte up to and including the space counts as blank, control characters included. The
// unsigned cast keeps bytes above 127 from being trimmed. For example, "\t ab \n" gives "ab".
AnsiString Trim(std::string_view s, bool left, bool right) {
    size_t a = 0, b = s.size();
    if (left)
        while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
            ++a;
    if (right)
        while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
            --b;
    return AnsiString(s.substr(a, b - a));
}

// Only ASCII letters change and all other bytes pass through unchanged; upper and lower case
// differ by 32 in ASCII.
AnsiString AsciiCase(AnsiString s, bool upper) {
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return s;
}

// Copy(S, Index, Count) with 1-based Index; out-of-range parts are cut off.
AnsiString CopyText(const AnsiString& s, int64_t index, int64_t count) {
    // An index below 1 is treated as 1. For Copy('abcdef', 3, 10): from is 2 and n is min(10, 4) =
    // 4, giving "cdef". A count of 0 or less, or an index past the end, gives "".
    if (index < 1)
        index = 1;
    if (index > static_cast<int64_t>(s.size()) || count <= 0)
        return "";
    size_t from = static_cast<size_t>(index - 1);
    size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(s.size() - from)));
    return s.substr(from, n);
}

TDateTime DateArg(const Variant& v) {
    return v.ToDate();
}

// Months are counted from year 0 so the year carries. For 31 Jan 2021 plus 1, total is 2021 * 12 +
// 1, giving February 2021, and the day is clipped to min(31, 28) = 28.
TDateTime IncMonths(TDateTime value, int64_t months) {
    DateParts d = DecodeDate(value);
    int64_t total = static_cast<int64_t>(d.Year) * 12 + (d.Month - 1) + months;
    int year = static_cast<int>(total / 12), month = static_cast<int>(total % 12) + 1;
    // Integer division truncates toward zero, so a negative total gives a month of 0 or less,
    // which is moved into the year before.
    if (month <= 0)
        month += 12, --year;
    int day = std::min(d.Day, DaysInMonth(year, month));
    // The time of day is carried over unchanged. For a negative date it is subtracted, so it lands
    // on the same side of the new date.
    double time = value - std::trunc(value);
    TDateTime date = EncodeDate(year, month, day);
    return date + (date < 0 ? -std::fabs(time) : std::fabs(time));
}

// Format(Fmt, [Args]): each directive takes the next array item.
AnsiString FormatArray(const AnsiString& fmt, const Variant& arr) {
    std::vector<Variant> items;
    // A script array supplies its items. Any other non-Empty value counts as a single item, and
    // Empty means no items.
    if (auto* a = dynamic_cast<ScriptArray*>(arr.ToObject()))
        items = a->Items;
    else if (!arr.IsEmpty())
        items.push_back(arr);
    AnsiString out;
    size_t next = 0, i = 0;
    while (i < fmt.size()) {
        size_t pct = fmt.find('%', i);
        if (pct == AnsiString::npos) {
            out += fmt.substr(i);
            break;
        }
        out += fmt.substr(i, pct - i);
        if (pct + 1 < fmt.size() && fmt[pct + 1] == '%') {
            out += '%';
            i = pct + 2;
            continue;
        }
        // A directive without a type letter, too few items, or an item the conversion rejects all
        // give the same EConvertError.
        size_t k = pct + 1;
        while (k < fmt.size() &&
               (fmt[k] == '-' || fmt[k] == '.' || (fmt[k] >= '0' && fmt[k] <= '9')))
            ++k;
        if (k >= fmt.size())
            throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
        AnsiString directive = fmt.substr(pct, k - pct + 1);
        char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[k])));
        if (next >= items.size())
            throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
        const Variant& v = items[next++];
        // 's' formats text; 'd', 'u' and 'x' format a 64-bit integer. Any other letter gets the
        // value as a double.
        try {
            if (kind == 's')
                out += Format(directive, {Str(v)});
            else if (kind == 'd' || kind == 'u' || kind == 'x')
                out += Format(directive, {static_cast<long long>(v.ToInt64())});
            else
                out += Format(directive, {v.ToDouble()});
        } catch (const EVariantError&) {
            throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
        }
        i = k + 1;
    }
    return out;
}

// A set written as an array ORs its items: [rfReplaceAll, rfIgnoreCase] gives 1 | 2 = 3. A plain
// number is used as is, and Null or Empty gives 0.
int ReplaceFlags(const Variant& flags) {
    int bits = 0;
    if (auto* a = dynamic_cast<ScriptArray*>(flags.ToObject())) {
        for (auto& item : a->Items)
            bits |= static_cast<int>(item.ToInt64());
    } else if (!flags.IsNullOrEmpty()) {
        bits = static_cast<int>(flags.ToInt64());
    }
    return bits;
}

// Bit 1 replaces every match instead of only the first, and bit 2 ignores case. An empty pattern
// returns S unchanged.
AnsiString Replace(const AnsiString& s, const AnsiString& from, const AnsiString& to, int flags) {
    if (from.empty())
        return s;
    bool all = flags & 1, ignoreCase = flags & 2;
    // Matches are searched in the upper-cased copies, but text is copied from the original s at
    // the same positions, so AnsiUpperCase must keep each byte in its place. Replace('aXbx', 'x',
    // '-', 3) searches 'AXBX' and gives 'a-b-'.
    AnsiString hay = ignoreCase ? AnsiUpperCase(s) : s;
    AnsiString needle = ignoreCase ? AnsiUpperCase(from) : from;
    AnsiString out;
    size_t i = 0;
    for (;;) {
        size_t at = hay.find(needle, i);
        if (at == AnsiString::npos)
            break;
        out += s.substr(i, at - i);
        out += to;
        // Resuming after the match means the inserted text is never searched again.
        i = at + from.size();
        // Without the replace-all bit, the search stops after the first match.
        if (!all)
            break;
    }
    out += s.substr(i);
    return out;
}

// The colour, font style, alignment and frame constants report scripts use.
// Colours are 0x00BBGGRR; system colours are 0xFF0000nn (nn the entry of the
// system colour table). Font styles are set members (Font.Style := [fsBold]).
void RegisterGraphicsConstants(TfsScript& lib) {
    static const std::pair<const char*, int64_t> constants[] = {
        {"clBlack", 0x000000},
        {"clMaroon", 0x000080},
        {"clGreen", 0x008000},
        {"clOlive", 0x008080},
        {"clNavy", 0x800000},
        {"clPurple", 0x800080},
        {"clTeal", 0x808000},
        {"clGray", 0x808080},
        {"clGrey", 0x808080},
        {"clSilver", 0xC0C0C0},
        {"clRed", 0x0000FF},
        {"clLime", 0x00FF00},
        {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},
        {"clFuchsia", 0xFF00FF},
        {"clAqua", 0xFFFF00},
        {"clWhite", 0xFFFFFF},
        {"clLtGray", 0xC0C0C0},
        {"clDkGray", 0x808080},
        {"clMoneyGreen", 0xC0DCC0},
        {"clSkyBlue", 0xF0CAA6},
        {"clCream", 0xF0FBFF},
        {"clMedGray", 0xA4A0A0},
        {"clNone", 0x1FFFFFFF},
        {"clTransparent", 0x1FFFFFFF},
        {"clDefault", 0x20000000},
        {"clScrollBar", -16777216},
        {"clBackground", -16777215},
        {"clActiveCaption", -16777214},
        {"clInactiveCaption", -16777213},
        {"clMenu", -16777212},
        {"clWindow", -16777211},
        {"clWindowFrame", -16777210},
        {"clMenuText", -16777209},
        {"clWindowText", -16777208},
        {"clCaptionText", -16777207},
        {"clActiveBorder", -16777206},
        {"clInactiveBorder", -16777205},
        {"clAppWorkSpace", -16777204},
        {"clHighlight", -16777203},
        {"clHighlightText", -16777202},
        {"clBtnFace", -16777201},
        {"clBtnShadow", -16777200},
        {"clGrayText", -16777199},
        {"clBtnText", -16777198},
        {"clInactiveCaptionText", -16777197},
        {"clBtnHighlight", -16777196},
        {"cl3DDkShadow", -16777195},
        {"cl3DLight", -16777194},
        {"clInfoText", -16777193},
        {"clInfoBk", -16777192},
        {"clHotLight", -16777190},
        {"clGradientActiveCaption", -16777189},
        {"clGradientInactiveCaption", -16777188},
        {"clMenuHighlight", -16777187},
        {"clMenuBar", -16777186},
        {"fsBold", 0},
        {"fsItalic", 1},
        {"fsUnderline", 2},
        {"fsStrikeOut", 3},
        {"taLeftJustify", 0},
        {"taRightJustify", 1},
        {"taCenter", 2},
        {"haLeft", 0},
        {"haRight", 1},
        {"haCenter", 2},
        {"haBlock", 3},
        {"vaTop", 0},
        {"vaBottom", 1},
        {"vaCenter", 2},
        {"ftLeft", 1},
        {"ftRight", 2},
        {"ftTop", 4},
        {"ftBottom", 8},
    };
    // Every value is stored as an Integer constant, and the system colours keep their negative
    // values.
    for (const auto& [name, value] : constants)
        lib.AddConst(name, Variant(static_cast<int>(value)));
}

// The array of a script array variable, or nullptr.
ScriptArray* ArrayOf(const Variant& v) {
    return dynamic_cast<ScriptArray*>(v.ToObject());
}

// The order of registration is the order of AddMethod calls. The optional parameters read below
// (a[1] of IntToHex, for instance) expect their defaults to be present in a.
void Register(TfsScript& lib) {
    // Wraps each function so it matches the host callback shape, dropping the routine name the
    // callback receives.
    auto add = [&](const char* decl, std::function<Variant(Args&)> fn) {
        lib.AddMethod(decl, [fn = std::move(fn)](const AnsiString&, Args& a) { return fn(a); });
    };
    lib.AddConst("True", Variant(true));
    lib.AddConst("False", Variant(false));
    // nil is an object Variant holding a null pointer, which differs from Null and from Unassigned
    // (Empty).
    lib.AddConst("nil", Variant(static_cast<Object*>(nullptr)));
    lib.AddConst("Null", Variant::Null());
    lib.AddConst("Unassigned", Variant());
    lib.AddConst("Pi", Variant(3.14159265358979323846));
    lib.AddConst("MaxInt", Variant(2147483647));
    // These are the bit values that ReplaceFlags and Replace test.
    lib.AddConst("rfReplaceAll", Variant(1));
    lib.AddConst("rfIgnoreCase", Variant(2));
    lib.AddConst("CR", Variant("\r"));
    lib.AddConst("LF", Variant("\n"));
    lib.AddConst("CRLF", Variant("\r\n"));
    RegisterGraphicsConstants(lib);

    // conversions
    add("function IntToStr(I: Int64): String",
        [](Args& a) { return Variant(std::to_string(Int(a[0]))); });
    add("function StrToInt(S: String): Integer", [](Args& a) {
        auto n = TryStrToInt64(Str(a[0]));
        if (!n)
            ConvertError("'" + Str(a[0]) + "' is not a valid integer value");
        return IntValue(*n);
    });
    add("function StrToIntDef(S: String; Default: Integer): Integer", [](Args& a) {
        auto n = TryStrToInt64(Str(a[0]));
        // The default is returned as the Variant given, without converting it. StrToFloatDef below
        // does convert its default to a double.
        return n ? IntValue(*n) : a[1];
    });
    // Digits is clamped to 0..16, and the value is read as unsigned 64 bits. IntToHex(255, 4)
    // gives "00FF", and IntToHex(-1) gives sixteen F's.
    add("function IntToHex(Value: Int64; Digits: Integer = 1): String", [](Args& a) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*llX",
                      static_cast<int>(std::clamp<int64_t>(Int(a[1]), 0, 16)),
                      static_cast<unsigned long long>(Int(a[0])));
        return Variant(AnsiString(buf));
    });
    add("function FloatToStr(E: Extended): String",
        [](Args& a) { return Variant(FloatToStr(Dbl(a[0]))); });
    add("function StrToFloat(S: String): Extended", [](Args& a) {
        auto d = TryStrToFloat(Str(a[0]));
        if (!d)
            ConvertError("'" + Str(a[0]) + "' is not a valid floating point value");
        return Variant(*d);
    });
    add("function StrToFloatDef(S: String; Default: Extended): Extended", [](Args& a) {
        auto d = TryStrToFloat(Str(a[0]));
        return d ? Variant(*d) : Variant(Dbl(a[1]));
    });
    add("function FormatFloat(Fmt: String; Value: Extended): String",
        [](Args& a) { return Variant(FormatFloat(Str(a[0]), Dbl(a[1]))); });
    add("function Format(Fmt: String; Args: array of const): String",
        [](Args& a) { return Variant(FormatArray(Str(a[0]), a[1])); });
    // Without UseBoolStrs the result is "-1" for true and "0" for false.
    add("function BoolToStr(B: Boolean; UseBoolStrs: Boolean = False): String", [](Args& a) {
        bool b = a[0].ToBool();
        return Variant(a[1].ToBool() ? (b ? "True" : "False") : (b ? "-1" : "0"));
    });
    // The text goes through the Variant's own string-to-Boolean conversion.
    add("function StrToBool(S: String): Boolean",
        [](Args& a) { return Variant(Variant(Str(a[0])).ToBool()); });
    add("function VarToStr(V: Variant): String", [](Args& a) { return Variant(VarToStr(a[0])); });
    add("function VarIsNull(V: Variant): Boolean", [](Args& a) { return Variant(a[0].IsNull()); });
    add("function VarIsEmpty(V: Variant): Boolean",
        [](Args& a) { return Variant(a[0].IsEmpty()); });
    add("function VarToInt(V: Variant): Integer", [](Args& a) { return IntValue(a[0].ToInt64()); });

    // dates
    add("function Date: TDateTime", [](Args&) { return Variant::FromDate(Today()); });
    // Only the fractional part of Now is kept, that is the time of day.
    add("function Time: TDateTime", [](Args&) {
        TDateTime now = Now();
        return Variant::FromDate(now - std::trunc(now));
    });
    add("function Now: TDateTime", [](Args&) { return Variant::FromDate(Now()); });
    add("function FormatDateTime(Fmt: String; DateTime: TDateTime): String",
        [](Args& a) { return Variant(FormatDateTime(Str(a[0]), DateArg(a[1]))); });
    add("function DateToStr(D: TDateTime): String",
        [](Args& a) { return Variant(DateToStr(DateArg(a[0]))); });
    add("function TimeToStr(T: TDateTime): String",
        [](Args& a) { return Variant(TimeToStr(DateArg(a[0]))); });
    add("function DateTimeToStr(DT: TDateTime): String",
        [](Args& a) { return Variant(DateTimeToStr(DateArg(a[0]))); });
    // The text is parsed as a date and time, and trunc drops any time part.
    add("function StrToDate(S: String): TDateTime", [](Args& a) {
        auto d = TryStrToDateTime(Str(a[0]));
        if (!d)
            ConvertError("'" + Str(a[0]) + "' is not a valid date");
        return Variant::FromDate(std::trunc(*d));
    });
    add("function StrToTime(S: String): TDateTime", [](Args& a) {
        auto d = TryStrToTime(Str(a[0]));
        if (!d)
            ConvertError("'" + Str(a[0]) + "' is not a valid time");
        return Variant::FromDate(*d);
    });
    add("function StrToDateTime(S: String): TDateTime", [](Args& a) {
        auto d = TryStrToDateTime(Str(a[0]));
        if (!d)
            ConvertError("'" + Str(a[0]) + "' is not a valid date and time");
        return Variant::FromDate(*d);
    });
    add("function EncodeDate(Year, Month, Day: Word): TDateTime", [](Args& a) {
        return Variant::FromDate(EncodeDate(
            static_cast<int>(Int(a[0])), static_cast<int>(Int(a[1])), static_cast<int>(Int(a[2]))));
    });
    add("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", [](Args& a) {
        return Variant::FromDate(
            EncodeTime(static_cast<int>(Int(a[0])), static_cast<int>(Int(a[1])),
                       static_cast<int>(Int(a[2])), static_cast<int>(Int(a[3]))));
    });
    // Results go back through the var parameters by writing into the argument vector.
    add("procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", [](Args& a) {
        DateParts d = DecodeDate(DateArg(a[0]));
        a[1] = Variant(d.Year), a[2] = Variant(d.Month), a[3] = Variant(d.Day);
        return Variant();
    });
    add("procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", [](Args& a) {
        TimeParts t = DecodeTime(DateArg(a[0]));
        a[1] = Variant(t.Hour), a[2] = Variant(t.Minute), a[3] = Variant(t.Second),
        a[4] = Variant(t.Millisecond);
        return Variant();
    });
    add("function IncMonth(Date: TDateTime; NumberOfMonths: Integer = 1): TDateTime",
        [](Args& a) { return Variant::FromDate(IncMonths(DateArg(a[0]), Int(a[1]))); });
    add("function IncDay(Date: TDateTime; NumberOfDays: Integer = 1): TDateTime",
        [](Args& a) { return Variant::FromDate(DateArg(a[0]) + static_cast<double>(Int(a[1]))); });
    add("function DayOf(Date: TDateTime): Integer",
        [](Args& a) { return Variant(DecodeDate(DateArg(a[0])).Day); });
    add("function MonthOf(Date: TDateTime): Integer",
        [](Args& a) { return Variant(DecodeDate(DateArg(a[0])).Month); });
    add("function YearOf(Date: TDateTime): Integer",
        [](Args& a) { return Variant(DecodeDate(DateArg(a[0])).Year); });
    add("function DayOfWeek(Date: TDateTime): Integer",
        [](Args& a) { return Variant(DayOfWeek(DateArg(a[0]))); });
    add("function IsLeapYear(Year: Word): Boolean",
        [](Args& a) { return Variant(IsLeapYear(static_cast<int>(Int(a[0])))); });
    // DaysInMonth(Date) or DaysInMonth(Year, Month).
    add("function DaysInMonth(DateOrYear: Variant; Month: Variant = Null): Integer", [](Args& a) {
        if (!a[1].IsNull()) {
            const int64_t month = Int(a[1]);
            if (month < 1 || month > 12)
                throw EConvertError("Invalid month: " + std::to_string(month));
            return Variant(DaysInMonth(static_cast<int>(Int(a[0])), static_cast<int>(month)));
        }
        DateParts d = DecodeDate(DateArg(a[0]));
        return Variant(DaysInMonth(d.Year, d.Month));
    });

    // texts
    add("function Length(S: Variant): Integer", [](Args& a) {
        if (ScriptArray* array = ArrayOf(a[0]))
            return Variant(static_cast<int>(array->Items.size()));
        if (a[0].Type() == VarType::UString)
            return Variant(static_cast<int>(a[0].WideValue().size()));
        return Variant(static_cast<int>(Str(a[0]).size()));
    });
    // The length must be between 0 and 4,194,304 (1 << 22).
    add("procedure SetLength(var S: Variant; Len: Integer)", [](Args& a) {
        const int64_t n = Int(a[1]);
        if (n < 0 || n > (1 << 22))
            throw Exception("Invalid length: " + std::to_string(n));
        // An array is resized in place, and new items are default Variants. The variable still
        // points at the same array, so nothing needs writing back.
        if (ScriptArray* array = ArrayOf(a[0])) {
            array->Items.resize(static_cast<size_t>(n));
        } else {
            AnsiString text = Str(a[0]);
            // Text is cut, or padded with spaces, and the new text is written back through the var
            // parameter.
            text.resize(static_cast<size_t>(n), ' ');
            a[0] = Variant(text);
        }
        return Variant();
    });
    // Non-arrays, such as strings, start at 1.
    add("function Low(A: Variant): Integer", [](Args& a) {
        ScriptArray* array = ArrayOf(a[0]);
        return Variant(array ? array->Low : 1);
    });
    // An array with Low 1 and 3 items gives 3, and an empty array with Low 0 gives -1. A string
    // gives its byte length.
    add("function High(A: Variant): Integer", [](Args& a) {
        if (ScriptArray* array = ArrayOf(a[0]))
            return Variant(array->Low + static_cast<int64_t>(array->Items.size()) - 1);
        return Variant(static_cast<int64_t>(Str(a[0]).size()));
    });
    // Count defaults to MaxInt, so Copy(S, 3) takes everything from the third byte on.
    add("function Copy(S: String; Index, Count: Integer = 2147483647): String",
        [](Args& a) { return Variant(CopyText(Str(a[0]), Int(a[1]), Int(a[2]))); });
    // The position is 1-based and the search is case-sensitive. It gives 0 when not found and also
    // for an empty SubStr.
    add("function Pos(SubStr, S: String): Integer", [](Args& a) {
        AnsiString sub = Str(a[0]), s = Str(a[1]);
        if (sub.empty())
            return Variant(0);
        size_t at = s.find(sub);
        return Variant(at == AnsiString::npos ? 0 : static_cast<int>(at) + 1);
    });
    // A Count running past the end deletes up to the end. An index outside 1..Length leaves S
    // unchanged, though it is still written back.
    add("procedure Delete(var S: String; Index, Count: Integer)", [](Args& a) {
        AnsiString s = Str(a[0]);
        int64_t index = Int(a[1]), count = Int(a[2]);
        if (index >= 1 && index <= static_cast<int64_t>(s.size()) && count > 0)
            s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
        a[0] = Variant(s);
        return Variant();
    });
    add("procedure Insert(Source: String; var S: String; Index: Integer)", [](Args& a) {
        AnsiString s = Str(a[1]);
        // The index is clamped to 1..Length + 1, so 0 prepends and any index past the end appends.
        int64_t index = std::clamp<int64_t>(Int(a[2]), 1, static_cast<int64_t>(s.size()) + 1);
        s.insert(static_cast<size_t>(index - 1), Str(a[0]));
        a[1] = Variant(s);
        return Variant();
    });
    add("function Trim(S: String): String",
        [](Args& a) { return Variant(Trim(Str(a[0]), true, true)); });
    add("function TrimLeft(S: String): String",
        [](Args& a) { return Variant(Trim(Str(a[0]), true, false)); });
    add("function TrimRight(S: String): String",
        [](Args& a) { return Variant(Trim(Str(a[0]), false, true)); });
    add("function UpperCase(S: String): String",
        [](Args& a) { return Variant(AsciiCase(Str(a[0]), true)); });
    add("function LowerCase(S: String): String",
        [](Args& a) { return Variant(AsciiCase(Str(a[0]), false)); });
    add("function AnsiUpperCase(S: String): String",
        [](Args& a) { return Variant(AnsiUpperCase(Str(a[0]))); });
    add("function AnsiLowerCase(S: String): String",
        [](Args& a) { return Variant(AnsiLowerCase(Str(a[0]))); });
    // Only ASCII letters are folded before the byte comparison. The result is always -1, 0 or 1.
    add("function CompareText(S1, S2: String): Integer", [](Args& a) {
        AnsiString x = AsciiCase(Str(a[0]), true), y = AsciiCase(Str(a[1]), true);
        return Variant(x < y ? -1 : x > y ? 1 : 0);
    });
    add("function SameText(S1, S2: String): Boolean",
        [](Args& a) { return Variant(SameTextAscii(Str(a[0]), Str(a[1]))); });
    add("function AnsiCompareText(S1, S2: String): Integer", [](Args& a) {
        // The locale-aware comparison's result is reduced to -1, 0 or 1.
        int r = AnsiCompareText(Str(a[0]), Str(a[1]));
        return Variant(r < 0 ? -1 : r > 0 ? 1 : 0);
    });
    add("function StringReplace(S, OldPattern, NewPattern: String; Flags: Variant = 0): String",
        [](Args& a) {
            return Variant(Replace(Str(a[0]), Str(a[1]), Str(a[2]), ReplaceFlags(a[3])));
        });
    // The first byte of Ch is used, or a space when Ch is empty. Count is clamped to 0..16,777,216
    // (1 << 24).
    add("function StringOfChar(Ch: Char; Count: Integer): String", [](Args& a) {
        AnsiString c = Str(a[0]);
        int64_t n = std::clamp<int64_t>(Int(a[1]), 0, 1 << 24);
        return Variant(AnsiString(static_cast<size_t>(n), c.empty() ? ' ' : c[0]));
    });
    // Embedded quotes are doubled, so O'Brien becomes 'O''Brien'.
    add("function QuotedStr(S: String): String", [](Args& a) {
        AnsiString out = "'";
        for (char c : Str(a[0]))
            out += c == '\'' ? AnsiString("''") : AnsiString(1, c);
        return Variant(out + "'");
    });
    // Codes outside 0..255 raise an exception instead of being wrapped.
    add("function Chr(X: Byte): Char", [](Args& a) {
        int64_t n = Int(a[0]);
        if (n < 0 || n > 255)
            throw Exception("Chr: " + std::to_string(n) + " is not a character code (0..255)");
        return Variant(AnsiString(1, static_cast<char>(n)));
    });
    // A one-byte string gives its code 0..255 and a Boolean gives 1 or 0. Anything else goes
    // through the integer conversion.
    add("function Ord(X: Variant): Integer", [](Args& a) {
        if (a[0].IsString()) {
            AnsiString s = Str(a[0]);
            if (s.size() != 1)
                throw Exception("Ord needs one character, not '" + s + "'");
            return Variant(static_cast<int>(static_cast<unsigned char>(s[0])));
        }
        if (a[0].Type() == VarType::Boolean)
            return Variant(a[0].ToBool() ? 1 : 0);
        return IntValue(Int(a[0]));
    });

    // arithmetic
    add("function Round(X: Extended): Int64",
        [](Args& a) { return IntValue(static_cast<int64_t>(std::nearbyint(Dbl(a[0])))); });
    add("function Trunc(X: Extended): Int64",
        [](Args& a) { return IntValue(static_cast<int64_t>(std::trunc(Dbl(a[0])))); });
    add("function Int(X: Extended): Extended",
        [](Args& a) { return Variant(std::trunc(Dbl(a[0]))); });
    // The sign follows X, so -2.75 gives -0.75.
    add("function Frac(X: Extended): Extended", [](Args& a) {
        double x = Dbl(a[0]);
        return Variant(x - std::trunc(x));
    });
    // Ordinal values stay integers, and all others become a double.
    add("function Abs(X: Variant): Variant", [](Args& a) {
        if (a[0].IsOrdinal())
            return IntValue(std::llabs(Int(a[0])));
        return Variant(std::fabs(Dbl(a[0])));
    });
    add("function Sqrt(X: Extended): Extended", [](Args& a) {
        double x = Dbl(a[0]);
        if (x < 0)
            throw Exception("Invalid floating point operation");
        return Variant(std::sqrt(x));
    });
    // The Variant multiplication keeps the operand's kind, so an integer squared stays an integer.
    add("function Sqr(X: Variant): Variant",
        [](Args& a) { return VarBinary(ScriptOp::Mul, a[0], a[0]); });
    add("function Power(Base, Exponent: Extended): Extended",
        [](Args& a) { return Variant(std::pow(Dbl(a[0]), Dbl(a[1]))); });
    add("function Exp(X: Extended): Extended",
        [](Args& a) { return Variant(std::exp(Dbl(a[0]))); });
    add("function Ln(X: Extended): Extended", [](Args& a) {
        double x = Dbl(a[0]);
        if (x <= 0)
            throw Exception("Invalid floating point operation");
        return Variant(std::log(x));
    });
    add("function Sin(X: Extended): Extended",
        [](Args& a) { return Variant(std::sin(Dbl(a[0]))); });
    add("function Cos(X: Extended): Extended",
        [](Args& a) { return Variant(std::cos(Dbl(a[0]))); });
    add("function ArcTan(X: Extended): Extended",
        [](Args& a) { return Variant(std::atan(Dbl(a[0]))); });
    // VarCompare decides, and B wins only when strictly smaller (Min) or greater (Max), so ties
    // return A.
    add("function Min(A, B: Variant): Variant",
        [](Args& a) { return VarCompare(a[1], a[0]) < 0 ? a[1] : a[0]; });
    add("function Max(A, B: Variant): Variant",
        [](Args& a) { return VarCompare(a[1], a[0]) > 0 ? a[1] : a[0]; });
    add("function Odd(X: Int64): Boolean", [](Args& a) { return Variant((Int(a[0]) & 1) != 0); });
    // An Empty variable counts as 0, so Inc on an unassigned variable gives N.
    add("procedure Inc(var X: Variant; N: Integer = 1)", [](Args& a) {
        a[0] = VarBinary(ScriptOp::Add, a[0].IsEmpty() ? Variant(0) : a[0], a[1]);
        return Variant();
    });
    add("procedure Dec(var X: Variant; N: Integer = 1)", [](Args& a) {
        a[0] = VarBinary(ScriptOp::Sub, a[0].IsEmpty() ? Variant(0) : a[0], a[1]);
        return Variant();
    });

    // messages
    add("procedure ShowMessage(Msg: Variant)", [](Args& a) {
        if (TfsScript* caller = CurrentScript())
            caller->ShowMessage(VarToStr(a[0]));
        return Variant();
    });
    add("function ExceptionMessage: String",
        [](Args&) { return Variant(ScriptExceptionMessage()); });
}

} // namespace

// Registers into any given script, while ScriptSystemScope does the same for the one shared scope.
// Only that shared scope passes IsSystemScope.
void RegisterScriptStandardLibrary(TfsScript& system) {
    Register(system);
}

namespace {
// Set only by ScriptSystemScope, so scripts that got the library through
// RegisterScriptStandardLibrary are not the system scope.
TfsScript* systemScope = nullptr;
// Changed only by ScopedCurrentScript and read by CallingScript and CurrentScript.
thread_local TfsScript* currentScript = nullptr;
} // namespace

bool IsSystemScope(const TfsScript* script) {
    return script == systemScope;
}

TfsScript& ScriptSystemScope() {
    // Never freed: the library lives as long as the process.
    static TfsScript* system = [] {
        auto* s = new TfsScript();
        // Assigned before Register runs, so IsSystemScope already recognises this script during
        // registration. C++ runs this static initialiser once, even when threads arrive together.
        systemScope = s;
        Register(*s);
        return s;
    }();
    return *system;
}

TfsScript* CallingScript() {
    return currentScript;
}

TfsScript* CurrentScript() {
    return currentScript;
}

// Saving the previous script and restoring it in the destructor keeps nested host calls in stack
// order: when an inner call ends, the outer caller becomes current again.
ScopedCurrentScript::ScopedCurrentScript(TfsScript* script) : saved_(currentScript) {
    currentScript = script;
}
ScopedCurrentScript::~ScopedCurrentScript() {
    currentScript = saved_;
}

} // namespace kanvo
