// Laying a rich document out into a rectangle in twips. Characters are
// measured with the font service at one pixel per twip (an em of
// 10 × half points), so measuring and drawing share every position at any
// output resolution.
//
// Lines break after blanks (and after a hyphen); a word longer than the line
// breaks between characters. Justified paragraphs stretch their blanks on
// every line but the last one of the paragraph (and a line ended by a line
// break). Each paragraph's first line starts at LeftIndent + FirstIndent.
#pragma once

#include "report/rich/rich_document.h"

#include <climits>
#include <cstddef>
#include <vector>

namespace kanvo {

struct RichLine {
    size_t Start = 0, End = 0; // characters [Start, End), the line's break included
    int Top = 0;               // twips from the rectangle's top
    int Height = 0;
    int Baseline = 0;       // from Top
    std::vector<int> X;     // left edge of every character of the line
    std::vector<int> Width; // its advance (blanks of a justified line stretched)
};

struct RichLayout {
    std::vector<RichLine> Lines;
    // First character that did not fit; TextLength() when everything did.
    size_t Next = 0;
    // Bottom of the last line placed (0 when none).
    int UsedBottom = 0;
};

// Lays out from character `from` into `width` × `height` twips; lines that
// do not fit completely are not placed.
RichLayout LayoutRichDocument(const RichDocument& doc, int width, int height = INT_MAX,
                              size_t from = 0);

// One piece of text to draw: characters of one format on one line, a word
// with its trailing blanks at most.
struct RichPiece {
    WideString Text;
    std::vector<int> X; // left edge of every character, twips from the rectangle's left
    int Right = 0;      // right edge of the last character
    int Baseline = 0;   // twips from the rectangle's top
    int LineTop = 0, LineBottom = 0;
    const RichCharFormat* Format = nullptr;
};

std::vector<RichPiece> RichPieces(const RichDocument& doc, const RichLayout& layout);

// The em in twips of a format (super- and subscripts smaller) and the
// baseline shift (positive = up).
int RichEmTwips(const RichCharFormat& f);
int RichBaselineShift(const RichCharFormat& f);
// The font a format is drawn in (style bits, size rounded to whole points).
struct FontSpec;
FontSpec RichFontSpec(const RichCharFormat& f);

} // namespace kanvo
