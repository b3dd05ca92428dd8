/*
 * Writes one TrueType face as a PDF composite font whose character codes are glyph numbers. Use
 * maps characters to glyphs, asking the face once per character and keeping in text_ the first
 * character seen for each glyph. Width caches advances. SaveToStream writes five objects numbered
 * in a row from firstObject: the Type0 font, its CIDFont with the /W widths, the descriptor, the
 * subset font file and the ToUnicode CMap. Glyphs used after SaveToStream are not in what it
 * wrote.
 */
#include "pdf/pdf_unicode_font.h"

#include "pdf/pdf_file.h"
#include "pdf/truetype_subset.h"
#include "platform/graphics/font_service.h"

namespace kanvo {
namespace {

const char kHex[] = "0123456789ABCDEF";

// Four capital hex digits, the lowest written last; bits above 16 are dropped, so 0x12345 gives
// 2345.
std::string Hex16(uint32_t v) {
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v >>= 4)
        s[static_cast<size_t>(i)] = kHex[v & 15];
    return s;
}

// Characters above U+FFFF become a surrogate pair: U+1F600 gives v = 0xF600, then 0xD800 + 0x3D =
// D83D and 0xDC00 + 0x200 = DE00.
std::string Utf16Hex(char32_t ch) {
    if (ch < 0x10000)
        return Hex16(static_cast<uint32_t>(ch));
    const uint32_t v = static_cast<uint32_t>(ch) - 0x10000;
    return Hex16(0xD800 + (v >> 10)) + Hex16(0xDC00 + (v & 0x3FF));
}

std::string Ref(int object) {
    return std::to_string(object) + " 0 R";
}

} // namespace

std::string GlyphHex(unsigned glyph) {
    return Hex16(glyph & 0xFFFF);
}

void AppendGlyphHex(std::string& out, unsigned glyph) {
    const char digits[4] = {kHex[(glyph >> 12) & 15], kHex[(glyph >> 8) & 15],
                            kHex[(glyph >> 4) & 15], kHex[glyph & 15]};
    out.append(digits, 4);
}

// try_emplace keeps an existing entry, so when two characters share a glyph the first one seen is
// the text the ToUnicode map gives back.
unsigned PdfUnicodeFont::Lookup(char32_t ch) {
    const unsigned glyph = FontService::Instance().GlyphIndex(face_, ch);
    text_.try_emplace(glyph, ch);
    return glyph;
}

// Characters below kLowCharacters use a flat table allocated on first use, and the rest use the
// hash map; either way Lookup runs once per character.
unsigned PdfUnicodeFont::Use(char32_t ch) {
    if (ch < kLowCharacters) {
        if (lowGlyphs_.empty())
            lowGlyphs_.assign(kLowCharacters, 0);
        // Slots hold glyph + 1, so 0 means not yet looked up even for glyph 0: glyph 36 is stored
        // as 37 and returned as 36.
        uint32_t& slot = lowGlyphs_[ch];
        if (slot == 0)
            slot = Lookup(ch) + 1;
        return slot - 1;
    }
    auto [it, added] = glyphs_.try_emplace(ch, 0);
    if (added)
        it->second = Lookup(ch);
    return it->second;
}

int PdfUnicodeFont::Width(unsigned glyph) {
    auto it = widths_.find(glyph);
    if (it == widths_.end())
        it = widths_.emplace(glyph, FontService::Instance().GlyphAdvance(face_, glyph)).first;
    return it->second;
}

std::string PdfUnicodeFont::SubsetTag() const {
    // FNV-1a over the glyph numbers, spelled in six capital letters.
    uint64_t h = 1469598103934665603ull;
    for (const auto& [glyph, ch] : text_) {
        h ^= glyph;
        h *= 1099511628211ull;
    }
    // Mixing in the font number gives two fonts that use the same glyphs different tags.
    h ^= static_cast<uint64_t>(number_);
    h *= 1099511628211ull;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26)
        tag += static_cast<char>('A' + h % 26);
    return tag;
}

void PdfUnicodeFont::SaveToStream(std::ostream& s, TfrxPDFFile& file, int firstObject) {
    FirstObject = firstObject;
    auto& service = FontService::Instance();
    const PdfFontMetrics m = service.PdfMetrics(face_, 1252);
    std::string name;
    // Spaces, control and non-ASCII bytes and PDF delimiters are dropped so the name is a valid
    // PDF name; if nothing is left, the name is Font.
    for (char c : m.postScriptName.empty() ? m.familyName : m.postScriptName)
        if (c > ' ' && c < 127 && c != '/' && c != '(' && c != ')' && c != '[' && c != ']' &&
            c != '<' && c != '>' && c != '{' && c != '}' && c != '%' && c != '#')
            name += c;
    if (name.empty())
        name = "Font";
    name = SubsetTag() + "+" + name;
    const int type0 = firstObject, cid = firstObject + 1, descriptor = firstObject + 2,
              fontFile = firstObject + 3, toUnicode = firstObject + 4;

    auto object = [&](int n, const std::string& body) {
        file.AddXRefEntry(s, n);
        s << n << " 0 obj\r\n" << body << "\r\nendobj\r\n";
    };
    auto stream = [&](int n, const std::string& raw, const std::string& extra) {
        // Compression comes before encryption, and /Length counts the final bytes.
        std::string data = file.Compressed ? Deflate(raw, 9) : raw;
        if (file.Protection)
            data = file.CryptString(data, n);
        std::string dict = "<< /Length " + std::to_string(data.size()) + extra;
        if (file.Compressed)
            dict += " /Filter /FlateDecode";
        file.AddXRefEntry(s, n);
        s << n << " 0 obj\r\n" << dict << " >>\r\nstream\r\n";
        s.write(data.data(), static_cast<std::streamsize>(data.size()));
        s << "\r\nendstream\r\nendobj\r\n";
    };

    object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                      " /Encoding /Identity-H /DescendantFonts [" + Ref(cid) + "] /ToUnicode " +
                      Ref(toUnicode) + " >>");
    // One glyph [width] entry per used glyph in ascending order, with a line break after every
    // eighth entry.
    std::string w = "[";
    int line = 0;
    for (const auto& [glyph, ch] : text_) {
        w += std::to_string(glyph) + " [" + std::to_string(Width(glyph)) + "]";
        w += ++line % 8 == 0 ? "\r\n" : " ";
    }
    w += "]";
    object(cid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                    "/FontDescriptor " +
                    Ref(descriptor) + " /DW 1000 /W " + w + " /CIDToGIDMap /Identity >>");
    // In the descriptor flags, 32 is Nonsymbolic and 64 Italic; any nonzero italic angle sets
    // Italic.
    const int flags = 32 + (m.italicAngle != 0 ? 64 : 0);
    // StemV is estimated from the weight: 400 gives 50 + (400/65)^2 = 87.87, written as 87.
    // CapHeight falls back to the ascent when it is 0.
    object(descriptor,
           "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
               " /FontBBox [" + std::to_string(m.bboxLeft) + " " + std::to_string(m.bboxBottom) +
               " " + std::to_string(m.bboxRight) + " " + std::to_string(m.bboxTop) +
               "] /ItalicAngle " + FormatNumber(m.italicAngle) + " /Ascent " +
               std::to_string(m.ascent) + " /Descent " + std::to_string(m.descent) +
               " /CapHeight " + std::to_string(m.capHeight ? m.capHeight : m.ascent) + " /StemV " +
               std::to_string(static_cast<int>(50 + (m.weight / 65.0) * (m.weight / 65.0))) +
               " /FontFile2 " + Ref(fontFile) + " >>");
    std::set<unsigned> glyphs;
    for (const auto& [glyph, ch] : text_)
        glyphs.insert(glyph);
    const std::string subset =
        SubsetTrueType(service.RawFontData(face_), service.FaceIndexInFile(face_), glyphs);
    // /Length1 is the subset's size before compression.
    stream(fontFile, subset, " /Length1 " + std::to_string(subset.size()));

    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Glyph 0 gets no ToUnicode entry.
    std::vector<std::pair<unsigned, char32_t>> pairs;
    for (const auto& entry : text_)
        if (entry.first != 0)
            pairs.push_back(entry);
    // Blocks hold at most 100 entries, the limit for a beginbfchar section: 250 pairs give blocks
    // of 100, 100 and 50.
    for (size_t i = 0; i < pairs.size(); i += 100) {
        const size_t n = std::min<size_t>(100, pairs.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k)
            cmap += "<" + Hex16(pairs[k].first) + "> <" + Utf16Hex(pairs[k].second) + ">\n";
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    stream(toUnicode, cmap, "");
}

} // namespace kanvo
