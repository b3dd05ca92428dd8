// A subset of a TrueType font for embedding: only the glyphs a document uses
// keep their outlines. Glyph numbers stay as they are (so a glyph's number is
// its CID with an identity map); the other glyphs become empty.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kanvo {

// The font at `faceIndex` of `file` (a font file or a collection) with the
// tables a PDF reader needs (head, hhea, maxp, hmtx, loca, glyf and the
// hinting tables), glyf and loca rewritten to hold `glyphs`, glyph 0 and
// every component of a composite glyph in it; hmtx keeps only their
// advances. Raises Exception for a file without TrueType outlines or with
// offsets outside it.
std::string SubsetTrueType(const std::vector<uint8_t>& file, int faceIndex,
                           const std::set<unsigned>& glyphs);

} // namespace kanvo
