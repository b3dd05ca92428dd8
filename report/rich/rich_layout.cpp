/*
 * Breaks a rich document's text into lines that fit a rectangle measured in twips, then cuts those
 * lines into runs that can be drawn. LayoutRichDocument walks the text one line at a time. A
 * Measurer, created once per call, measures each character and caches font metrics by format
 * address. For each line the function chooses the break, the height and the alignment, and records
 * every character's left edge and advance in a RichLine. RichPieces reads those lines back and
 * groups characters into runs of one format and one word, each carrying its line's baseline and
 * extent. The em, baseline-shift and font-spec helpers are shared with drawing, so the sizes
 * measured here match the sizes drawn.
 */
#include "report/rich/rich_layout.h"

#include "platform/code_page.h"
#include "platform/graphics/font_service.h"

#include <algorithm>
#include <unordered_map>

namespace kanvo {

// Twips per em are 10 per half point, so 24 half points (12 pt) give 240; super- and subscripts
// take two thirds of that, 160.
int RichEmTwips(const RichCharFormat& f) {
    const int em = f.HalfPoints * 10;
    return f.Vertical != 0 ? em * 2 / 3 : em;
}

// The shift is taken from the full em, not the reduced one: at 24 half points a superscript rises
// 80 twips and a subscript drops 40.
int RichBaselineShift(const RichCharFormat& f) {
    if (f.Vertical > 0)
        return f.HalfPoints * 10 / 3;
    if (f.Vertical < 0)
        return -f.HalfPoints * 10 / 6;
    return 0;
}

FontSpec RichFontSpec(const RichCharFormat& f) {
    FontSpec spec;
    spec.name = WideToUtf8(f.FontName);
    // Rounds the em to whole points, with a floor of 1: a 240-twip em gives (240 + 10) / 20 = 12,
    // and a 160-twip superscript em gives 8.
    spec.size = std::max(1, (RichEmTwips(f) + 10) / 20);
    spec.style = (f.Bold ? kFontBold : 0) | (f.Italic ? kFontItalic : 0) |
                 (f.Underline ? kFontUnderline : 0) | (f.StrikeOut ? kFontStrikeOut : 0);
    spec.charset = f.Charset;
    spec.color = f.Color == kRichAutoColor ? 0u : static_cast<uint32_t>(f.Color);
    return spec;
}

namespace {

// Metrics of one format at one pixel per twip. Ascent and descent already include the baseline
// shift, so a superscript raises the line's ascent and lowers its descent.
struct Metrics {
    const FontFace* face = nullptr;
    int em = 200;
    int ascent = 0, descent = 0; // with the baseline shift applied
};

class Measurer {
public:
    // The cache is keyed by the format's address, so it holds only while the RichCharFormat
    // objects the document hands out stay put during one layout call. A miss resolves the face by
    // name plus bold and italic, then measures it at the format's em.
    const Metrics& Of(const RichCharFormat& f) {
        auto it = cache_.find(&f);
        if (it != cache_.end())
            return it->second;
        FontService& fonts = FontService::Instance();
        Metrics m;
        m.face = &fonts.Resolve(WideToUtf8(f.FontName),
                                (f.Bold ? kFontBold : 0) | (f.Italic ? kFontItalic : 0));
        m.em = std::max(1, RichEmTwips(f));
        const FontPixelMetrics pm = fonts.PixelMetrics(*m.face, m.em);
        const int shift = RichBaselineShift(f);
        m.ascent = pm.ascent + shift;
        m.descent = pm.descent - shift;
        // Returns the element stored in the map rather than the local, so the reference outlives
        // this call.
        return cache_.emplace(&f, m).first->second;
    }
    // A picture character advances by the picture's width. A no-break space is measured as an
    // ordinary space.
    int Advance(const RichCharFormat& f, char16_t c) {
        if (c == kRichPictureChar && f.Picture)
            return f.Picture->Width;
        const Metrics& m = Of(f);
        return FontService::Instance().Advance(*m.face, c == u'\u00A0' ? u' ' : c, m.em);
    }

private:
    std::unordered_map<const RichCharFormat*, Metrics> cache_;
};

constexpr int kDefaultTab = 720;

// Returns the first tab stop in p.Tabs that lies strictly right of x. Past the last stop it
// returns the next multiple of 720 twips: x = 800 gives 1440, and x = 720 also gives 1440.
int NextTab(const RichParaFormat& p, int x) {
    for (int t : p.Tabs)
        if (t > x)
            return t;
    return (x / kDefaultTab + 1) * kDefaultTab;
}

// Only the ordinary space is a break point and stretches. Tabs are handled separately, and a
// no-break space is not blank.
bool IsBlank(char16_t c) {
    return c == u' ';
}

} // namespace

// Each pass places one line. It measures characters up to a paragraph mark, a line break or an
// overflow, then takes the line height from the fonts and the paragraph's spacing. It stops if the
// line would cross the height; otherwise it aligns the line and moves y down.
RichLayout LayoutRichDocument(const RichDocument& doc, int width, int height, size_t from) {
    RichLayout out;
    Measurer measure;
    const WideString& text = doc.Text();
    const size_t n = text.size();
    long long y = 0;
    // A start past the end is clamped to the last character. The line counts as a paragraph's
    // first line (first indent, space before) only when it starts exactly at a paragraph start.
    size_t i = std::min(from, n - 1);
    bool firstLine = doc.ParagraphStart(i) == i;
    bool stopped = false;
    std::vector<int> adv;
    while (i < n) {
        const RichParaFormat& para = doc.ParaFormatAt(i);
        const size_t mark = std::min(text.find(u'\r', i), n - 1);
        const int left = para.LeftIndent + (firstLine ? para.FirstIndent : 0);
        // The right edge stays at least one twip right of left, so indents larger than the width
        // still leave room for a line.
        const int right = std::max(left + 1, width - para.RightIndent);
        // Find the line's end.
        const size_t start = i;
        int x = left;
        // breakAt is the position just after the last blank, tab or hyphen placed on this line. A
        // soft break goes there; without one, the line breaks between characters.
        size_t breakAt = WideString::npos;
        size_t end = mark + 1;
        bool hardEnd = true;
        adv.clear();
        // Characters measured beyond the chosen end also land in adv; the resize after the loop
        // drops them.
        for (size_t j = start; j <= mark; ++j) {
            const char16_t c = text[j];
            if (c == u'\r') {
                adv.push_back(0);
                end = j + 1;
                break;
            }
            if (c == u'\v') {
                adv.push_back(0);
                end = j + 1;
                break;
            }
            const RichCharFormat& f = doc.CharFormatAt(j);
            const int a = c == u'\t' ? NextTab(para, x) - x : measure.Advance(f, c);
            // Blanks are placed even when they overflow the right edge, so trailing spaces hang
            // past it and never start a line. Only an overflowing tab breaks here.
            if (IsBlank(c) || c == u'\t') {
                if (c == u'\t' && x + a > right && j > start) {
                    end = breakAt != WideString::npos ? breakAt : j;
                    hardEnd = false;
                    break;
                }
                adv.push_back(a);
                x += a;
                breakAt = j + 1;
                continue;
            }
            // The j > start test keeps at least one character on every line, so a character wider
            // than the line still moves the layout forward.
            if (x + a > right && j > start) {
                end = breakAt != WideString::npos ? breakAt : j;
                hardEnd = false;
                break;
            }
            adv.push_back(a);
            x += a;
            if (c == u'-')
                breakAt = j + 1;
        }
        adv.resize(end - start);
        // Vertical metrics of the line.
        int ascent = 0, descent = 0;
        for (size_t j = start; j < end; ++j) {
            const RichCharFormat& f = doc.CharFormatAt(j);
            if (text[j] == kRichPictureChar && f.Picture) {
                ascent = std::max(ascent, f.Picture->Height); // stands on the baseline
                continue;
            }
            const Metrics& m = measure.Of(f);
            ascent = std::max(ascent, m.ascent);
            descent = std::max(descent, m.descent);
        }
        int lineHeight = ascent + descent;
        // With LineMultiple set, LineSpacing is in 240ths of the natural height, so 360 turns 240
        // into 360. A positive value without it is a minimum height, and a negative value is an
        // exact height.
        if (para.LineSpacing > 0 && para.LineMultiple)
            lineHeight =
                static_cast<int>(static_cast<long long>(lineHeight) * para.LineSpacing / 240);
        else if (para.LineSpacing > 0)
            lineHeight = std::max(lineHeight, para.LineSpacing);
        else if (para.LineSpacing < 0)
            lineHeight = -para.LineSpacing;
        const long long top = y + (firstLine ? para.SpaceBefore : 0);
        // A line that would cross the bottom is not placed. Next points at its first character,
        // and no later line is tried.
        if (top + lineHeight > height) {
            stopped = true;
            out.Next = start;
            break;
        }
        RichLine line;
        line.Start = start;
        line.End = end;
        line.Top = static_cast<int>(top);
        line.Height = lineHeight;
        // Clamped so that an exact spacing smaller than the ascent keeps the baseline inside the
        // line.
        line.Baseline = std::min(ascent, lineHeight);
        line.X.resize(end - start);
        line.Width.assign(adv.begin(), adv.end());
        // The content's right edge, without trailing blanks and the break.
        size_t last = end;
        while (last > start &&
               (IsBlank(text[last - 1]) || text[last - 1] == u'\r' || text[last - 1] == u'\v'))
            --last;
        int contentRight = left;
        for (size_t j = start; j < last; ++j)
            contentRight += adv[j - start];
        int shift = 0;
        const int room = right - contentRight;
        // Right and center alignment shift the whole line by the room left over. Content wider
        // than the line (negative room) is not moved left.
        if (para.Align == RichAlign::Right)
            shift = std::max(0, room);
        else if (para.Align == RichAlign::Center)
            shift = std::max(0, room / 2);
        else if (room > 0 && ((para.Align == RichAlign::Justify && !hardEnd) ||
                              (para.Align == RichAlign::Distributed && text[end - 1] != u'\v'))) {
            // Blanks after the last tab stretch.
            size_t from2 = start;
            for (size_t j = start; j < last; ++j)
                if (text[j] == u'\t')
                    from2 = j + 1;
            // Justify stretches only lines broken by width. Distributed also stretches a
            // paragraph's last line, but not a line ended by a line break.
            int blanks = 0;
            for (size_t j = from2; j < last; ++j)
                if (IsBlank(text[j]))
                    ++blanks;
            if (blanks > 0) {
                // Each blank gets the difference between two cumulative shares, room * k / blanks,
                // so the extras add up to exactly room: 10 twips over 3 blanks gives 3, 3 and 4.
                int k = 0;
                for (size_t j = from2; j < last; ++j)
                    if (IsBlank(text[j])) {
                        const int before =
                            static_cast<int>(static_cast<long long>(room) * k / blanks);
                        ++k;
                        const int after =
                            static_cast<int>(static_cast<long long>(room) * k / blanks);
                        line.Width[j - start] += after - before;
                    }
            }
        }
        // Positions come from the widths after stretching, so X includes both the alignment shift
        // and the justification.
        int px = left + shift;
        for (size_t j = start; j < end; ++j) {
            line.X[j - start] = px;
            px += line.Width[j - start];
        }
        y = top + lineHeight;
        // UsedBottom is the bottom of the last placed line, before any space after it.
        out.UsedBottom = static_cast<int>(y);
        out.Lines.push_back(std::move(line));
        // Only a line ended by a paragraph mark makes the next line a first line; after a line
        // break or a soft break the paragraph continues.
        firstLine = text[end - 1] == u'\r';
        if (firstLine)
            y += para.SpaceAfter;
        i = end;
    }
    if (!stopped)
        out.Next = n - 1;
    out.Next = std::min(out.Next, n - 1);
    return out;
}

// A piece closes at a tab, a paragraph mark or a line break, none of which is drawn. It also
// closes at a change of format address, at a word that follows a blank, and on both sides of a
// picture character, so each picture character forms its own piece.
std::vector<RichPiece> RichPieces(const RichDocument& doc, const RichLayout& layout) {
    std::vector<RichPiece> pieces;
    const WideString& text = doc.Text();
    for (const RichLine& line : layout.Lines) {
        RichPiece* open = nullptr;
        for (size_t j = line.Start; j < line.End; ++j) {
            const char16_t c = text[j];
            if (c == u'\r' || c == u'\v' || c == u'\t') {
                open = nullptr;
                continue;
            }
            const RichCharFormat* f = &doc.CharFormatAt(j);
            const bool newWord = (!IsBlank(c) && j > line.Start && IsBlank(text[j - 1])) ||
                                 c == kRichPictureChar ||
                                 (j > line.Start && text[j - 1] == kRichPictureChar);
            if (!open || open->Format != f || newWord) {
                if (IsBlank(c) && !open)
                    continue; // leading blanks draw nothing
                // open always points at the vector's last element and is reassigned right after
                // each emplace_back, so reallocation cannot leave it stale.
                pieces.emplace_back();
                open = &pieces.back();
                open->Format = f;
                // The shift is subtracted because a positive shift goes up while y grows downward.
                open->Baseline = line.Top + line.Baseline - RichBaselineShift(*f);
                open->LineTop = line.Top;
                open->LineBottom = line.Top + line.Height;
            }
            open->Text += c;
            open->X.push_back(line.X[j - line.Start]);
            // Right follows the last character added, including the stretched width of trailing
            // blanks.
            open->Right = line.X[j - line.Start] + line.Width[j - line.Start];
        }
    }
    // Trailing blanks of a piece draw nothing but keep the text searchable;
    // a piece of blanks only is dropped.
    std::erase_if(pieces, [](const RichPiece& p) {
        // A piece made only of blanks arises when a format change starts a new piece inside a run
        // of spaces.
        return std::all_of(p.Text.begin(), p.Text.end(), [](char16_t c) { return c == u' '; });
    });
    return pieces;
}

} // namespace kanvo
