// The rich text document: UTF-16 text with a character format per character
// and a paragraph format per paragraph mark, read from and written to RTF.
//
// The text always ends with the closing paragraph mark u'\r'; every paragraph
// ends with its mark and its format belongs to that mark (deleting a mark
// merges the paragraph into the next one, which keeps the next one's format).
// A line break inside a paragraph is u'\v', a tab u'\t'. Lengths are in twips
// (1/1440 inch), font sizes in half points.
#pragma once

#include "platform/text_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kanvo {

constexpr int32_t kRichAutoColor = -1;
// The character that stands for a picture in the text.
constexpr char16_t kRichPictureChar = u'\uFFFC';

class Bitmap;

// A picture inside the text: a PNG or JPEG file and the size it is shown at.
struct RichPicture {
    std::string Bytes;
    bool Png = true;           // else JPEG
    int Width = 0, Height = 0; // twips
    // The decoded picture, made on first use (nullptr when it cannot be read).
    const Bitmap* Decoded() const;

private:
    mutable std::shared_ptr<Bitmap> decoded_;
    mutable bool tried_ = false;
};

struct RichCharFormat {
    WideString FontName = u"Arial";
    int Charset = 1;     // Windows character set of the font (1: document default)
    int HalfPoints = 20; // size
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    int32_t Color = kRichAutoColor;     // 0x00BBGGRR or automatic (black)
    int32_t Highlight = kRichAutoColor; // background of the text, or none
    int Vertical = 0;                   // 0 normal, 1 superscript, -1 subscript
    // Set on the picture character only.
    std::shared_ptr<const RichPicture> Picture;
    // Pictures compare by their bytes and size.
    bool operator==(const RichCharFormat& other) const;
};

// Distributed: justified on the last line too (a paragraph that a page
// break cuts and that goes on in the next part).
enum class RichAlign { Left, Right, Center, Justify, Distributed };

struct RichParaFormat {
    RichAlign Align = RichAlign::Left;
    int FirstIndent = 0; // first line, relative to LeftIndent
    int LeftIndent = 0, RightIndent = 0;
    int SpaceBefore = 0, SpaceAfter = 0;
    int LineSpacing = 0; // 0 single; > 0 at least; < 0 exactly; with LineMultiple in 240ths
    bool LineMultiple = false;
    std::vector<int> Tabs; // tab stops from the left indent
    bool operator==(const RichParaFormat&) const = default;
};

class RichDocument {
public:
    RichDocument(); // empty: only the closing mark, default formats

    // Reads RTF; text that does not start with an RTF header is read as
    // plain text (CR LF, CR or LF end paragraphs) in `base`.
    static RichDocument FromRtf(std::string_view rtf);
    static RichDocument FromPlainText(std::u16string_view text,
                                      const RichCharFormat& base = RichCharFormat());
    static bool IsRtf(std::string_view bytes);

    // The whole document, or the range [start, start + length), as RTF.
    std::string ToRtf() const;
    std::string RangeToRtf(size_t start, size_t length) const;
    // The range as a document of its own (closing mark added with the format
    // of the paragraph the range ends in).
    RichDocument Extract(size_t start, size_t length) const;

    // The text with every paragraph mark and line break as CR LF, without the
    // closing mark.
    WideString PlainText() const;
    // Characters without the closing mark.
    size_t TextLength() const { return text_.size() - 1; }
    // Everything, the closing mark included.
    const WideString& Text() const { return text_; }

    const RichCharFormat& CharFormatAt(size_t i) const { return charFormats_[chars_[i]]; }
    // The format of the paragraph that holds character i.
    const RichParaFormat& ParaFormatAt(size_t i) const;
    void SetParaFormatAt(size_t i, const RichParaFormat& format);
    // First character of the paragraph that holds character i.
    size_t ParagraphStart(size_t i) const;

    // Replaces [start, start + length) by `text` (CR LF, CR or LF make
    // paragraphs, which take the format of the paragraph at start); the new
    // characters take the character format at start. The closing mark is
    // never removed.
    void Replace(size_t start, size_t length, std::u16string_view text);
    bool operator==(const RichDocument& other) const;

private:
    friend class RtfReader;
    uint32_t CharIndex(const RichCharFormat& f);
    uint32_t ParaIndex(const RichParaFormat& f);

    WideString text_;
    std::vector<uint32_t> chars_; // per character: index into charFormats_
    std::vector<uint32_t> paras_; // per character: index into paraFormats_ (used at marks)
    std::vector<RichCharFormat> charFormats_;
    std::vector<RichParaFormat> paraFormats_;
};

// The code page that \'hh bytes of a font with this character set are read
// in; `documentCodePage` serves the default set and sets without a table of
// their own fall back to 1252.
int RichCharsetCodePage(int charset, int documentCodePage);

} // namespace kanvo
