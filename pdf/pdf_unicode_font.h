// Fonts for any character: a composite font (Type0, Identity-H) over one
// TrueType face whose character codes are the face's glyph numbers, with a
// /ToUnicode map so that text extracts as written, /W widths and a subset
// of the face embedded (only the glyphs the document uses).
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kanvo {

class FontFace;
class TfrxPDFFile;

class PdfUnicodeFont {
public:
    PdfUnicodeFont(const FontFace& face, int number)
        : face_(face), number_(number), resource_("/U" + std::to_string(number)) {}
    const FontFace& Face() const { return face_; }
    // The resource name, "/U" and the font's number.
    const std::string& ResourceName() const { return resource_; }
    // The glyph of a character, recorded as used (0 when the face lacks it).
    // Each character asks the face once.
    unsigned Use(char32_t ch);
    // The glyph's advance in 1/1000 em.
    int Width(unsigned glyph);
    // Objects SaveToStream writes: Type0, CIDFont, descriptor, font file,
    // ToUnicode map.
    static constexpr int kObjectCount = 5;
    void SaveToStream(std::ostream& s, TfrxPDFFile& file, int firstObject);
    // The six-letter subset tag of the glyphs used ("ABCDEF").
    std::string SubsetTag() const;
    int FirstObject = 0;

private:
    const FontFace& face_;
    int number_;
    unsigned Lookup(char32_t ch);
    std::string resource_;
    std::map<unsigned, char32_t> text_; // glyph -> the first character shown with it
    std::map<unsigned, int> widths_;
    // Glyphs of the characters seen: below kLowCharacters by the character
    // (glyph + 1, 0 while unknown), the others in the map.
    static constexpr char32_t kLowCharacters = 0x800;
    std::vector<uint32_t> lowGlyphs_;
    std::unordered_map<char32_t, unsigned> glyphs_;
};

// The glyph numbers of a text as the hexadecimal string of a show operator.
std::string GlyphHex(unsigned glyph);
// GlyphHex's four digits appended to `out`.
void AppendGlyphHex(std::string& out, unsigned glyph);

} // namespace kanvo
