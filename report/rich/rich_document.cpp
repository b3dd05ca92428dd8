/*
 * Holds rich text as UTF-16 units, each with an index into a table of character formats and one
 * into a table of paragraph formats, and converts it to and from RTF. The text always ends with a
 * closing '\r' mark, and a paragraph's format is the one stored on the mark that ends it.
 * RtfReader walks the RTF bytes with a stack of group states. It routes characters to the text,
 * font table, colour table or picture data, and buffers code-page bytes until a state change
 * forces their conversion. RangeToRtf writes the document back, collecting font and colour tables
 * from the formats in use.
 */
#include "report/rich/rich_document.h"

#include "platform/code_page.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_codecs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace kanvo {

// Maps an RTF font charset number to the code page used to decode its bytes. Charset 1 follows the
// document's code page, and the symbol charset returns 0, meaning each byte is used as the
// character code.
int RichCharsetCodePage(int charset, int documentCodePage) {
    int codePage = 1252;
    switch (charset) {
    case 1:
        codePage = documentCodePage;
        break;
    case 2: // symbol: the bytes are the glyph codes
        return 0;
    case 77:
        codePage = 10000;
        break;
    case 128:
        codePage = 932;
        break;
    case 129:
        codePage = 949;
        break;
    case 130:
        codePage = 1361;
        break;
    case 134:
        codePage = 936;
        break;
    case 136:
        codePage = 950;
        break;
    case 161:
        codePage = 1253;
        break;
    case 162:
        codePage = 1254;
        break;
    case 163:
        codePage = 1258;
        break;
    case 177:
        codePage = 1255;
        break;
    case 178:
        codePage = 1256;
        break;
    case 186:
        codePage = 1257;
        break;
    case 204:
        codePage = 1251;
        break;
    case 222:
        codePage = 874;
        break;
    case 238:
        codePage = 1250;
        break;
    default:
        codePage = 1252;
        break;
    }
    // A code page we have no table for (437, 850, 10000, ...) reads as 1252
    // rather than stopping the report.
    return IsSupportedCodePage(codePage) ? codePage : 1252;
}

// Decodes only on the first call; tried_ keeps a failed decode from being attempted again, and
// callers get null for a picture that cannot be drawn.
const Bitmap* RichPicture::Decoded() const {
    if (!tried_) {
        tried_ = true;
        try {
            decoded_ = DecodeImage(Png ? ImageFormat::Png : ImageFormat::Jpeg, Bytes);
        } catch (const std::exception&) {
            decoded_.reset(); // drawn as an empty box
        }
    }
    return decoded_.get();
}

bool RichCharFormat::operator==(const RichCharFormat& o) const {
    // Pictures match by pointer, or by equal bytes, type and size, so identical pictures read
    // twice share one format entry.
    const bool samePicture =
        Picture == o.Picture ||
        (Picture && o.Picture && Picture->Bytes == o.Picture->Bytes &&
         Picture->Png == o.Picture->Png && Picture->Width == o.Picture->Width &&
         Picture->Height == o.Picture->Height);
    return samePicture && FontName == o.FontName && Charset == o.Charset &&
           HalfPoints == o.HalfPoints && Bold == o.Bold && Italic == o.Italic &&
           Underline == o.Underline && StrikeOut == o.StrikeOut && Color == o.Color &&
           Highlight == o.Highlight && Vertical == o.Vertical;
}

// ------------------------------------------------------------ the document

RichDocument::RichDocument() {
    // A new document is one empty paragraph: just the closing mark, using the default format at
    // index 0 of each table.
    charFormats_.emplace_back();
    paraFormats_.emplace_back();
    text_ = u"\r";
    chars_ = {0};
    paras_ = {0};
}

bool RichDocument::IsRtf(std::string_view bytes) {
    // Only the first five bytes, an opening brace followed by \rtf, are checked.
    return bytes.substr(0, 5) == "{\\rtf";
}

uint32_t RichDocument::CharIndex(const RichCharFormat& f) {
    // Formats are deduplicated by linear search, so an equal format reuses its index and the table
    // grows only with distinct formats.
    for (size_t i = 0; i < charFormats_.size(); ++i)
        if (charFormats_[i] == f)
            return static_cast<uint32_t>(i);
    charFormats_.push_back(f);
    return static_cast<uint32_t>(charFormats_.size() - 1);
}

uint32_t RichDocument::ParaIndex(const RichParaFormat& f) {
    for (size_t i = 0; i < paraFormats_.size(); ++i)
        if (paraFormats_[i] == f)
            return static_cast<uint32_t>(i);
    paraFormats_.push_back(f);
    return static_cast<uint32_t>(paraFormats_.size() - 1);
}

const RichParaFormat& RichDocument::ParaFormatAt(size_t i) const {
    // Indexes past the end are clamped to the closing mark, and the format comes from the next
    // '\r' at or after i. In "ab\rcd\r", i = 1 uses the mark at 2 and i = 4 the mark at 5.
    i = std::min(i, text_.size() - 1);
    const size_t mark = text_.find(u'\r', i);
    return paraFormats_[paras_[mark == WideString::npos ? text_.size() - 1 : mark]];
}

void RichDocument::SetParaFormatAt(size_t i, const RichParaFormat& format) {
    i = std::min(i, text_.size() - 1);
    size_t mark = text_.find(u'\r', i);
    if (mark == WideString::npos)
        mark = text_.size() - 1;
    // Setting the mark's index changes the format of the whole paragraph.
    paras_[mark] = ParaIndex(format);
}

size_t RichDocument::ParagraphStart(size_t i) const {
    i = std::min(i, text_.size() - 1);
    if (i == 0)
        return 0;
    // The start follows the previous mark: in "ab\rcd\r", i = 4 finds the mark at 2 and returns 3.
    const size_t before = text_.rfind(u'\r', i - 1);
    return before == WideString::npos ? 0 : before + 1;
}

void RichDocument::Replace(size_t start, size_t length, std::u16string_view text) {
    // Clamping keeps the closing mark out of the replaced range, so the text always ends with it:
    // start 10 on a 4-unit text becomes 3, with length 0.
    const size_t last = text_.size() - 1; // the closing mark stays
    start = std::min(start, last);
    length = std::min(length, last - start);
    // Inserted units take the character format of the first replaced unit and the paragraph format
    // of the paragraph that holds start.
    const uint32_t format = chars_[start];
    const uint32_t para = paras_[text_.find(u'\r', start)];
    WideString inserted;
    inserted.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // Line ends become single '\r' marks: CR LF gives one mark, and so does a lone LF.
        if (c == u'\n') {
            if (i > 0 && text[i - 1] == u'\r')
                continue;
            c = u'\r';
        }
        inserted += c;
    }
    const auto at = static_cast<std::ptrdiff_t>(start);
    const auto end = static_cast<std::ptrdiff_t>(start + length);
    // The text and both index arrays change over the same ranges, so all three stay the same
    // length.
    text_.replace(start, length, inserted);
    chars_.erase(chars_.begin() + at, chars_.begin() + end);
    paras_.erase(paras_.begin() + at, paras_.begin() + end);
    chars_.insert(chars_.begin() + at, inserted.size(), format);
    paras_.insert(paras_.begin() + at, inserted.size(), para);
}

RichDocument RichDocument::Extract(size_t start, size_t length) const {
    const size_t size = text_.size();
    // Start and length are clamped to the text; unlike Replace, the range may include the closing
    // mark.
    start = std::min(start, size);
    length = std::min(length, size - start);
    RichDocument out;
    // The copy starts with empty tables so it holds only the formats the range uses.
    out.text_.clear();
    out.chars_.clear();
    out.paras_.clear();
    out.charFormats_.clear();
    out.paraFormats_.clear();
    // Formats are mapped once each; a character's paragraph format is that
    // of the next mark.
    std::vector<int64_t> charMap(charFormats_.size(), -1), paraMap(paraFormats_.size(), -1);
    auto mapChar = [&](uint32_t f) {
        if (charMap[f] < 0)
            charMap[f] = out.CharIndex(charFormats_[f]);
        return static_cast<uint32_t>(charMap[f]);
    };
    auto mapPara = [&](uint32_t f) {
        if (paraMap[f] < 0)
            paraMap[f] = out.ParaIndex(paraFormats_[f]);
        return static_cast<uint32_t>(paraMap[f]);
    };
    out.text_ = text_.substr(start, length);
    out.chars_.resize(length);
    out.paras_.resize(length);
    // The scan runs backwards so mark is always the nearest mark at or after the unit; it starts
    // at the first mark from the range's last unit, clamped to the closing mark.
    size_t mark = std::min(text_.find(u'\r', start + (length ? length - 1 : 0)), size - 1);
    for (size_t k = length; k-- > 0;) {
        const size_t i = start + k;
        if (text_[i] == u'\r')
            mark = i;
        out.chars_[k] = mapChar(chars_[i]);
        out.paras_[k] = mapPara(paras_[mark]);
    }
    // A range that does not end on a mark gets one, so the copy keeps the closing-mark rule; the
    // new mark takes both formats of the mark that ends the source paragraph.
    if (out.text_.empty() || out.text_.back() != u'\r') {
        // The closing mark of the paragraph the range ends in.
        const size_t from = length == 0 ? start : start + length - 1;
        const size_t closing = std::min(text_.find(u'\r', from), size - 1);
        out.text_ += u'\r';
        out.chars_.push_back(out.CharIndex(charFormats_[chars_[closing]]));
        out.paras_.push_back(out.ParaIndex(paraFormats_[paras_[closing]]));
    }
    return out;
}

WideString RichDocument::PlainText() const {
    WideString out;
    out.reserve(text_.size() + 16);
    // The closing mark is left out; paragraph marks and line breaks become CR LF.
    for (size_t i = 0; i + 1 < text_.size(); ++i) {
        const char16_t c = text_[i];
        if (c == u'\r' || c == u'\v')
            out += u"\r\n";
        else
            out += c;
    }
    return out;
}

bool RichDocument::operator==(const RichDocument& other) const {
    if (text_ != other.text_)
        return false;
    // Formats are compared by value, not by table index, so documents with differently ordered
    // tables can be equal. Paragraph formats are checked only on marks, where they take effect.
    for (size_t i = 0; i < text_.size(); ++i) {
        if (!(CharFormatAt(i) == other.CharFormatAt(i)))
            return false;
        if (text_[i] == u'\r' && !(ParaFormatAt(i) == other.ParaFormatAt(i)))
            return false;
    }
    return true;
}

RichDocument RichDocument::FromPlainText(std::u16string_view text, const RichCharFormat& base) {
    RichDocument doc;
    // base replaces the default format before the insert, so both the text and the closing mark
    // use it.
    doc.charFormats_[0] = base;
    doc.Replace(0, 0, text);
    return doc;
}

// ------------------------------------------------------------ RTF reader

namespace {

// Destinations whose whole group is skipped: none of their text reaches the document.
bool SkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {"stylesheet",
                                                    "info",
                                                    "header",
                                                    "footer",
                                                    "headerl",
                                                    "headerr",
                                                    "headerf",
                                                    "footerl",
                                                    "footerr",
                                                    "footerf",
                                                    "object",
                                                    "listtable",
                                                    "listoverridetable",
                                                    "revtbl",
                                                    "rsidtbl",
                                                    "generator",
                                                    "xmlnstbl",
                                                    "themedata",
                                                    "datastore",
                                                    "latentstyles",
                                                    "fldinst",
                                                    "footnote",
                                                    "annotation",
                                                    "filetbl",
                                                    "colorschememapping",
                                                    "pgdsctbl",
                                                    "shppict",
                                                    "nonshppict",
                                                    "shp",
                                                    "bkmkstart",
                                                    "bkmkend",
                                                    "txe",
                                                    "xe",
                                                    "tc",
                                                    "objdata",
                                                    "template",
                                                    "userprops",
                                                    "docvar",
                                                    "mmathPr",
                                                    "panose",
                                                    "falt",

                                                    "pntxta",
                                                    "pntxtb",
                                                    "fontemb",
                                                    "fontfile"};
    for (std::string_view s : kSkipped)
        if (word == s)
            return true;
    return false;
}

} // namespace

class RtfReader {
public:
    explicit RtfReader(std::string_view rtf) : rtf_(rtf) {}

    // Parses the whole input in one pass; stack_[0] is a base state below the outer group, with 24
    // half-points as the default size.
    RichDocument Read() {
        // The reader's document starts without its closing mark; the default formats stay at index
        // 0 of each table.
        doc_.text_.clear();
        doc_.chars_.clear();
        doc_.paras_.clear();
        stack_.push_back({});
        stack_.back().chars.HalfPoints = 24;
        size_t i = 0;
        const size_t n = rtf_.size();
        while (i < n) {
            const char c = rtf_[i];
            if (c == '{') {
                // Pending bytes are converted before the state changes, so they keep the formats
                // they were read with.
                Flush();
                // A new group starts as a copy of its parent. Beyond kMaxDepth, groups are only
                // counted, and their formatting changes apply to the deepest stored state.
                if (stack_.size() < kMaxDepth) {
                    stack_.push_back(stack_.back());
                    stack_.back().fresh = true;
                } else {
                    ++tooDeep_; // groups nested deeper share their parent's state
                }
                ++i;
                continue;
            }
            if (c == '}') {
                Flush();
                // Closing one of the counted groups pops nothing.
                if (tooDeep_ > 0) {
                    --tooDeep_;
                    ++i;
                    continue;
                }
                EndGroupText();
                // A size of 2 means the outer group itself is closing; its state gives the closing
                // mark's formats.
                if (stack_.size() == 2) {
                    final_ = stack_.back();
                    haveFinal_ = true;
                }
                // A picture is emitted when its outermost picture group closes, after the pop, so
                // EmitPicture sees the enclosing text state.
                const bool picture = stack_.size() > 2 && stack_.back().dest == Dest::Picture &&
                                     stack_[stack_.size() - 2].dest != Dest::Picture;
                if (stack_.size() > 1)
                    stack_.pop_back();
                if (picture)
                    EmitPicture();
                ++i;
                continue;
            }
            // Raw line ends and NUL bytes in RTF carry no text.
            if (c == '\r' || c == '\n' || c == '\0') {
                ++i;
                continue;
            }
            if (c != '\\') {
                stack_.back().fresh = false;
                if (Take())
                    Char(static_cast<unsigned char>(c));
                ++i;
                continue;
            }
            ++i;
            if (i >= n)
                break;
            const char s = rtf_[i];
            stack_.back().fresh = false;
            // Escaped braces and backslashes are literal characters.
            if (s == '\\' || s == '{' || s == '}') {
                if (Take())
                    Char(static_cast<unsigned char>(s));
                ++i;
                continue;
            }
            if (s == '\'') {
                // A hex escape needs two hex digits; an incomplete one is dropped along with up to
                // two following bytes.
                const bool complete = i + 2 < n + 0 &&
                                      std::isxdigit(static_cast<unsigned char>(rtf_[i + 1])) &&
                                      std::isxdigit(static_cast<unsigned char>(rtf_[i + 2]));
                if (!complete) {
                    i = std::min(n, i + 3);
                    continue;
                }
                // The two digits give one byte, which Byte decodes with the current font's code
                // page; the digits 41, for example, give byte 65.
                const int value = static_cast<int>(
                    std::strtol(std::string(rtf_.substr(i + 1, 2)).c_str(), nullptr, 16));
                i += 3;
                if (Take())
                    Byte(static_cast<unsigned char>(value));
                continue;
            }
            // \* marks the group as an optional destination; its contents are skipped unless a
            // later shppict turns it back into text.
            if (s == '*') {
                stack_.back().dest = Dest::Skip;
                ++i;
                continue;
            }
            // A nonbreaking space gives U+00A0 and a nonbreaking hyphen U+2011; an optional hyphen
            // is dropped.
            if (s == '~' || s == '_' || s == '-') {
                ++i;
                if (s != '-' && Take())
                    Unit(s == '~' ? u'\u00A0' : u'\u2011');
                continue;
            }
            if (s == '\r' || s == '\n') { // "\" before a line end is a paragraph
                ++i;
                if (Take())
                    Mark();
                continue;
            }
            // Any other control symbol is ignored.
            if (!std::isalpha(static_cast<unsigned char>(s))) {
                ++i;
                continue;
            }
            const size_t start = i;
            // A control word has at most 32 letters; any further letters are read as the next
            // word.
            while (i < n && std::isalpha(static_cast<unsigned char>(rtf_[i])) && i - start < 32)
                ++i;
            const std::string_view word = rtf_.substr(start, i - start);
            bool hasParam = false;
            long param = 0;
            if (i < n && (rtf_[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf_[i])))) {
                size_t q = i + (rtf_[i] == '-' ? 1 : 0);
                const size_t digits = q;
                while (q < n && std::isdigit(static_cast<unsigned char>(rtf_[q])))
                    ++q;
                if (q > digits) {
                    hasParam = true;
                    const std::string number(rtf_.substr(i, std::min<size_t>(q - i, 10)));
                    param = std::strtol(number.c_str(), nullptr, 10);
                }
                i = q;
            }
            // One blank after a control word is its delimiter and not text.
            if (i < n && rtf_[i] == ' ')
                ++i;
            if (word == "bin") {
                // Binary data of that many bytes follows.
                const size_t end = param > 0 ? std::min(n, i + static_cast<size_t>(param)) : i;
                if (stack_.back().dest == Dest::Picture)
                    picture_.raw.append(rtf_.substr(i, end - i));
                i = end;
                continue;
            }
            Word(word, hasParam, param);
        }
        Flush();
        // When the outer group never closed, the closing mark takes its formats from the outer
        // group's state, or from the base state when there is none.
        if (!haveFinal_)
            final_ = stack_.size() > 1 ? stack_[1] : stack_.back();
        // The closing mark.
        doc_.text_ += u'\r';
        doc_.chars_.push_back(doc_.CharIndex(Resolve(final_)));
        doc_.paras_.push_back(doc_.ParaIndex(final_.para));
        return std::move(doc_);
    }

private:
    // Where the text of the current group goes.
    enum class Dest { Text, FontTable, ColorTable, Picture, Skip };
    // Data collected from a picture group: hex digits or \bin bytes, the type flags, the goal
    // sizes that become the picture size, and the scale percentages.
    struct PictureData {
        std::string hex, raw;
        bool png = false, jpeg = false;
        long goalW = 0, goalH = 0, picW = 0, picH = 0, scaleX = 100, scaleY = 100;
    };
    struct State {
        Dest dest = Dest::Text;
        bool fresh = true; // nothing read in this group yet
        int uc = 1;
        int font = -1; // -1: the default font
        RichCharFormat chars;
        RichParaFormat para;
    };
    struct Font {
        WideString name;
        int charset = 1;
    };

    // Whether a character of the current group counts: fallbacks after \u
    // and skipped destinations drop it.
    bool Take() {
        if (fallback_ > 0) {
            --fallback_;
            return false;
        }
        return stack_.back().dest != Dest::Skip;
    }

    RichCharFormat Resolve(const State& s) const {
        RichCharFormat f = s.chars;
        // Without an explicit \f, the default font from \deff applies; an unknown font number
        // leaves the format's own name and charset.
        const int number = s.font < 0 ? deff_ : s.font;
        if (auto it = fonts_.find(number); it != fonts_.end()) {
            if (!it->second.name.empty())
                f.FontName = it->second.name;
            f.Charset = it->second.charset;
        }
        return f;
    }

    // Uses the same font lookup as Resolve, but only the charset matters; an unknown font counts
    // as charset 1, the document's code page.
    int CurrentCodePage() const {
        const State& s = stack_.back();
        const int number = s.font < 0 ? deff_ : s.font;
        int charset = 1;
        if (auto it = fonts_.find(number); it != fonts_.end())
            charset = it->second.charset;
        return RichCharsetCodePage(charset, codePage_);
    }

    void Char(unsigned char c) {
        // Non-ASCII bytes go through code page conversion. ASCII is appended directly, after any
        // pending bytes, so the order is kept.
        if (c >= 0x80) {
            Byte(c);
            return;
        }
        Flush();
        Unit(static_cast<char16_t>(c));
    }

    void Byte(unsigned char b) {
        State& s = stack_.back();
        // Font names are decoded byte by byte with the charset of the entry being read.
        if (s.dest == Dest::FontTable) {
            const int cp = RichCharsetCodePage(fonts_[currentFont_].charset, codePage_);
            const WideString c = cp == 0 ? WideString(1, static_cast<char16_t>(b))
                                         : AnsiToWide(std::string(1, static_cast<char>(b)), cp);
            if (!c.empty())
                Unit(c[0]);
            return;
        }
        if (s.dest != Dest::Text)
            return;
        const int cp = CurrentCodePage();
        // A code page change ends the current byte run, so each run is converted with its own code
        // page and the bytes of one run convert together.
        if (cp != bytesCodePage_)
            Flush();
        bytesCodePage_ = cp;
        bytes_ += static_cast<char>(b);
    }

    void Flush() {
        if (bytes_.empty())
            return;
        std::string bytes;
        bytes.swap(bytes_);
        WideString text;
        // Code page 0 is the symbol charset: each byte becomes the unit of the same value.
        if (bytesCodePage_ == 0) {
            for (unsigned char b : bytes)
                text += static_cast<char16_t>(b);
        } else {
            text = AnsiToWide(bytes, bytesCodePage_);
        }
        for (char16_t c : text)
            Unit(c);
    }

    void Unit(char16_t c) {
        State& s = stack_.back();
        switch (s.dest) {
        case Dest::Skip:
            return;
        case Dest::FontTable: {
            // A font name is read up to its ';'; leading blanks are skipped, and later text in the
            // entry is ignored.
            Font& font = fonts_[currentFont_];
            if (nameDone_)
                return;
            if (c == u';')
                nameDone_ = true;
            else if (!(font.name.empty() && c == u' '))
                font.name += c;
            return;
        }
        case Dest::ColorTable:
            // Each ';' closes a colour entry; one with no red, green or blue word is the automatic
            // colour, as the usual empty first entry is. Red 255, green 128 and blue 0 pack to
            // 0x0080FF.
            if (c == u';') {
                colors_.push_back(colorSet_ ? red_ | (green_ << 8) | (blue_ << 16)
                                            : kRichAutoColor);
                red_ = green_ = blue_ = 0;
                colorSet_ = false;
            }
            return;
        case Dest::Picture:
            // Only hex digits count, up to kMaxPictureHex; blanks and line breaks inside the data
            // are ignored.
            if (c < 0x80 && std::isxdigit(static_cast<unsigned char>(c)) &&
                picture_.hex.size() < kMaxPictureHex)
                picture_.hex += static_cast<char>(c);
            return;
        case Dest::Text:
            break;
        }
        // A text unit stores the resolved character format and the paragraph format of the current
        // group; a paragraph ends up with the format on its mark.
        doc_.text_ += c;
        doc_.chars_.push_back(doc_.CharIndex(Resolve(s)));
        doc_.paras_.push_back(doc_.ParaIndex(s.para));
    }

    // The picture group just closed: a PNG or JPEG becomes one picture
    // character of the enclosing text; other formats are left out.
    void EmitPicture() {
        PictureData data;
        std::swap(data, picture_);
        // The data is taken out first so the next picture starts empty; a picture inside a
        // non-text group, or of any other type, is dropped.
        if (stack_.back().dest != Dest::Text || !(data.png || data.jpeg))
            return;
        auto picture = std::make_shared<RichPicture>();
        picture->Png = data.png;
        // \bin bytes take precedence over hex digits; hex is decoded in pairs, and an odd last
        // digit is dropped.
        if (!data.raw.empty()) {
            picture->Bytes = std::move(data.raw);
        } else {
            picture->Bytes.reserve(data.hex.size() / 2);
            for (size_t k = 0; k + 1 < data.hex.size(); k += 2)
                picture->Bytes += static_cast<char>(std::stoi(data.hex.substr(k, 2), nullptr, 16));
        }
        long w = data.goalW, h = data.goalH;
        // Without goal sizes, the size comes from the decoded bitmap at 15 twips per pixel, so 100
        // by 50 pixels give 1500 by 750; a picture that cannot be decoded is then left out.
        if (w <= 0 || h <= 0) {
            const Bitmap* bitmap = picture->Decoded();
            if (!bitmap)
                return;
            w = bitmap->Width() * 15L;
            h = bitmap->Height() * 15L;
        }
        // Scales are percentages, so a width of 1500 with picscalex 50 becomes 750; results are
        // clamped to 1 to 1000000.
        picture->Width = static_cast<int>(std::clamp(w * data.scaleX / 100, 1L, 1000000L));
        picture->Height = static_cast<int>(std::clamp(h * data.scaleY / 100, 1L, 1000000L));
        RichCharFormat format = Resolve(stack_.back());
        format.Picture = std::move(picture);
        // The picture occupies one character, whose format carries the picture.
        doc_.text_ += kRichPictureChar;
        doc_.chars_.push_back(doc_.CharIndex(format));
        doc_.paras_.push_back(doc_.ParaIndex(stack_.back().para));
    }

    void Mark() {
        // Pending bytes go first so the mark follows them.
        Flush();
        Unit(u'\r');
    }

    // Without this, once an entry group closed without its ';', later font-table text outside any
    // entry would still be added to that entry's name.
    void EndGroupText() {
        // A font entry ends with its group even without its ";".
        if (stack_.back().dest == Dest::FontTable && stack_.size() > 1 &&
            stack_[stack_.size() - 2].dest == Dest::FontTable)
            nameDone_ = true;
    }

    // Clamps twip values to ±655340 by default; passing 0 as the lower bound cuts off negative
    // spacing.
    static int32_t Clamp(long v, long lo = -32767 * 20, long hi = 32767 * 20) {
        return static_cast<int32_t>(std::clamp(v, lo, hi));
    }

    int32_t Color(long index) const {
        // Colour index 0, and any index outside the table, give the automatic colour.
        if (index <= 0 || static_cast<size_t>(index) >= colors_.size())
            return kRichAutoColor;
        return colors_[static_cast<size_t>(index)];
    }

    void Word(std::string_view w, bool hasParam, long p) {
        State& s = stack_.back();
        // A toggle with no parameter, or a nonzero one, switches on: \b turns bold on and \b0
        // turns it off.
        const bool on = !hasParam || p != 0;
        // The skip set by \* is undone only for a shppict group whose parent is text.
        if (w == "shppict" && s.dest == Dest::Skip && stack_.size() > 1 &&
            stack_[stack_.size() - 2].dest == Dest::Text) {
            s.dest = Dest::Text; // the picture for readers that know PNG and JPEG
            return;
        }
        if (s.dest == Dest::Skip)
            return;
        // A picture group starts with empty data; pending bytes are converted first.
        if (w == "pict" && s.dest == Dest::Text) {
            Flush();
            s.dest = Dest::Picture;
            picture_ = PictureData();
            return;
        }
        if (s.dest == Dest::Picture) {
            // Picture parameters are clamped to 0..10000000; a scale word of zero is ignored and
            // the scale stays 100.
            const long v = std::clamp(p, 0L, 10000000L);
            if (w == "pngblip")
                picture_.png = true;
            else if (w == "jpegblip")
                picture_.jpeg = true;
            else if (w == "picwgoal")
                picture_.goalW = v;
            else if (w == "pichgoal")
                picture_.goalH = v;
            else if (w == "picw")
                picture_.picW = v;
            else if (w == "pich")
                picture_.picH = v;
            else if (w == "picscalex" && v > 0)
                picture_.scaleX = v;
            else if (w == "picscaley" && v > 0)
                picture_.scaleY = v;
            return;
        }
        if (w == "fonttbl") {
            Flush();
            s.dest = Dest::FontTable;
            return;
        }
        if (w == "colortbl") {
            Flush();
            s.dest = Dest::ColorTable;
            // A new colour table replaces any earlier one.
            colors_.clear();
            return;
        }
        // Reached only after the font and colour table checks; each listed destination is skipped
        // as a whole group.
        if (SkippedDestination(w)) {
            Flush();
            s.dest = Dest::Skip;
            return;
        }
        if (s.dest == Dest::FontTable) {
            // \f opens a new font entry, resetting any earlier entry with the same number, and
            // lets its name be read.
            if (w == "f" && hasParam) {
                currentFont_ = static_cast<int>(p);
                fonts_[currentFont_] = Font();
                nameDone_ = false;
            } else if (w == "fcharset" && hasParam) {
                fonts_[currentFont_].charset = static_cast<int>(p);
            } else if (w == "u" && hasParam) {
                if (fallback_ == 0)
                    Unit(static_cast<char16_t>(p < 0 ? p + 65536 : p));
                fallback_ = s.uc;
            } else if (w == "uc" && hasParam) {
                s.uc = static_cast<int>(std::clamp(p, 0L, 16L));
            }
            return;
        }
        if (s.dest == Dest::ColorTable) {
            // Colour components are clamped to a byte.
            const int v = static_cast<int>(std::clamp(p, 0L, 255L));
            if (w == "red")
                red_ = v, colorSet_ = true;
            else if (w == "green")
                green_ = v, colorSet_ = true;
            else if (w == "blue")
                blue_ = v, colorSet_ = true;
            return;
        }
        // Text destination.
        if (w == "par" || w == "sect" || w == "page" || w == "row" || w == "nestrow") {
            // Each of these words ends a paragraph; a pending fallback can swallow it like any
            // other character.
            if (!Take())
                return;
            Flush();
            // In "a\cell b\cell\row", the last cell's tab is replaced by the mark, giving
            // "a\tb\r".
            if ((w == "row" || w == "nestrow") && !doc_.text_.empty() &&
                doc_.text_.back() == u'\t') {
                // The cell mark of a row's last cell is the row's end.
                doc_.text_.pop_back();
                doc_.chars_.pop_back();
                doc_.paras_.pop_back();
            }
            Mark();
        } else if (w == "line") {
            // A line break within a paragraph is stored as '\v'.
            if (Take())
                Flush(), Unit(u'\v');
        } else if (w == "tab" || w == "cell" || w == "nestcell") {
            // Cell ends become tabs.
            if (Take())
                Flush(), Unit(u'\t');
        } else if (w == "u" && hasParam) {
            Flush();
            if (fallback_ == 0)
                Unit(static_cast<char16_t>(p < 0 ? p + 65536 : p));
            fallback_ = s.uc;
        } else if (w == "uc" && hasParam) {
            s.uc = static_cast<int>(std::clamp(p, 0L, 16L));
        } else if (w == "emdash" || w == "endash" || w == "bullet" || w == "lquote" ||
                   w == "rquote" || w == "ldblquote" || w == "rdblquote" || w == "emspace" ||
                   w == "enspace") {
            if (!Take())
                return;
            Flush();
            static constexpr std::pair<std::string_view, char16_t> kSymbols[] = {
                {"emdash", u'\u2014'},    {"endash", u'\u2013'},  {"bullet", u'\u2022'},
                {"lquote", u'\u2018'},    {"rquote", u'\u2019'},  {"ldblquote", u'\u201C'},
                {"rdblquote", u'\u201D'}, {"emspace", u'\u2003'}, {"enspace", u'\u2002'}};
            for (const auto& [name, ch] : kSymbols)
                if (w == name)
                    Unit(ch);
        } else {
            Flush();
            // Every other control word is treated as formatting.
            Format(s, w, hasParam, p, on);
        }
    }

    void Format(State& s, std::string_view w, bool hasParam, long p, bool on) {
        RichCharFormat& c = s.chars;
        RichParaFormat& a = s.para;
        if (w == "ansicpg" && hasParam) {
            // A code page without conversion support falls back to 1252.
            codePage_ = IsSupportedCodePage(static_cast<int>(p)) ? static_cast<int>(p) : 1252;
        } else if (w == "mac" || w == "pc" || w == "pca") {
            codePage_ = 1252;
        } else if (w == "deff" && hasParam) {
            deff_ = static_cast<int>(p);
        } else if (w == "f" && hasParam) {
            s.font = static_cast<int>(p);
        } else if (w == "fs" && hasParam) {
            // Half-points are kept within 2..3276, so \fs24 is 12 points.
            c.HalfPoints = static_cast<int>(std::clamp(p, 2L, 3276L));
        } else if (w == "b") {
            c.Bold = on;
        } else if (w == "i") {
            c.Italic = on;
        } else if (w == "ulnone") {
            c.Underline = false;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" ||
                   w == "uldash" || w == "ulwave") {
            c.Underline = on;
        } else if (w == "strike" || w == "striked") {
            c.StrikeOut = on;
        } else if (w == "cf" && hasParam) {
            c.Color = Color(p);
        } else if ((w == "highlight" || w == "cb" || w == "chcbpat") && hasParam) {
            c.Highlight = Color(p);
        } else if (w == "super") {
            c.Vertical = 1;
        } else if (w == "sub") {
            c.Vertical = -1;
        } else if (w == "nosupersub") {
            c.Vertical = 0;
        } else if (w == "plain") {
            // \plain resets the character format and the font, with 24 half-points instead of the
            // default format's size.
            c = RichCharFormat();
            c.HalfPoints = 24;
            s.font = -1;
        } else if (w == "pard") {
            a = RichParaFormat();
        } else if (w == "ql") {
            a.Align = RichAlign::Left;
        } else if (w == "qr") {
            a.Align = RichAlign::Right;
        } else if (w == "qc") {
            a.Align = RichAlign::Center;
        } else if (w == "qj") {
            a.Align = RichAlign::Justify;
        } else if (w == "qd") {
            a.Align = RichAlign::Distributed;
        } else if (w == "fi" && hasParam) {
            a.FirstIndent = Clamp(p);
        } else if ((w == "li" || w == "lin") && hasParam) {
            a.LeftIndent = Clamp(p);
        } else if ((w == "ri" || w == "rin") && hasParam) {
            a.RightIndent = Clamp(p);
        } else if (w == "sb" && hasParam) {
            a.SpaceBefore = Clamp(p, 0);
        } else if (w == "sa" && hasParam) {
            a.SpaceAfter = Clamp(p, 0);
        } else if (w == "sl" && hasParam) {
            a.LineSpacing = Clamp(p);
        } else if (w == "slmult" && hasParam) {
            a.LineMultiple = p != 0;
        } else if (w == "tx" && hasParam) {
            // At most 64 tab stops are kept, in ascending order.
            if (a.Tabs.size() < 64)
                a.Tabs.push_back(Clamp(p, 0));
            std::sort(a.Tabs.begin(), a.Tabs.end());
        }
    }

    // Groups nested deeper than this share the deepest stored state.
    static constexpr size_t kMaxDepth = 256;
    // Upper bound on the hex digits collected for one picture.
    static constexpr size_t kMaxPictureHex = 200u * 1024 * 1024;
    PictureData picture_;
    size_t tooDeep_ = 0;
    std::string_view rtf_;
    RichDocument doc_;
    std::vector<State> stack_;
    State final_;
    bool haveFinal_ = false;
    int fallback_ = 0;
    int codePage_ = ProcessCodePage(); // without \ansicpg: the system's
    int deff_ = 0;
    std::string bytes_;
    // Code page of the bytes waiting in bytes_.
    int bytesCodePage_ = 1252;
    // Font table entries, keyed by their \f number.
    std::map<int, Font> fonts_;
    // The entry that font-table names and charsets go to.
    int currentFont_ = 0;
    // Set once the current entry's name has ended, at its ';' or at the end of its group.
    bool nameDone_ = false;
    // Colour table; index 0 is the entry before the first ';'.
    std::vector<int32_t> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;
};

RichDocument RichDocument::FromRtf(std::string_view rtf) {
    // Input without the RTF header is converted as plain text with AnsiToWide's default code page.
    if (!IsRtf(rtf))
        return FromPlainText(AnsiToWide(rtf));
    return RtfReader(rtf).Read();
}

// ------------------------------------------------------------ RTF writer

namespace {

void AppendEscaped(std::string& out, char16_t c) {
    switch (c) {
    case u'\\':
        out += "\\\\";
        return;
    case u'{':
        out += "\\{";
        return;
    case u'}':
        out += "\\}";
        return;
    case u'\t':
        out += "\\tab ";
        return;
    case u'\v':
        out += "\\line ";
        return;
    default:
        break;
    }
    if (c >= 0x20 && c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
    }
}

std::string ParaRtf(const RichParaFormat& a) {
    // \pard resets the paragraph first, so only values that differ from the defaults are written;
    // left alignment needs no word.
    std::string r = "\\pard";
    switch (a.Align) {
    case RichAlign::Right:
        r += "\\qr";
        break;
    case RichAlign::Center:
        r += "\\qc";
        break;
    case RichAlign::Justify:
        r += "\\qj";
        break;
    case RichAlign::Distributed:
        r += "\\qd";
        break;
    default:
        break;
    }
    auto num = [&](const char* word, int v) {
        if (v != 0)
            r += std::string("\\") + word + std::to_string(v);
    };
    num("fi", a.FirstIndent);
    num("li", a.LeftIndent);
    num("ri", a.RightIndent);
    num("sb", a.SpaceBefore);
    num("sa", a.SpaceAfter);
    // Line spacing and its multiple flag are written together whenever either is set.
    if (a.LineSpacing != 0 || a.LineMultiple) {
        r += "\\sl" + std::to_string(a.LineSpacing);
        r += a.LineMultiple ? "\\slmult1" : "\\slmult0";
    }
    for (int t : a.Tabs)
        r += "\\tx" + std::to_string(t);
    return r;
}

} // namespace

std::string RichDocument::ToRtf() const {
    return RangeToRtf(0, text_.size());
}

std::string RichDocument::RangeToRtf(size_t start, size_t length) const {
    // A partial range is first copied into its own document, which ends with a mark, and that
    // document is then written whole.
    if (start != 0 || length < text_.size())
        return Extract(start, length).ToRtf();
    // Font and colour tables of the formats in use.
    std::vector<std::pair<WideString, int>> fonts;
    std::vector<int32_t> colors;
    // Fonts are told apart by name and charset; a font's position in the list becomes its \f
    // number.
    auto fontIndex = [&](const RichCharFormat& f) {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].first == f.FontName && fonts[i].second == f.Charset)
                return i;
        fonts.emplace_back(f.FontName, f.Charset);
        return fonts.size() - 1;
    };
    // Colour 0 is the automatic colour, matching the empty first entry of the written colour
    // table; the others are numbered from 1.
    auto colorIndex = [&](int32_t c) -> size_t {
        if (c == kRichAutoColor)
            return 0;
        for (size_t i = 0; i < colors.size(); ++i)
            if (colors[i] == c)
                return i + 1;
        colors.push_back(c);
        return colors.size();
    };
    std::string body;
    body.reserve(text_.size() * 2);
    const RichCharFormat* last = nullptr;
    bool paraStart = true;
    for (size_t i = 0; i < text_.size(); ++i) {
        // Each paragraph starts with its full paragraph format, and the character format is
        // written again for its first unit.
        if (paraStart) {
            body += ParaRtf(ParaFormatAt(i));
            paraStart = false;
            last = nullptr;
        }
        const RichCharFormat& f = CharFormatAt(i);
        // A character format is written only when it changes, as \plain followed by every
        // non-default property.
        if (!last || !(*last == f)) {
            body +=
                "\\plain\\f" + std::to_string(fontIndex(f)) + "\\fs" + std::to_string(f.HalfPoints);
            if (f.Bold)
                body += "\\b";
            if (f.Italic)
                body += "\\i";
            if (f.Underline)
                body += "\\ul";
            if (f.StrikeOut)
                body += "\\strike";
            if (f.Color != kRichAutoColor)
                body += "\\cf" + std::to_string(colorIndex(f.Color));
            if (f.Highlight != kRichAutoColor)
                body += "\\highlight" + std::to_string(colorIndex(f.Highlight));
            if (f.Vertical > 0)
                body += "\\super";
            else if (f.Vertical < 0)
                body += "\\sub";
            body += ' ';
            last = &f;
        }
        const char16_t c = text_[i];
        // A picture character is written as a pict group of hex digits, 64 bytes per line, with
        // its size given as goal sizes.
        if (c == kRichPictureChar && f.Picture) {
            const RichPicture& picture = *f.Picture;
            body += "{\\pict";
            body += picture.Png ? "\\pngblip" : "\\jpegblip";
            body += "\\picwgoal" + std::to_string(picture.Width) + "\\pichgoal" +
                    std::to_string(picture.Height);
            static constexpr char kDigits[] = "0123456789abcdef";
            for (size_t k = 0; k < picture.Bytes.size(); ++k) {
                if (k % 64 == 0)
                    body += "\r\n";
                const auto b = static_cast<unsigned char>(picture.Bytes[k]);
                body += kDigits[b >> 4];
                body += kDigits[b & 15];
            }
            body += "}";
            continue;
        }
        if (c == u'\r') {
            // Every mark except the closing one becomes \par; the closing mark writes nothing.
            if (i + 1 < text_.size()) {
                body += "\\par\r\n";
                paraStart = true;
            }
        } else {
            AppendEscaped(body, c);
        }
    }
    // The header is built after the body because writing the body fills the font and colour
    // tables.
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\uc1{\\fonttbl";
    for (size_t i = 0; i < fonts.size(); ++i) {
        rtf +=
            "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(fonts[i].second) + " ";
        for (char16_t c : fonts[i].first)
            if (c != u';') // ends the name
                AppendEscaped(rtf, c);
        rtf += ";}";
    }
    rtf += "}";
    if (!colors.empty()) {
        rtf += "{\\colortbl ;";
        for (int32_t c : colors)
            rtf += "\\red" + std::to_string(c & 255) + "\\green" + std::to_string((c >> 8) & 255) +
                   "\\blue" + std::to_string((c >> 16) & 255) + ";";
        rtf += "}";
    }
    rtf += "\r\n" + body + "}\r\n";
    return rtf;
}

} // namespace kanvo
