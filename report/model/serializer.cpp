/*
 * Converts report components to and from an XML template. Each component becomes an element whose
 * text is a run of name="value" attributes, with child components nested inside it and some lists
 * written as separate child elements. Writing runs WriteTree → WriteComponent → AttributesOf,
 * which keeps only the property values that differ from an ancestor or a default and adds binary
 * properties as hex PropData. Reading runs ReadTree → ReadElement → ApplyAttributes → ApplyOne.
 * Component references wait in Fixups until ResolveReferences binds them by name once the whole
 * tree is read. TfrxBinaryReader and TfrxBinaryWriter handle the tagged stream inside PropData,
 * and TfrxCompiledAttributes parses one attribute text once so it can be applied to many objects.
 */
#include "report/model/serializer.h"

#include "platform/code_page.h"
#include "platform/format_settings.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/views.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace kanvo {

namespace {
// True when the text holds at least one multi-byte UTF-8 sequence and no
// byte that cannot stand in UTF-8 text.
bool IsMultiByteUtf8(std::string_view text) {
    // Each lead byte is classified by how many continuation bytes must follow it. The value 9
    // marks a byte that cannot start a sequence, such as a stray 0x80–0xBF or any byte from 0xF8
    // up. For example, C3 A9 gives extra 1, and A9 passes the 10xxxxxx test.
    bool multiByte = false;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = c < 0x80             ? 0
                       : (c & 0xE0) == 0xC0 ? 1
                       : (c & 0xF0) == 0xE0 ? 2
                       : (c & 0xF8) == 0xF0 ? 3
                                            : 9;
        // 0xC0 and 0xC1 can only start overlong two-byte forms. The length test rejects a sequence
        // that would run past the end, so a lone C3 as the last byte fails because 1 <= 1.
        if (extra == 9 || c == 0xC0 || c == 0xC1 || text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        multiByte = multiByte || extra > 0;
        i += extra + 1;
    }
    // Empty or pure-ASCII text returns false, so the caller treats it as 8-bit text; that gives
    // the same result for ASCII either way.
    return multiByte;
}

// Declared here so that ReadCollection, which comes before the definition, can build attribute
// text in the same form AttributesOf writes.
void AddAttr(AnsiString& out, const AnsiString& prefix, const AnsiString& name,
             const AnsiString& value);
} // namespace

// ---------------------------------------------------------------- text helpers

AnsiString FloatToTemplateText(double value) {
    // The reader, TemplateTextToFloat, accepts both '.' and ',' as the decimal mark, so text
    // written with either separator reads back.
    return FloatToStr(value);
}

double TemplateTextToFloat(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    // Blanks are dropped and commas become points before parsing, so "1 234,5" parses as 1234.5.
    for (char c : text) {
        if (c == ' ')
            continue;
        s += c == ',' ? '.' : c;
    }
    // Fixed settings with '.' are built once, so parsing does not depend on the current locale's
    // separator.
    static const FormatSettings point = [] {
        FormatSettings settings;
        settings.DecimalSeparator = '.';
        return settings;
    }();
    if (auto v = TryStrToFloat(s, point))
        return *v;
    // The error quotes the caller's original text, not the cleaned copy. ApplyAttributes and Apply
    // collect this message into Errors.
    throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
}

// Each byte becomes two upper-case digits, high nibble first, so 0x5A gives "5A"; empty input
// gives empty text.
AnsiString HexOf(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    AnsiString out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Both letter cases are accepted. Reading stops at the first pair holding a non-hex character, and
// a final odd digit is dropped: "4A6" gives one byte 0x4A, and "4AZZ41" also gives only 0x4A.
std::string BytesOfHex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// CRLF goes only between lines, never after the last one: {"a","b"} gives "a\r\nb", and an empty
// vector gives empty text.
AnsiString JoinLines(const std::vector<AnsiString>& lines) {
    AnsiString out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += "\r\n";
        out += lines[i];
    }
    return out;
}

// Splits into `lines`, reusing its strings (a memo's text is set again and
// again during a run).
template <typename S, typename C>
static void SplitAnyInto(std::basic_string_view<C> text, bool lineSeparator,
                         std::vector<S>& lines) {
    // count is the number of lines produced so far. Existing strings are overwritten with assign
    // so they keep their buffers, and the final resize drops any lines left over from a longer
    // previous text.
    size_t count = 0;
    auto put = [&](std::basic_string_view<C> line) {
        if (count < lines.size())
            lines[count].assign(line);
        else
            lines.emplace_back(line);
        ++count;
    };
    size_t start = 0; // the current line starts here
    size_t i = 0;
    while (i < text.size()) {
        const C c = text[i];
        // CR, LF and, when lineSeparator is set, U+2028 each end a line. CR followed by LF counts
        // as one break, so "a\r\n\nb" gives "a", "" and "b".
        if (c == C('\r') || c == C('\n') || (lineSeparator && c == C(0x2028))) {
            put(text.substr(start, i - start));
            if (c == C('\r') && i + 1 < text.size() && text[i + 1] == C('\n'))
                ++i;
            start = ++i;
            continue;
        }
        ++i;
    }
    // A trailing break adds no empty last line: "a\n" gives {"a"}, and empty text gives no lines
    // at all.
    if (start < text.size())
        put(text.substr(start));
    lines.resize(count);
}

// The 8-bit form never tests U+2028, because a char cannot hold that value.
std::vector<AnsiString> SplitLines(std::string_view text) {
    std::vector<AnsiString> lines;
    SplitAnyInto(text, false, lines);
    return lines;
}
std::vector<WideString> SplitWideLines(std::u16string_view text) {
    std::vector<WideString> lines;
    SplitAnyInto(text, true, lines);
    return lines;
}
// Lets a caller keep one vector across calls, so repeated splits reuse its strings.
void SplitWideLinesInto(std::u16string_view text, std::vector<WideString>& lines) {
    SplitAnyInto(text, true, lines);
}

// ---------------------------------------------------------------- binary stream

void TfrxBinaryWriter::WriteName(std::string_view name) {
    // Names longer than 255 bytes are cut to 255 so the length fits the one-byte prefix that
    // ReadName expects.
    size_t n = std::min<size_t>(name.size(), 255);
    WriteByte(static_cast<uint8_t>(n));
    WriteRaw(name.data(), n);
}

// The smallest tag that holds the value is chosen: 100 gives vaInt8 plus one byte, 200 or -129
// give vaInt16 plus two, and 70000 gives vaInt32. The bytes are copied from the variable as they
// lie in memory, which is the same way ReadInteger copies them back.
void TfrxBinaryWriter::WriteInteger(int64_t v) {
    if (v >= -128 && v <= 127) {
        WriteByte(vaInt8);
        WriteByte(static_cast<uint8_t>(static_cast<int8_t>(v)));
    } else if (v >= -32768 && v <= 32767) {
        WriteByte(vaInt16);
        int16_t x = static_cast<int16_t>(v);
        WriteRaw(&x, 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        WriteByte(vaInt32);
        int32_t x = static_cast<int32_t>(v);
        WriteRaw(&x, 4);
    } else {
        WriteByte(vaInt64);
        WriteRaw(&v, 8);
    }
}

// A 32-bit length follows the tag, so ReadValueText reads this form through ReadU32.
void TfrxBinaryWriter::WriteLString(std::string_view s) {
    WriteByte(vaLString);
    uint32_t n = static_cast<uint32_t>(s.size());
    WriteRaw(&n, 4);
    WriteRaw(s.data(), s.size());
}

void TfrxBinaryWriter::WriteBinary(std::string_view s) {
    WriteByte(vaBinary);
    uint32_t n = static_cast<uint32_t>(s.size());
    WriteRaw(&n, 4);
    WriteRaw(s.data(), s.size());
}

// The remaining byte count is compared instead of computing pos_ + n, so a huge n cannot wrap
// around and pass the check. Every read method calls this before it touches bytes_.
void TfrxBinaryReader::Need(size_t n) const {
    if (pos_ > bytes_.size() || bytes_.size() - pos_ < n)
        throw Exception("Stream read error");
}

AnsiString TfrxBinaryReader::ReadBytes(size_t n) {
    Need(n);
    AnsiString s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
}

uint32_t TfrxBinaryReader::ReadU32() {
    Need(4);
    uint32_t v;
    std::memcpy(&v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return v;
}

// A zero length byte yields an empty name; PropData reading and vaSet use that empty name as their
// end marker.
AnsiString TfrxBinaryReader::ReadName() {
    Need(1);
    size_t n = static_cast<unsigned char>(bytes_[pos_++]);
    return ReadBytes(n);
}

uint8_t TfrxBinaryReader::PeekType() const {
    Need(1);
    return static_cast<uint8_t>(bytes_[pos_]);
}

uint8_t TfrxBinaryReader::ReadType() {
    uint8_t t = PeekType();
    ++pos_;
    return t;
}

// The vaNull terminator is consumed only when it is the next tag, so a false result leaves the
// position on the next item.
bool TfrxBinaryReader::EndOfList() {
    if (PeekType() == vaNull) {
        ++pos_;
        return true;
    }
    return false;
}

// Each width is sign-extended into int64, so a vaInt8 byte 0xFF reads as -1. Any other tag throws,
// after its tag byte has already been consumed.
int64_t TfrxBinaryReader::ReadInteger() {
    uint8_t t = ReadType();
    auto get = [&](size_t n) {
        Need(n);
        int64_t v = 0;
        if (n == 1) {
            v = static_cast<int8_t>(bytes_[pos_]);
        } else if (n == 2) {
            int16_t x;
            std::memcpy(&x, bytes_.data() + pos_, 2);
            v = x;
        } else if (n == 4) {
            int32_t x;
            std::memcpy(&x, bytes_.data() + pos_, 4);
            v = x;
        } else {
            std::memcpy(&v, bytes_.data() + pos_, 8);
        }
        pos_ += n;
        return v;
    };
    switch (t) {
    case vaInt8:
        return get(1);
    case vaInt16:
        return get(2);
    case vaInt32:
        return get(4);
    case vaInt64:
        return get(8);
    default:
        throw Exception("Invalid property value");
    }
}

// Reads one tagged value of any kind and returns its text. SkipValue and ReadListText use it to
// step over values they discard.
AnsiString TfrxBinaryReader::ReadValueText() {
    uint8_t t = PeekType();
    switch (t) {
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
        return std::to_string(ReadInteger());
    default:
        break;
    }
    // Integer tags return earlier because ReadInteger consumes its own tag; every other kind has
    // its tag consumed here.
    ++pos_;
    if (t == vaList || t == vaCollection) {
        // Lists in lists are bounded, so a hostile stream cannot exhaust the
        // stack.
        if (listDepth_ >= kMaxListDepth)
            throw Exception("Stream read error");
        // The Leave guard lowers the depth again on return and on throw, so a failed nested list
        // does not leave the counter raised for the values read after it.
        ++listDepth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{listDepth_};
        return ReadListText(t);
    }
    switch (t) {
    case vaNull:
    case vaNil:
        return "";
    case vaFalse:
        return "False";
    case vaTrue:
        return "True";
    // This is the 80-bit extended format: a 64-bit mantissa with an explicit integer bit, a 15-bit
    // exponent biased by 16383, and the sign in the top bit. For 1.0 the mantissa is 2^63 and e is
    // 16383, so ldexp gives 2^63 × 2^-63 = 1.
    case vaExtended: {
        Need(10);
        uint64_t mantissa;
        uint16_t se;
        std::memcpy(&mantissa, bytes_.data() + pos_, 8);
        std::memcpy(&se, bytes_.data() + pos_ + 8, 2);
        pos_ += 10;
        int e = se & 0x7FFF;
        double v = mantissa == 0 && e == 0
                       ? 0.0
                       : std::ldexp(static_cast<double>(mantissa), e - 16383 - 63);
        return FloatToTemplateText(se & 0x8000 ? -v : v);
    }
    case vaSingle:
        return FloatToTemplateText(ReadPlain<float>());
    case vaDate:
        return FloatToTemplateText(ReadPlain<double>());
    case vaCurrency:
        // Currency is stored as an integer scaled by 10000, so 15000 gives 1.5.
        return FloatToTemplateText(static_cast<double>(ReadPlain<int64_t>()) / 10000.0);
    case vaString:
    case vaIdent: {
        // The short string forms carry a one-byte length, so they hold at most 255 bytes.
        Need(1);
        size_t n = static_cast<unsigned char>(bytes_[pos_++]);
        return ReadBytes(n);
    }
    case vaLString:
        return ReadBytes(ReadU32());
    case vaUTF8String:
        return Utf8ToAnsi(ReadBytes(ReadU32()));
    case vaWString: {
        // units counts 16-bit code units. Rejecting counts larger than the whole stream keeps
        // units * 2 from wrapping before Need checks it.
        size_t units = ReadU32();
        if (units > bytes_.size())
            throw Exception("Stream read error");
        AnsiString raw = ReadBytes(units * 2);
        WideString w(units, u'\0');
        std::memcpy(w.data(), raw.data(), units * 2);
        return WideToAnsi(w);
    }
    // Binary blobs are consumed and produce empty text, because they have no text form here.
    case vaBinary:
        ReadBytes(ReadU32());
        return "";
    // Set members are names ending with an empty name, joined by commas, so members a and b give
    // "a,b" and an empty set gives "".
    case vaSet: {
        AnsiString out;
        for (;;) {
            AnsiString member = ReadName();
            if (member.empty())
                break;
            if (!out.empty())
                out += ',';
            out += member;
        }
        return out;
    }
    default:
        throw Exception("Stream read error");
    }
}

// Both list forms are read only to consume them; their values are discarded and the result is
// always empty.
AnsiString TfrxBinaryReader::ReadListText(uint8_t type) {
    if (type == vaList) {
        while (!EndOfList())
            ReadValueText();
        return "";
    }
    // Each collection item is an optional integer index followed by a vaList of name/value pairs,
    // the same layout ReadCollection parses.
    while (!EndOfList()) {
        uint8_t p = PeekType();
        if (p == vaInt8 || p == vaInt16 || p == vaInt32)
            ReadInteger();
        if (ReadType() != vaList)
            throw Exception("Stream read error");
        while (!EndOfList()) {
            ReadName();
            ReadValueText();
        }
    }
    return "";
}

// Unlike SkipValue, this accepts only a vaBinary value and throws on any other tag.
std::string TfrxBinaryReader::ReadBinary() {
    if (ReadType() != vaBinary)
        throw Exception("Invalid property value");
    return ReadBytes(ReadU32());
}

void TfrxBinaryReader::SkipValue() {
    ReadValueText();
}

// A vaList produces one entry per value, and a nested list is joined into a single entry. A
// vaCollection item becomes attribute text such as ` a="1" b="x"` with escaped values, which is
// the form ApplyAttributes reads back.
std::vector<AnsiString> TfrxBinaryReader::ReadCollection() {
    std::vector<AnsiString> entries;
    uint8_t t = ReadType();
    if (t == vaList) {
        while (!EndOfList()) {
            if (PeekType() == vaList) {
                ++pos_;
                AnsiString entry;
                while (!EndOfList())
                    entry += ReadValueText();
                entries.push_back(std::move(entry));
            } else {
                entries.push_back(ReadValueText());
            }
        }
    } else if (t == vaCollection) {
        // The platform's encoding: per item an optional index, then a list
        // of named properties.
        while (!EndOfList()) {
            uint8_t p = PeekType();
            if (p == vaInt8 || p == vaInt16 || p == vaInt32)
                ReadInteger();
            if (ReadType() != vaList)
                throw Exception("Stream read error");
            AnsiString entry;
            while (!EndOfList()) {
                AnsiString name = ReadName();
                AnsiString value = ReadValueText();
                AddAttr(entry, "", name, EscapeText(value));
            }
            entries.push_back(std::move(entry));
        }
    } else {
        throw Exception("Stream read error");
    }
    return entries;
}

// ---------------------------------------------------------------- serializer

TfrxReport* TfrxXMLSerializer::Report() const {
    // Callers check the result for null, which covers an Owner that is not a report.
    return ObjectCast<TfrxReport>(Owner);
}

AnsiString TfrxXMLSerializer::FullName(const TfrxComponent& c) const {
    // The report, its tree and the host's data sources are all written by
    // their plain names.
    return c.Name();
}

namespace {
void AddAttr(AnsiString& out, const AnsiString& prefix, const AnsiString& name,
             const AnsiString& value) {
    out += ' ';
    out += prefix;
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// One trailing CRLF is dropped before encoding, so "ab\r\n" and "ab" write the same Text and
// compare equal with an ancestor.
AnsiString MemoTemplateText(const TfrxComponent& c) {
    WideString text = c.MemoText();
    if (text.size() > 1 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
        text.resize(text.size() - 2);
    return EscapeText(WideToUtf8(text));
}

// Marks a component as being written for the life of the scope and clears the flag on every exit,
// including exceptions; a null component is skipped.
class BeingWrittenScope {
public:
    explicit BeingWrittenScope(const TfrxComponent* c) : c_(const_cast<TfrxComponent*>(c)) {
        if (c_)
            c_->BeingWritten = true;
    }
    ~BeingWrittenScope() {
        if (c_)
            c_->BeingWritten = false;
    }
    BeingWrittenScope(const BeingWrittenScope&) = delete;
    BeingWrittenScope& operator=(const BeingWrittenScope&) = delete;

private:
    TfrxComponent* c_;
};
} // namespace

// Builds the attribute text for obj's stored properties, each name preceded by prefix (for example
// "Font." for a sub-object). Unless WriteDefaults is set, a value is left out when it equals the
// ancestor's value or, with no ancestor, the property's declared default. Memo text and binary
// properties are added at the end.
AnsiString TfrxXMLSerializer::AttributesOf(const TPersistent* obj, const AnsiString& prefix,
                                           const TPersistent* ancestor) {
    AnsiString out;
    if (!obj)
        return out;
    const auto* comp = ObjectCast<const TfrxComponent>(obj);
    BeingWrittenScope scope(comp);
    // Only a component without a caller-given ancestor asks OnGetAncestor: the report asks with an
    // empty name, named components ask with their own name, and unnamed ones get no ancestor.
    if (comp && !ancestor && OnGetAncestor) {
        if (ObjectCast<const TfrxReport>(comp))
            ancestor = OnGetAncestor("");
        else if (!comp->Name().empty())
            ancestor = OnGetAncestor(comp->Name());
    }
    // The ancestor is read through the object's properties, so it must be of
    // the object's class or one derived from it; an ancestor of a base class
    // would be read as what it is not.
    if (ancestor && !ancestor->ClassType().InheritsFrom(obj->ClassType()))
        ancestor = nullptr;

    for (const PropInfo* p : obj->ClassType().Properties()) {
        if (!p->IsStored(*obj))
            continue;
        switch (p->Kind) {
        case PropKind::Integer:
        case PropKind::Set:
        case PropKind::Enumeration:
        case PropKind::Boolean: {
            Variant value = p->Get(*obj);
            // Booleans are turned into 0 or 1 so that one integer comparison serves every kind in
            // this group.
            int64_t v = p->Kind == PropKind::Boolean ? (value.ToBool() ? 1 : 0) : value.ToInt64();
            if (!WriteDefaults) {
                Variant other = ancestor ? p->Get(*ancestor) : Variant();
                int64_t a = !ancestor                      ? 0
                            : p->Kind == PropKind::Boolean ? (other.ToBool() ? 1 : 0)
                                                           : other.ToInt64();
                // With an ancestor, a value equal to the ancestor's is left out. Without one, it
                // is left out only when the property declares a default and matches it; a property
                // with no default is always written.
                if (ancestor ? v == a : (p->Default && v == *p->Default))
                    break;
            }
            // Enumerations are written by name, booleans as True or False, and integers and sets
            // in decimal; ApplyOne accepts each of these forms.
            if (p->Kind == PropKind::Boolean)
                AddAttr(out, prefix, p->Name, v ? "True" : "False");
            else if (p->Kind == PropKind::Enumeration)
                AddAttr(out, prefix, p->Name, p->NameOf(v));
            else
                AddAttr(out, prefix, p->Name, std::to_string(v));
            break;
        }
        case PropKind::Float: {
            double v = p->Get(*obj).ToDouble();
            // With no ancestor, a float is always written, even 0. With an ancestor, a difference
            // under 1e-6 counts as equal.
            if (!WriteDefaults && ancestor && std::fabs(v - p->Get(*ancestor).ToDouble()) < 1e-6)
                break;
            AddAttr(out, prefix, p->Name, FloatToTemplateText(v));
            break;
        }
        case PropKind::String:
        case PropKind::Event: {
            AnsiString v = VarToStr(p->Get(*obj));
            // With no ancestor, only an empty string counts as the default.
            if (!WriteDefaults && (ancestor ? v == VarToStr(p->Get(*ancestor)) : v.empty()))
                break;
            AddAttr(out, prefix, p->Name, EscapeText(v));
            break;
        }
        case PropKind::Variant: {
            Variant v = p->Get(*obj);
            if (!WriteDefaults && ancestor && VarToStr(v) == VarToStr(p->Get(*ancestor)))
                break;
            AddAttr(out, prefix, p->Name, EscapeText(VarToStr(v)));
            break;
        }
        case PropKind::Component: {
            auto* target = dynamic_cast<TfrxComponent*>(p->Get(*obj).ToObject());
            auto* ancTarget =
                ancestor ? dynamic_cast<TfrxComponent*>(p->Get(*ancestor).ToObject()) : nullptr;
            // If the ancestor has a reference that this object has cleared, "nil" is written so
            // loading clears the inherited reference. If both point to objects with the same name,
            // nothing is written.
            if (ancestor) {
                if (!target && ancTarget) {
                    AddAttr(out, prefix, p->Name, "nil");
                    break;
                }
                if (target && ancTarget && SameTextAscii(target->Name(), ancTarget->Name()))
                    break;
            }
            if (!target)
                break;
            AnsiString name = FullName(*target);
            // An unnamed target is left out, because references are found by name when the
            // template is read.
            if (!name.empty())
                AddAttr(out, prefix, p->Name, name);
            break;
        }
        case PropKind::SubObject: {
            auto* sub = dynamic_cast<TPersistent*>(p->Get(*obj).ToObject());
            auto* ancSub =
                ancestor ? dynamic_cast<TPersistent*>(p->Get(*ancestor).ToObject()) : nullptr;
            // The sub-object is written with the prefix extended by its property name, so Font's
            // Color becomes "Font.Color". A null sub-object adds nothing.
            out += AttributesOf(sub, prefix + p->Name + ".", ancSub);
            break;
        }
        case PropKind::StringList: {
            AnsiString v = VarToStr(p->Get(*obj));
            // A string list is written as Name.Text; WriteDefaults does not apply, so with no
            // ancestor an empty list is still written.
            if (ancestor && v == VarToStr(p->Get(*ancestor)))
                break;
            AddAttr(out, prefix, p->Name + ".Text", EscapeText(v));
            break;
        }
        // Wide string lists are not written from the property; a memo's text goes out through the
        // Text attribute below.
        case PropKind::WideStringList:
            break;
        }
    }

    // Memo text is written as Text without the prefix and is left out only when the ancestor's
    // memo text encodes to the same string.
    if (comp && comp->HasMemoText()) {
        AnsiString text = MemoTemplateText(*comp);
        auto* ancComp = ObjectCast<const TfrxComponent>(ancestor);
        if (!(ancComp && ancComp->HasMemoText() && MemoTemplateText(*ancComp) == text))
            AddAttr(out, "", "Text", text);
    }

    // Binary properties are collected into a writer and written as one PropData hex attribute, but
    // only when they are non-empty and differ byte for byte from the ancestor's.
    TfrxBinaryWriter writer;
    writer.Root = Report();
    obj->DefineBinaryProperties(writer);
    if (!writer.Bytes().empty()) {
        bool same = false;
        if (ancestor) {
            TfrxBinaryWriter other;
            other.Root = Report();
            ancestor->DefineBinaryProperties(other);
            same = other.Bytes() == writer.Bytes();
        }
        if (!same)
            AddAttr(out, prefix, "PropData", HexOf(writer.Bytes()));
    }
    return out;
}

namespace {

// Calls `apply(name, value)` for each name="value" of an attribute text.
template <typename F>
void ForEachAttribute(std::string_view text, F&& apply) {
    // Blanks and control bytes are skipped, the name runs up to '=' with trailing blanks trimmed,
    // and the value runs between the next two quotes. The value ends at the next '"', so a quote
    // inside a value must reach here escaped. An unterminated value takes the rest of the text.
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && static_cast<unsigned char>(text[i]) <= ' ')
            ++i;
        size_t eq = text.find('=', i);
        if (eq == std::string_view::npos)
            break;
        size_t end = eq;
        while (end > i && static_cast<unsigned char>(text[end - 1]) <= ' ')
            --end;
        std::string_view name = text.substr(i, end - i);
        // An empty name ends parsing of the whole text, so in ` ="x" a="1"` neither attribute is
        // applied.
        if (name.empty())
            break;
        size_t open = text.find('"', eq + 1);
        if (open == std::string_view::npos)
            break;
        size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            close = n;
        apply(name, text.substr(open + 1, close - open - 1));
        i = close + 1;
        if (i >= n)
            break;
    }
}

} // namespace

// Each attribute is applied on its own: a failure adds its message to Errors, which is a set so
// repeated messages collapse, and the remaining attributes are still applied.
void TfrxXMLSerializer::ApplyAttributes(std::string_view text, TPersistent& obj) {
    ForEachAttribute(text, [&](std::string_view name, std::string_view value) {
        try {
            ApplyOne(name, value, obj);
        } catch (const Exception& e) {
            Errors.insert(e.Message());
        } catch (const std::exception& e) {
            Errors.insert(e.what());
        }
    });
}

// Resolves each attribute against sample once: the sub-object path, the property and the parsed
// value go into a Step. Apply later reuses those PropInfo pointers on other objects, so those
// objects must share sample's layout. Attributes that ApplyOne would ignore, such as an unknown
// property or one with no setter, are dropped here.
TfrxCompiledAttributes::TfrxCompiledAttributes(std::string_view text, TPersistent& sample) {
    ForEachAttribute(text, [&](std::string_view fullName, std::string_view value) {
        Step step;
        step.Name = fullName;
        step.Raw = value;
        // Anything not prepared below is applied from its text.
        auto fromText = [&] { steps_.push_back(std::move(step)); };
        std::string_view name = fullName;
        TPersistent* target = &sample;
        std::vector<const PropInfo*> path;
        while (true) {
            size_t dot = name.find('.');
            if (dot == std::string_view::npos)
                break;
            std::string_view part = name.substr(0, dot);
            std::string_view rest = name.substr(dot + 1);
            const PropInfo* p = target->ClassType().FindProperty(part);
            if (!p)
                return; // ignored when applied from text too
            if (p->Kind == PropKind::WideStringList && SameTextAscii(rest, "Text"))
                return fromText(); // a memo's lines as one attribute (older writers)
            if (p->Kind == PropKind::StringList && SameTextAscii(rest, "Text")) {
                if (!p->Set)
                    return;
                step.Kind = StepKind::Set;
                step.Path = std::move(path);
                step.Prop = p;
                step.Value = Variant(UnescapeText(value));
                steps_.push_back(std::move(step));
                return;
            }
            if (p->Kind != PropKind::SubObject)
                return;
            // The sub-object comes from the sample. When the sample's sub-object is null its class
            // is unknown, so the step falls back to its text form.
            target = dynamic_cast<TPersistent*>(p->Get(*target).ToObject());
            if (!target)
                return fromText();
            path.push_back(p);
            name = rest;
        }
        // Bounds letters are prepared only for top-level attributes of a component: l="10,5"
        // becomes a Left step holding 10.5, and a value that cannot be parsed stays as text so its
        // error surfaces when applied.
        auto* comp = path.empty() ? ObjectCast<TfrxComponent>(target) : nullptr;
        if (comp && name.size() == 1) {
            const std::pair<char, StepKind> bounds[] = {{'l', StepKind::Left},
                                                        {'t', StepKind::Top},
                                                        {'w', StepKind::Width},
                                                        {'h', StepKind::Height}};
            for (auto [letter, kind] : bounds)
                if (name[0] == letter) {
                    try {
                        step.Number = TemplateTextToFloat(value);
                    } catch (...) {
                        return fromText();
                    }
                    step.Kind = kind;
                    steps_.push_back(std::move(step));
                    return;
                }
            // Any other single letter on a component, such as u or x, is handed to ApplyOne, which
            // knows the memo encodings.
            return fromText();
        }
        // The memo text is unescaped and decoded from UTF-8 once here, not on every apply.
        if (name == "Text" && comp && comp->HasMemoText()) {
            step.Kind = StepKind::MemoText;
            step.Memo = Utf8ToWide(UnescapeText(value));
            steps_.push_back(std::move(step));
            return;
        }
        // On objects that are not top-level components, single lower-case letters and PropData
        // still go through ApplyOne, so its handling of them applies unchanged.
        if ((name.size() == 1 && std::islower(static_cast<unsigned char>(name[0]))) ||
            name == "PropData")
            return fromText();
        const PropInfo* p = target->ClassType().FindProperty(name);
        if (!p || !p->Set)
            return;
        step.Path = std::move(path);
        step.Prop = p;
        switch (p->Kind) {
        case PropKind::Integer:
        case PropKind::Set: {
            // A value that does not parse is kept as text, so ApplyOne raises the conversion error
            // into Errors at apply time, just as a text-only load would.
            auto v = TryStrToInt64(value);
            if (!v)
                return fromText(); // raises its conversion error when applied
            step.Value = Variant(*v);
            break;
        }
        case PropKind::Enumeration:
        case PropKind::Boolean: {
            auto v = TryStrToInt64(value);
            // A number or a value name is accepted; an unknown name drops the attribute silently,
            // as ApplyOne does.
            if (!v)
                v = p->ValueOf(value);
            if (!v)
                return;
            step.Value = p->Kind == PropKind::Boolean ? Variant(*v != 0) : Variant(*v);
            break;
        }
        case PropKind::Float:
            try {
                step.Value = Variant(TemplateTextToFloat(value));
            } catch (...) {
                return fromText();
            }
            break;
        case PropKind::String:
        case PropKind::Event:
        case PropKind::StringList:
        case PropKind::Variant:
            step.Value = Variant(UnescapeText(value));
            break;
        // References go through ApplyOne so they join the Fixups of whichever serializer applies
        // them.
        case PropKind::Component:
            return fromText();
        case PropKind::SubObject:
        case PropKind::WideStringList:
            return;
        }
        step.Kind = StepKind::Set;
        steps_.push_back(std::move(step));
    });
}

// Runs the steps in order on obj. When textFollows is set, memo text steps are skipped because the
// caller sets the text afterwards. A failing step adds its message to serializer.Errors and the
// remaining steps still run.
void TfrxCompiledAttributes::Apply(TfrxXMLSerializer& serializer, TPersistent& obj,
                                   bool textFollows) const {
    for (const Step& step : steps_) {
        if (textFollows && step.Kind == StepKind::MemoText)
            continue;
        try {
            if (step.Kind == StepKind::FromText) {
                serializer.ApplyOne(step.Name, step.Raw, obj);
                continue;
            }
            TPersistent* target = &obj;
            // The sub-object path is walked again on each object, using the SubObject accessor
            // when the property has one; a null link skips only this step.
            for (const PropInfo* p : step.Path) {
                target = p->SubObject ? p->SubObject(*target)
                                      : dynamic_cast<TPersistent*>(p->Get(*target).ToObject());
                if (!target)
                    break;
            }
            if (!target)
                continue;
            // Bounds and memo texts were prepared for components only.
            auto comp = [&]() -> TfrxComponent& { return static_cast<TfrxComponent&>(*target); };
            switch (step.Kind) {
            case StepKind::Set:
                step.Prop->Set(*target, step.Value);
                break;
            case StepKind::MemoText:
                comp().SetMemoText(step.Memo);
                break;
            case StepKind::Left:
                comp().SetLeft(step.Number);
                break;
            case StepKind::Top:
                comp().SetTop(step.Number);
                break;
            case StepKind::Width:
                comp().SetWidth(step.Number);
                break;
            case StepKind::Height:
                comp().SetHeight(step.Number);
                break;
            case StepKind::FromText:
                break;
            }
        } catch (const Exception& e) {
            serializer.Errors.insert(e.Message());
        } catch (const std::exception& e) {
            serializer.Errors.insert(e.what());
        }
    }
}

// Walks a dotted name into sub-objects, so "Font.Color" sets Color on the Font sub-object. An
// unknown part, or a part that is not a sub-object, ends the walk silently.
void TfrxXMLSerializer::ApplyOne(std::string_view name, std::string_view value, TPersistent& obj) {
    TPersistent* target = &obj;
    bool topLevel = true;
    while (true) {
        size_t dot = name.find('.');
        if (dot == std::string_view::npos)
            break;
        std::string_view part = name.substr(0, dot);
        std::string_view rest = name.substr(dot + 1);
        const PropInfo* p = target->ClassType().FindProperty(part);
        if (!p)
            return;
        if (p->Kind == PropKind::StringList && SameTextAscii(rest, "Text")) {
            if (p->Set)
                p->Set(*target, Variant(UnescapeText(value)));
            return;
        }
        // A value with a valid multi-byte UTF-8 sequence is decoded as UTF-8, so C3 A9 gives one
        // character. Anything else is read as 8-bit text, so a lone E9 byte is converted through
        // the 8-bit path.
        if (p->Kind == PropKind::WideStringList && SameTextAscii(rest, "Text")) {
            // Older writers put a memo's lines here as 8-bit text; some wrote
            // UTF-8 already.
            if (p->Set) {
                AnsiString text = UnescapeText(value);
                p->Set(*target,
                       Variant(IsMultiByteUtf8(text) ? Utf8ToWide(text) : AnsiToWide(text)));
            }
            return;
        }
        if (p->Kind != PropKind::SubObject)
            return;
        target = p->SubObject ? p->SubObject(*target)
                              : dynamic_cast<TPersistent*>(p->Get(*target).ToObject());
        if (!target)
            return;
        name = rest;
        topLevel = false;
    }
    auto* comp = ObjectCast<TfrxComponent>(target);
    // Single lower-case letters are shorthand on components: l, t, w and h set the bounds, u sets
    // memo text from UTF-8, and x sets it from 8-bit text. Other letters fall through to the
    // property lookup, and objects that are not components ignore these six letters.
    if (name.size() == 1 && std::islower(static_cast<unsigned char>(name[0]))) {
        char letter = name[0];
        bool special = std::strchr("ltwhux", letter) != nullptr;
        if (special) {
            if (!comp)
                return;
            switch (letter) {
            case 'l':
                comp->SetLeft(TemplateTextToFloat(value));
                return;
            case 't':
                comp->SetTop(TemplateTextToFloat(value));
                return;
            case 'w':
                comp->SetWidth(TemplateTextToFloat(value));
                return;
            case 'h':
                comp->SetHeight(TemplateTextToFloat(value));
                return;
            case 'u':
                if (comp->HasMemoText())
                    comp->SetMemoText(Utf8ToWide(UnescapeText(value)));
                return;
            default:
                if (comp->HasMemoText())
                    comp->SetMemoText(AnsiToWide(UnescapeText(value)));
                return;
            }
        }
    }
    if (name == "Text" && comp && comp->HasMemoText()) {
        comp->SetMemoText(Utf8ToWide(UnescapeText(value)));
        return;
    }
    // The hex is decoded and read as name/value pairs until an empty name or the end. Unknown
    // names are skipped with SkipValue. A throw stops the reading of the remaining pairs but keeps
    // those already applied.
    if (name == "PropData") {
        TfrxBinaryReader reader(BytesOfHex(value));
        reader.Serializer = this;
        try {
            while (!reader.AtEnd()) {
                AnsiString prop = reader.ReadName();
                if (prop.empty())
                    break;
                if (!target->ReadBinaryProperty(prop, reader))
                    reader.SkipValue();
            }
        } catch (...) {
            // Broken binary data ends the reading of this attribute only.
        }
        return;
    }
    // A template never renames the report it is loaded into.
    if (topLevel && name == "Name" && ObjectCast<TfrxReport>(target))
        return;
    const PropInfo* p = target->ClassType().FindProperty(name);
    if (!p || !p->Set)
        return;
    switch (p->Kind) {
    case PropKind::Integer:
    case PropKind::Set: {
        auto v = TryStrToInt64(value);
        // Integers throw a conversion error that the caller collects, while enumerations and
        // booleans ignore a name they do not know.
        if (!v)
            throw EConvertError(Format("'%s' is not a valid integer value", {value}));
        p->Set(*target, Variant(*v));
        return;
    }
    case PropKind::Enumeration:
    case PropKind::Boolean: {
        if (auto v = TryStrToInt64(value)) {
            p->Set(*target, p->Kind == PropKind::Boolean ? Variant(*v != 0) : Variant(*v));
            return;
        }
        if (auto v = p->ValueOf(value))
            p->Set(*target, p->Kind == PropKind::Boolean ? Variant(*v != 0) : Variant(*v));
        return;
    }
    case PropKind::Float:
        p->Set(*target, Variant(TemplateTextToFloat(value)));
        return;
    case PropKind::String:
    case PropKind::Event:
    case PropKind::StringList:
        p->Set(*target, Variant(UnescapeText(value)));
        return;
    case PropKind::Variant:
        p->Set(*target, Variant(UnescapeText(value)));
        return;
    case PropKind::Component: {
        AnsiString ref = UnescapeText(value);
        // "nil" or empty clears the reference at once. Any other name is queued, because the
        // object it names may appear later in the template.
        if (ref == "nil" || ref.empty()) {
            p->Set(*target, Variant(static_cast<Object*>(nullptr)));
            return;
        }
        Fixups.push_back({target, p, std::move(ref)});
        return;
    }
    case PropKind::SubObject:
    case PropKind::WideStringList:
        return;
    }
}

// Each queued reference is looked up in the report's upper-case NameIndex while ReadTree runs,
// otherwise through Owner->FindObject. A name without a dot then falls back to a host component,
// cut to 255 characters. Unfound names and wrong classes are skipped silently, and the queue is
// always emptied at the end.
void TfrxXMLSerializer::ResolveReferences() {
    TfrxReport* report = Report();
    for (const Fixup& f : Fixups) {
        TfrxComponent* found = nullptr;
        if (report && report->NameIndex) {
            auto it = report->NameIndex->find(UpperAsciiName(f.Value));
            if (it != report->NameIndex->end())
                found = it->second;
        } else if (Owner) {
            found = Owner->FindObject(f.Value);
        }
        if (!found && report && f.Value.find('.') == AnsiString::npos)
            found = report->FindHostComponent(f.Value.substr(0, 255));
        if (!found)
            continue;
        if (!f.Prop->RefClassName.empty() && !found->ClassType().InheritsFrom(f.Prop->RefClassName))
            continue;
        // A refused reference (a circular child chain) becomes an entry of
        // the error list and stays unset; the rest of the template still loads.
        try {
            f.Prop->Set(*f.Object, Variant(static_cast<Object*>(found)));
        } catch (const Exception& e) {
            if (report)
                report->AddError(e.Message());
        }
    }
    Fixups.clear();
}

void TfrxXMLSerializer::ReadElement(TfrxXMLItem& item, TfrxComponent& root, TfrxComponent* parent,
                                    bool first, std::vector<TfrxComponent*>& read) {
    // The first element maps onto root. Any other element is matched by Name against existing
    // objects, so matching objects are updated in place rather than created again, and one matched
    // elsewhere in the tree is not moved. Otherwise a new object is created under parent.
    bool inherited = SameTextAscii(item.Name, "inherited");
    const RegisteredClass* cls = nullptr;
    if (!inherited) {
        cls = FindComponentClass(item.Name);
        // A report is only ever the root: one nested in it would read its
        // own lists and parent template inside ours.
        if (!cls || (!first && cls->Info->InheritsFrom("TfrxReport"))) {
            // An unknown class, or a report below the root, is reported with the text from the
            // resource table, and its whole subtree is skipped.
            Errors.insert(frxGet("xrCantFindClass") + " " + item.Name);
            return;
        }
    }
    TfrxComponent* target = nullptr;
    if (first) {
        target = &root;
    } else {
        AnsiString name = item.Attribute("Name");
        TfrxReport* report = Report();
        if (!name.empty()) {
            if (report && report->NameIndex) {
                auto it = report->NameIndex->find(UpperAsciiName(name));
                if (it != report->NameIndex->end())
                    target = it->second;
            } else if (Owner) {
                target = Owner->FindObject(name);
            }
        }
        if (!target) {
            // An inherited element that matches no existing object is dropped along with its
            // children, because there is no class to create.
            if (inherited || !parent)
                return;
            target = parent->Adopt(cls->Create());
        }
    }
    // BeingLoaded stays set until ReadTree has resolved references, and only then is Loaded called
    // for each object collected in read.
    target->BeingLoaded = true;
    ApplyAttributes(item.Text, *target);
    read.push_back(target);
    // Each child is first offered as a list element; only if that is refused is it read as a
    // component under target.
    for (int i = 0; i < item.Count(); ++i)
        if (!ReadListElement(*item.Items(i), *target))
            ReadElement(*item.Items(i), root, target, false, read);
}

// Pending references that point into the current data set items are removed before the list is
// cleared, so ResolveReferences cannot write into items that are gone.
void TfrxXMLSerializer::DropDataSetFixups(TfrxReport& report) {
    std::set<const TPersistent*> items;
    for (int i = 0; i < report.DataSets.Count(); ++i)
        items.insert(&report.DataSets.Items(i));
    std::erase_if(Fixups, [&items](const Fixup& f) { return items.count(f.Object) > 0; });
}

bool TfrxXMLSerializer::ReadListElement(TfrxXMLItem& item, TfrxComponent& target) {
    auto entries = [&item] {
        std::vector<AnsiString> texts;
        for (int i = 0; i < item.Count(); ++i)
            texts.push_back(item.Items(i)->Text);
        return texts;
    };
    // A memo takes only a Formats list, which replaces its existing formats.
    if (auto* memo = ObjectCast<TfrxCustomMemoView>(&target)) {
        if (!SameTextAscii(item.Name, "Formats"))
            return false;
        memo->Formats.clear();
        for (const AnsiString& entry : entries()) {
            memo->Formats.push_back(std::make_unique<TfrxFormat>());
            ApplyAttributes(entry, *memo->Formats.back());
        }
        return true;
    }
    // A report takes Datasets, Variables and Styles, each replacing its previous content. Any
    // other name returns false, so the caller reads it as a component.
    auto* report = ObjectCast<TfrxReport>(&target);
    if (!report)
        return false;
    if (SameTextAscii(item.Name, "Datasets")) {
        DropDataSetFixups(*report);
        report->DataSets.Clear();
        // References are resolved with the rest of the template.
        for (const AnsiString& entry : entries())
            ApplyAttributes(entry, report->DataSets.Add());
    } else if (SameTextAscii(item.Name, "Variables")) {
        report->Variables.ReadEntries(entries());
    } else if (SameTextAscii(item.Name, "Styles")) {
        // The element text and entries are kept as they are, so WriteListElements can write them
        // back even without a ReadStyles handler.
        report->StylesElementText = item.Text;
        report->StyleEntries = entries();
        if (report->ReadStyles)
            report->ReadStyles(report->StyleEntries);
    } else {
        return false;
    }
    // Once a report has read a list element, its lists are written back as elements on the next
    // save.
    report->ListsAsElements = true;
    return true;
}

void TfrxXMLSerializer::WriteListElements(TfrxComponent& c, TfrxXMLItem& item) {
    auto writeList = [&item](const char* name, const std::vector<AnsiString>& entries) {
        TfrxXMLItem* list = item.Add();
        list->Name = name;
        for (const AnsiString& entry : entries) {
            TfrxXMLItem* element = list->Add();
            element->Name = "item";
            element->Text = entry;
        }
        return list;
    };
    // Formats are written only when the memo has some, as one item per format holding its
    // attribute text.
    if (auto* memo = ObjectCast<TfrxCustomMemoView>(&c)) {
        if (memo->Formats.empty())
            return;
        std::vector<AnsiString> entries;
        for (const auto& format : memo->Formats)
            entries.push_back(AttributesOf(format.get(), "", nullptr));
        writeList("Formats", entries);
        return;
    }
    auto* report = ObjectCast<TfrxReport>(&c);
    // Report lists are written only when ListsAsElements is set, which reading a template that
    // held them does.
    if (!report || !report->ListsAsElements)
        return;
    writeList("Datasets", report->DataSetEntries());
    writeList("Variables", report->Variables.Entries());
    // WriteStyles, when set, takes precedence over the stored entries, and the Styles element gets
    // back the text it had when read.
    writeList("Styles", report->WriteStyles ? report->WriteStyles() : report->StyleEntries)->Text =
        report->StylesElementText;
}

void TfrxXMLSerializer::ReadTree(TfrxComponent& root, TfrxXMLItem* item) {
    // Without an Owner, root becomes the Owner, so that references and name lookups search root's
    // tree.
    if (!Owner)
        Owner = &root;
    std::unique_ptr<TfrxXMLDocument> doc;
    if (!item) {
        doc = std::make_unique<TfrxXMLDocument>();
        doc->LoadFromStream(*stream_);
        item = &doc->Root();
    }
    TfrxReport* report = Report();
    // Every named object of the report is indexed by upper-case name; with duplicate names,
    // emplace keeps the first one found.
    std::unordered_map<AnsiString, TfrxComponent*> index;
    std::unordered_map<AnsiString, TfrxComponent*>* savedIndex = nullptr;
    if (report) {
        for (TfrxComponent* c : report->AllObjects())
            if (!c->Name().empty())
                index.emplace(UpperAsciiName(c->Name()), c);
        // The index is installed only while the tree is read, and the previous one is restored on
        // both the normal and the throwing path, so a nested load leaves the outer index in place.
        savedIndex = report->NameIndex;
        report->NameIndex = &index;
    }
    std::vector<TfrxComponent*> read;
    try {
        ReadElement(*item, root, nullptr, true, read);
        ResolveReferences();
    } catch (...) {
        if (report)
            report->NameIndex = savedIndex;
        for (TfrxComponent* c : read)
            c->BeingLoaded = false;
        throw;
    }
    if (report)
        report->NameIndex = savedIndex;
    for (TfrxComponent* c : read) {
        c->BeingLoaded = false;
        // Loaded runs only after all references are bound, and never for the report itself.
        if (!ObjectCast<TfrxReport>(c))
            c->Loaded();
    }
}

void TfrxXMLSerializer::WriteComponent(TfrxComponent& c, TfrxXMLItem& item, bool isRoot,
                                       bool saveChildren) {
    // A component from a parent template is written as an inherited element, which ReadElement
    // matches by name and never creates.
    item.Name = c.FromParentTemplate ? AnsiString("inherited") : c.ClassName();
    // The root's name is not written, while every other element starts with its Name so
    // ReadElement can find an existing object with it.
    item.Text = isRoot ? AttributesOf(&c, "", nullptr)
                       : AnsiString("Name=\"").append(c.Name()).append("\"") +
                             AttributesOf(&c, "", nullptr);
    WriteListElements(c, item);
    if (!saveChildren)
        return;
    for (TfrxComponent* child : c.Objects())
        WriteComponent(*child, *item.Add(), false, true);
}

// With no item given, an indented document is built and saved to stream_ if one is set; otherwise
// the tree is written into the caller's item.
void TfrxXMLSerializer::WriteTree(TfrxComponent& root, bool saveChildren, TfrxXMLItem* item) {
    if (!Owner)
        Owner = &root;
    std::unique_ptr<TfrxXMLDocument> doc;
    if (!item) {
        doc = std::make_unique<TfrxXMLDocument>();
        doc->Indented = true;
        item = &doc->Root();
    }
    WriteComponent(root, *item, true, saveChildren);
    if (doc && stream_)
        doc->SaveToStream(*stream_);
}

std::unique_ptr<TfrxComponent> TfrxXMLSerializer::CreateFromTextOwned(TfrxComponent* owner,
                                                                      std::string_view text,
                                                                      bool keepUnresolved) {
    Owner = owner;
    // The text is a class name, a space, then attributes: `Cls a="1"` creates a Cls and applies
    // a="1". Empty text returns null, and an unknown class throws.
    text = TrimBlanks(text);
    if (text.empty())
        return nullptr;
    size_t blank = text.find(' ');
    std::string_view className = text.substr(0, blank);
    std::string_view attributes =
        blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const RegisteredClass* cls = FindComponentClass(className);
    if (!cls)
        throw Exception(Format("Class %s not found", {className}));
    std::unique_ptr<TfrxComponent> object = cls->Create();
    object->BeingLoaded = true;
    ApplyAttributes(attributes, *object);
    // With keepUnresolved set, queued references are discarded instead of resolved, so those
    // properties stay unset; otherwise references are resolved against Owner right away.
    if (keepUnresolved)
        Fixups.clear();
    else
        ResolveReferences();
    object->BeingLoaded = false;
    if (!ObjectCast<TfrxReport>(object.get()))
        object->Loaded();
    // The caller owns the result, which is not added to any parent.
    return object;
}

TfrxComponent* TfrxXMLSerializer::CreateFromText(TfrxComponent* owner, std::string_view text,
                                                 bool keepUnresolved) {
    Owner = owner;
    text = TrimBlanks(text);
    if (text.empty())
        return nullptr;
    size_t blank = text.find(' ');
    std::string_view className = text.substr(0, blank);
    std::string_view attributes =
        blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const RegisteredClass* cls = FindComponentClass(className);
    if (!cls)
        throw Exception(Format("Class %s not found", {className}));
    // Unlike CreateFromTextOwned, this needs an owner, because the new object is adopted by it and
    // returned as a plain pointer.
    if (!owner)
        throw Exception("CreateFromText needs an owner; use CreateFromTextOwned");
    TfrxComponent* object = owner->Adopt(cls->Create());
    object->BeingLoaded = true;
    ApplyAttributes(attributes, *object);
    if (keepUnresolved)
        Fixups.clear();
    else
        ResolveReferences();
    object->BeingLoaded = false;
    if (!ObjectCast<TfrxReport>(object))
        object->Loaded();
    return object;
}

AnsiString TfrxXMLSerializer::TextOf(const TfrxComponent& obj) {
    // Produces the class name followed by the attribute text, which is the form CreateFromText
    // reads back.
    return obj.ClassName() + AttributesOf(&obj, "", nullptr);
}

void TfrxXMLSerializer::WriteElement(const TfrxComponent& obj) {
    // Writes the object as one self-closing element; without a stream nothing is written.
    if (stream_)
        stream_->WriteText(AnsiString("<").append(TextOf(obj)).append("/>"));
}

void TfrxXMLSerializer::ApplyAttributesResolved(TPersistent& obj, std::string_view text) {
    ApplyAttributes(text, obj);
    // Resolving here also binds any references that earlier ApplyAttributes calls left queued.
    ResolveReferences();
}

} // namespace kanvo
