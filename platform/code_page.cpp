/*
 * Converts text between code-page bytes, UTF-16 and UTF-8, and maps letter case, for the code
 * pages listed in kCodePages. Single-byte pages use tables built once per code page through iconv
 * and shared by every thread. Other multi-byte pages go through an iconv converter cached per
 * thread with UTF-16LE as the pivot, while UTF-8 (65001) has its own codec. Invalid or unmapped
 * input does not stop a conversion: it becomes U+FFFD toward UTF-16 or UTF-8 and '?' toward a
 * single-byte code page or through iconv.
 */
#include "platform/code_page.h"

#include "platform/exception.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kanvo {
namespace {

// Relaxed order is enough: only the number itself is shared, and no other data is published with
// it.
std::atomic<int> gProcessCodePage{kDefaultCodePage};

struct CodePageName {
    int codePage;
    const char* iconvName;
    bool singleByte;
};

// singleByte chooses between the table path and the iconv path below; a number outside this list
// raises Exception through RequireCodePage.
constexpr CodePageName kCodePages[] = {
    {874, "CP874", true},    {1250, "CP1250", true}, {1251, "CP1251", true},
    {1252, "CP1252", true},  {1253, "CP1253", true}, {1254, "CP1254", true},
    {1255, "CP1255", true},  {1256, "CP1256", true}, {1257, "CP1257", true},
    {1258, "CP1258", true},  {932, "CP932", false},  {936, "CP936", false},
    {949, "CP949", false},   {950, "CP950", false},  {1361, "CP1361", false},
    {65001, "UTF-8", false},
};

const CodePageName* FindCodePage(int codePage) {
    for (const auto& entry : kCodePages)
        if (entry.codePage == codePage)
            return &entry;
    return nullptr;
}

const CodePageName& RequireCodePage(int codePage) {
    const CodePageName* entry = FindCodePage(codePage);
    if (!entry)
        throw Exception(Format("Unsupported code page %d", {codePage}));
    return *entry;
}

// One converter, opened on first use; iconv_t is not thread-safe, so each
// thread keeps its own.
class Converter {
public:
    // iconv_open reports failure as (iconv_t)-1, not null.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw Exception(Format("Cannot convert from %s to %s", {from, to}));
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; at an invalid or unconvertible input sequence of
    // `inStep` bytes, writes `replacement` and goes on.
    std::string Run(std::string_view in, size_t inStep, std::string_view replacement) {
        // Resets shift state left over from an earlier call on this cached converter.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        // A first guess that E2BIG doubles; pointers are rebuilt from `used` on each pass because
        // a resize may move the buffer.
        out.resize(in.size() * 2 + 16);
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        size_t used = 0;
        while (inLeft > 0) {
            char* outPtr = out.data() + used;
            size_t outLeft = out.size() - used;
            size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            used = out.size() - outLeft;
            // Any return other than -1 means all remaining input was converted.
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (truncated input): replace and skip.
            size_t skip = std::min(inStep, inLeft);
            // For UTF-16LE input the high byte of the bad unit is inPtr[1]; a high surrogate makes
            // the pair skip as one, so bytes 3D D8 00 DE yield one replacement, not two.
            if (inStep == 2 && inLeft >= 4) {
                auto hi = static_cast<unsigned char>(inPtr[1]);
                if (hi >= 0xD8 && hi <= 0xDB)
                    skip = 4; // a surrogate pair is one character
            }
            inPtr += skip;
            inLeft -= skip;
            // Makes room before copying, since the last iconv call may have filled the buffer.
            if (out.size() - used < replacement.size() + 16)
                out.resize(out.size() * 2 + replacement.size());
            if (!replacement.empty()) {
                std::memcpy(out.data() + used, replacement.data(), replacement.size());
                used += replacement.size();
            }
        }
        // Flush any shift state.
        for (;;) {
            char* outPtr = out.data() + used;
            size_t outLeft = out.size() - used;
            // Null input asks iconv for the sequence that returns a stateful encoding to its
            // initial state; E2BIG grows the buffer and retries.
            size_t rc = iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
            used = out.size() - outLeft;
            if (rc != static_cast<size_t>(-1) || errno != E2BIG)
                break;
            out.resize(out.size() * 2);
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t cd_;
};

// Keyed by code page and direction; the converter is opened on first request and raises Exception
// for an unsupported code page.
Converter& ThreadConverter(int codePage, bool toWide) {
    thread_local std::map<std::pair<int, bool>, std::unique_ptr<Converter>> cache;
    auto& slot = cache[{codePage, toWide}];
    if (!slot) {
        const char* name = RequireCodePage(codePage).iconvName;
        slot = toWide ? std::make_unique<Converter>("UTF-16LE", name)
                      : std::make_unique<Converter>(name, "UTF-16LE");
    }
    return *slot;
}

// Low byte first, matching the UTF-16LE name given to iconv.
std::string WideBytes(std::u16string_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

// An odd trailing byte is dropped.
WideString FromWideBytes(std::string_view bytes) {
    WideString text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return text;
}

// Tries both common spellings of the UTF-8 C locale once; if neither exists it returns null and
// case mapping leaves non-ASCII characters unchanged.
locale_t Utf8Locale() {
    static locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C.utf8", nullptr);
        return l;
    }();
    return locale;
}

// ASCII maps without the locale. A surrogate half, or a result above 0xFFFF that cannot fit one
// unit, keeps the input.
char16_t UnicodeUpper(char16_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    if (locale_t l = Utf8Locale()) {
        wint_t u = towupper_l(c, l);
        return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
    }
    return c;
}

char16_t UnicodeLower(char16_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    if (locale_t l = Utf8Locale()) {
        wint_t u = towlower_l(c, l);
        return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
    }
    return c;
}

// The tables of one single-byte code page: byte -> UTF-16, UTF-16 -> byte,
// and the two case tables.
struct SingleByteTables {
    std::array<char16_t, 256> toWide{};
    // Indexed by any UTF-16 unit; -1 marks a unit the code page has no byte for.
    std::vector<int16_t> fromWide = std::vector<int16_t>(65536, -1);
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};

    explicit SingleByteTables(int codePage) {
        Converter conv("UTF-16LE", RequireCodePage(codePage).iconvName);
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            // Each byte is converted alone with an empty replacement, so an undefined byte gives
            // empty output instead of a substitute.
            std::string out = conv.Run(std::string_view(&byte, 1), 1, std::string_view());
            // A byte the code page leaves undefined maps to the C1 control of the
            // same value, as Windows does; so every byte survives a round trip.
            char16_t w = out.size() == 2 ? FromWideBytes(out)[0] : static_cast<char16_t>(b);
            toWide[b] = w;
        }
        // Running downward lets the lowest byte win when two bytes map to the same unit.
        for (int b = 255; b >= 0; --b)
            fromWide[toWide[b]] = static_cast<int16_t>(b);
        // Case goes byte to Unicode to byte: 'a' at 0x61 becomes U+0041, then byte 0x41. If the
        // partner letter has no byte in this code page, the byte maps to itself.
        for (int b = 0; b < 256; ++b) {
            upper[b] = lower[b] = static_cast<unsigned char>(b);
            if (int16_t up = fromWide[UnicodeUpper(toWide[b])]; up >= 0)
                upper[b] = static_cast<unsigned char>(up);
            if (int16_t low = fromWide[UnicodeLower(toWide[b])]; low >= 0)
                lower[b] = static_cast<unsigned char>(low);
        }
    }
};

// The fast path skips the mutex. The cached pointer stays valid because entries are never removed,
// and a table is built under the lock, so other threads wait until it is complete.
const SingleByteTables& TablesFor(int codePage) {
    // Tables live until the process ends; each thread remembers the last one
    // it asked for (case mapping asks for every text it compares).
    thread_local int lastCodePage = -1;
    thread_local const SingleByteTables* last = nullptr;
    if (codePage == lastCodePage && last)
        return *last;
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<SingleByteTables>> tables;
    std::lock_guard lock(mutex);
    auto& slot = tables[codePage];
    if (!slot)
        slot = std::make_unique<SingleByteTables>(codePage);
    lastCodePage = codePage;
    last = slot.get();
    return *slot;
}

// One code point as 1 to 4 bytes; U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Single-byte pages map every byte through the tables; for the others RequireCodePage still
// rejects unknown numbers before the ASCII-only loop.
AnsiString MapCase(std::string_view text, int codePage, bool upper) {
    AnsiString result(text);
    if (IsSingleByteCodePage(codePage)) {
        const auto& tables = TablesFor(codePage);
        const auto& map = upper ? tables.upper : tables.lower;
        for (char& c : result)
            c = static_cast<char>(map[static_cast<unsigned char>(c)]);
        return result;
    }
    RequireCodePage(codePage);
    // Multi-byte: ASCII letters only, and never a trail byte of a double-byte
    // character, so only bytes below 0x80 outside lead/trail pairs change.
    for (size_t i = 0; i < result.size(); ++i) {
        auto c = static_cast<unsigned char>(result[i]);
        // Outside UTF-8 a byte of 0x80 or above is taken as a lead and the next byte is left
        // alone, so a trail byte 0x61 is not turned into 0x41. In UTF-8 every byte of a multi-byte
        // sequence is at least 0x80, so nothing is skipped.
        if (c >= 0x80 && codePage != 65001) {
            ++i; // skip the trail byte
            continue;
        }
        if (upper && c >= 'a' && c <= 'z')
            result[i] = static_cast<char>(c - 32);
        else if (!upper && c >= 'A' && c <= 'Z')
            result[i] = static_cast<char>(c + 32);
    }
    return result;
}

} // namespace

int ProcessCodePage() {
    return gProcessCodePage.load(std::memory_order_relaxed);
}

// Validates first, so an unsupported number is never stored.
void SetProcessCodePage(int codePage) {
    RequireCodePage(codePage);
    gProcessCodePage.store(codePage, std::memory_order_relaxed);
}

bool IsSupportedCodePage(int codePage) {
    return FindCodePage(codePage) != nullptr;
}

bool IsSingleByteCodePage(int codePage) {
    const CodePageName* entry = FindCodePage(codePage);
    return entry && entry->singleByte;
}

// Empty name for an unsupported code page.
const char* IconvName(int codePage) {
    const CodePageName* entry = FindCodePage(codePage);
    return entry ? entry->iconvName : "";
}

WideString AnsiToWide(std::string_view text, int codePage) {
    if (IsSingleByteCodePage(codePage)) {
        const auto& tables = TablesFor(codePage);
        WideString result(text.size(), u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            result[i] = tables.toWide[static_cast<unsigned char>(text[i])];
        return result;
    }
    if (codePage == 65001)
        return Utf8ToWide(text);
    // The replacement bytes FD FF read back through FromWideBytes as the single unit U+FFFD.
    return FromWideBytes(ThreadConverter(codePage, true).Run(text, 1, "\xFD\xFF"));
}

AnsiString WideToAnsi(std::u16string_view text, int codePage) {
    if (IsSingleByteCodePage(codePage)) {
        const auto& tables = TablesFor(codePage);
        AnsiString result;
        result.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            // A unit with no byte becomes '?'; a whole surrogate pair gives a single '?'.
            if (int16_t b = tables.fromWide[c]; b >= 0) {
                result += static_cast<char>(b);
                continue;
            }
            result += '?';
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF)
                ++i; // one '?' for the whole surrogate pair
        }
        return result;
    }
    if (codePage == 65001)
        return WideToUtf8(text);
    // Step 2 is one UTF-16 unit; Run widens it to four bytes for a surrogate pair.
    return ThreadConverter(codePage, false).Run(WideBytes(text), 2, "?");
}

// Leads C0, C1 and F5 and above are rejected, as are overlong 3- and 4-byte forms, encoded
// surrogates and values above U+10FFFF. An invalid sequence yields one U+FFFD and advances a
// single byte, so E2 41 decodes to U+FFFD then 'A'. F0 9F 98 80 decodes to 0x1F600, stored as D83D
// DE00.
WideString Utf8ToWide(std::string_view text) {
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    auto byteAt = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        unsigned char c = byteAt(i);
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        bool valid = i + len <= text.size();
        for (size_t k = 1; valid && k < len; ++k) {
            unsigned char t = byteAt(i + k);
            if ((t & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (t & 0x3F);
        }
        if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A valid pair is combined into one code point; a lone surrogate of either kind becomes
        // U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// UTF-8 passes through as is, and so does pure ASCII in a single-byte page, since those bytes mean
// the same in UTF-8; only other text takes the trip through UTF-16.
std::string AnsiToUtf8(std::string_view text, int codePage) {
    if (codePage == 65001)
        return std::string(text);
    // ASCII is the same in every single-byte code page and in UTF-8 (font
    // names, field names: most texts converted on hot paths).
    if (IsSingleByteCodePage(codePage) &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(text);
    return WideToUtf8(AnsiToWide(text, codePage));
}

AnsiString Utf8ToAnsi(std::string_view text, int codePage) {
    if (codePage == 65001)
        return AnsiString(text);
    return WideToAnsi(Utf8ToWide(text), codePage);
}

AnsiString AnsiUpperCase(std::string_view text, int codePage) {
    return MapCase(text, codePage, true);
}

AnsiString AnsiLowerCase(std::string_view text, int codePage) {
    return MapCase(text, codePage, false);
}

WideString WideUpperCase(std::u16string_view text) {
    WideString out(text);
    for (auto& c : out)
        c = UnicodeUpper(c);
    return out;
}

WideString WideLowerCase(std::u16string_view text) {
    WideString out(text);
    for (auto& c : out)
        c = UnicodeLower(c);
    return out;
}

// Upper-cases both through AnsiUpperCase and compares bytes, which std::string orders as unsigned,
// so bytes above 0x7F sort after ASCII; the result is -1, 0 or 1.
int AnsiCompareText(std::string_view a, std::string_view b) {
    AnsiString ua = AnsiUpperCase(a);
    AnsiString ub = AnsiUpperCase(b);
    return ua.compare(ub) < 0 ? -1 : (ua == ub ? 0 : 1);
}

// Reads the process code page on every call. In a single-byte page lengths must match, the equal
// prefix is skipped, and only the rest goes through the upper table: "Name" against "NAME" stops
// at index 1 and compares "ame" with "AME" upper-cased. Multi-byte pages fall back to
// AnsiCompareText.
bool AnsiSameText(std::string_view a, std::string_view b) {
    const int codePage = ProcessCodePage();
    if (IsSingleByteCodePage(codePage)) {
        // One byte maps to one byte: compare in place, without copies.
        if (a.size() != b.size())
            return false;
        // Names are mostly spelled alike: equal bytes skip the table.
        size_t i = 0;
        while (i < a.size() && a[i] == b[i])
            ++i;
        if (i == a.size())
            return true;
        const auto& upper = TablesFor(codePage).upper;
        for (; i < a.size(); ++i)
            if (upper[static_cast<unsigned char>(a[i])] != upper[static_cast<unsigned char>(b[i])])
                return false;
        return true;
    }
    return AnsiCompareText(a, b) == 0;
}

// Folds only ASCII letters; every other byte must match exactly, whatever the process code page.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace kanvo
