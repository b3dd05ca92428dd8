/*
 * Measures, splits and draws memo views with the text layout TfrxDrawText, and installs itself
 * into the model's memo layout seam. Every public entry point fetches the layout instance through
 * MemoDrawText and holds a DrawTextLock on it for the whole call. That instance is shared between
 * memos, so each call reconfigures it completely (MemoSettingsOf, then an area) before laying out,
 * and only then reads back results such as LineCount and LinePitch. FitPart moves RemainingText
 * back into the memo, keeps the lines that fit, and stores the rest plus the LastParaBreak flag;
 * DrawMemo and MemoTextLines pass those flags to the layout through MarkPartBreaks.
 */
#include "report/engine/memo_layout.h"

#include "platform/code_page.h"
#include "report/engine/memo_text.h"
#include "report/model/variables.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kanvo {

namespace {

// std::lround rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
int Round(double v) {
    return static_cast<int>(std::lround(v));
}

// Measuring and the layout seam use a box this large when the width is free.
constexpr IntRect kFreeLayoutRect{0, 0, 10000, 10000};

// Font, options and spacing of the memo on an acquired instance.
void Configure(TfrxDrawText& dt, const TfrxCustomMemoView& memo) {
    dt.ConfigureMemo(MemoSettingsOf(memo));
}

// Lays the memo's lines out in `area` at scale 1 (the caller holds the instance).
void LayOut(TfrxDrawText& dt, const TfrxCustomMemoView& memo, const IntRect& area) {
    // Settings go in before the area; the same rectangle is passed as both the layout area and the
    // device area, at scale 1.
    Configure(dt, memo);
    dt.ConfigureArea(area, area, 1, 1, 1);
    dt.LayoutText(memo.Memo);
}

double MeasureWidth(TfrxDrawText& dt, const TfrxCustomMemoView& memo) {
    LayOut(dt, memo, kFreeLayoutRect);
    // The widest laid-out line plus InsetX, rounded to whole units: 83.4 + 4 = 87.4 gives 87.
    return std::round(dt.LaidOutWidth() + memo.InsetX());
}

void ApplyAutoWidthWith(TfrxDrawText& dt, TfrxCustomMemoView& memo) {
    if (!memo.AutoWidth)
        return;
    const double oldWidth = memo.Width();
    const double newWidth = MeasureWidth(dt, memo);
    // Shifting Left by the width change keeps the aligned edge in place. Left 100, old width 80,
    // new width 50: haRight gives Left 130, so the right edge stays at 180; haCenter gives Left
    // 115, so the centre stays at 140.
    if (memo.HAlign == TfrxHAlign::haRight)
        memo.SetLeft(memo.Left() + oldWidth - newWidth);
    else if (memo.HAlign == TfrxHAlign::haCenter)
        memo.SetLeft(memo.Left() + (oldWidth - newWidth) / 2);
    memo.SetWidth(newWidth);
    // The width and possibly Left have changed, so the parent re-applies the alignment of its
    // children.
    if (TfrxComponent* parent = memo.Parent())
        AlignChildViews(*parent);
}

// Puts the memo's Color back however the drawing ends.
class ColorRestorer {
public:
    // Color is captured at construction and written back in the destructor, even when an exception
    // leaves the scope. This undoes the highlight colour that DrawMemo assigns.
    explicit ColorRestorer(TfrxView& view) : view_(view), color_(view.Color) {}
    ~ColorRestorer() { view_.Color = color_; }
    ColorRestorer(const ColorRestorer&) = delete;
    ColorRestorer& operator=(const ColorRestorer&) = delete;

private:
    TfrxView& view_;
    int32_t color_;
};

// The signed colour is reinterpreted bit for bit as the canvas's unsigned colour.
uint32_t ToColor(int32_t color) {
    return static_cast<uint32_t>(color);
}

// Pixel rows or columns of a line `width` pixels thick around `at`:
// at − width div 2 … at + width − 1 − width div 2.
int ThickStart(int at, int width) {
    // Examples: at 10 with width 3 the start is 9, covering rows 9–11; with width 4 the start is
    // 8, covering rows 8–11.
    return at - width / 2;
}

void PaintBackground(Canvas& canvas, const TfrxCustomMemoView& memo, const IntRect& r) {
    RectF rect{static_cast<double>(r.left), static_cast<double>(r.top),
               static_cast<double>(r.right), static_cast<double>(r.bottom)};
    // The plain fill is skipped when Color is the no-colour value.
    if (!IsNoColor(ToColor(memo.Color)))
        canvas.FillRect(rect, ToColor(memo.Color));
    const int style = static_cast<int>(memo.BrushStyle);
    // Only brush styles ordered at or after bsHorizontal draw a hatch, and only when the frame
    // colour is set. The pen is cleared so the hatch rectangle has no outline, and pen and brush
    // are restored afterwards.
    if (style >= static_cast<int>(TBrushStyle::bsHorizontal) &&
        !IsNoColor(ToColor(memo.Frame.Color()))) {
        const Pen savedPen = canvas.GetPen();
        const Brush savedBrush = canvas.GetBrush();
        canvas.SetPen({kColorBlack, 1, PenStyle::Clear});
        canvas.SetBrush({ToColor(memo.Frame.Color()), static_cast<BrushStyle>(style)});
        canvas.Rectangle(rect);
        canvas.SetPen(savedPen);
        canvas.SetBrush(savedBrush);
    }
}

void PaintFrame(Canvas& canvas, const TfrxCustomMemoView& memo, const IntRect& r, double scaleX) {
    const TfrxFrame& frame = memo.Frame;
    if (frame.DropShadow) {
        // Two strips form an L offset by sw: one down the right edge starting sw below the top,
        // one along the bottom edge starting sw right of the left. Both use the scaleX-scaled
        // shadow width.
        const int sw = Round(scaleX * frame.ShadowWidth);
        const uint32_t color = ToColor(frame.ShadowColor);
        canvas.FillRect({static_cast<double>(r.right), static_cast<double>(r.top + sw),
                         static_cast<double>(r.right + sw), static_cast<double>(r.bottom + sw)},
                        color);
        canvas.FillRect({static_cast<double>(r.left + sw), static_cast<double>(r.bottom),
                         static_cast<double>(r.right + sw), static_cast<double>(r.bottom + sw)},
                        color);
    }
    PaintFrameLines(canvas, memo, r, scaleX);
}

// Rules the whole box at the line pitch, starting below the first line.
void PaintUnderlines(Canvas& canvas, const TfrxCustomMemoView& memo, const TfrxDrawText& dt,
                     const IntRect& r, double scaleX, double scaleY) {
    const double pitch = dt.LinePitch() * scaleY;
    // A non-positive pitch would keep y from advancing, so the loop would never end.
    if (pitch <= 0)
        return;
    const int w = std::max(1, Round(scaleX * memo.Frame.Width()));
    const uint32_t color = ToColor(memo.Frame.Color());
    // The first rule sits one line pitch below the top, adjusted by GapY − LineSpacing + 1. With
    // pitch 15, GapY 2, LineSpacing 2, scale 1 and top 100, rules fall at rows 116, 131, 146 and
    // so on while they stay above r.bottom. y accumulates unrounded, so rounding error does not
    // build up.
    double y = r.top + (dt.LinePitch() + memo.GapY - memo.LineSpacing + 1) * scaleY;
    for (int row = Round(y); row < r.bottom; row = Round(y += pitch)) {
        const double top = ThickStart(row, w);
        canvas.FillRect(
            {static_cast<double>(r.left), top, static_cast<double>(r.right + 1), top + w}, color);
    }
}

} // namespace

// ---------------------------------------------------------------- pieces

void PaintFrameLines(Canvas& canvas, const TfrxView& view, const IntRect& r, double scaleX) {
    const TfrxFrame& frame = view.Frame;
    // Nothing is drawn without sides, without a colour, or with zero width.
    if (frame.Typ == 0 || IsNoColor(ToColor(frame.Color())) || frame.Width() == 0)
        return;
    auto width = [&](const TfrxFrameLine& line) { return std::max(1, Round(scaleX * line.Width)); };
    // r.right and r.bottom are treated as inclusive pixel edges, so horizontal sides extend one
    // pixel further and reach the far corner.
    const double top = r.top, bottom = r.bottom + 1, left = r.left, right = r.right + 1;
    // One side: a band `w` pixels thick across row or column `at`, from `a`
    // to `b`; styled sides as a stroked line of that width down the band's
    // middle, double sides as two bands with a gap of their width.
    auto side = [&](const TfrxFrameLine& line, bool horizontal, int at, double a, double b) {
        const int w = width(line);
        const uint32_t color = ToColor(line.Color);
        auto band = [&](int start) {
            if (horizontal)
                canvas.FillRect({a, static_cast<double>(start), b, static_cast<double>(start + w)},
                                color);
            else
                canvas.FillRect({static_cast<double>(start), a, static_cast<double>(start + w), b},
                                color);
        };
        PenStyle style = PenStyle::Solid;
        switch (line.Style) {
        case TfrxFrameStyle::fsDouble:
            // Two bands of width w with a gap of w around the centred band. At 50 with w 2 the
            // start is 49, so the bands cover 47–48 and 51–52 and the gap is 49–50.
            band(ThickStart(at, w) - w);
            band(ThickStart(at, w) + w);
            return;
        case TfrxFrameStyle::fsDash:
            style = PenStyle::Dash;
            break;
        case TfrxFrameStyle::fsDot:
        case TfrxFrameStyle::fsAltDot:
        case TfrxFrameStyle::fsSquare:
            style = PenStyle::Dot;
            break;
        case TfrxFrameStyle::fsDashDot:
            style = PenStyle::DashDot;
            break;
        case TfrxFrameStyle::fsDashDotDot:
            style = PenStyle::DashDotDot;
            break;
        default:
            // Solid lines and any style not listed above are drawn as one filled band.
            band(ThickStart(at, w));
            return;
        }
        const Pen saved = canvas.GetPen();
        canvas.SetPen({color, static_cast<double>(w), style});
        // The pen runs down the band's middle, so its width covers the same pixels as the filled
        // band. At 50 with w 3 the start is 49 and middle is 50.5, so the pen spans 49 to 52.
        const double middle = ThickStart(at, w) + w / 2.0;
        if (horizontal)
            canvas.Line({a, middle}, {b, middle});
        else
            canvas.Line({middle, a}, {middle, b});
        canvas.SetPen(saved);
    };
    // Sides are painted left, right, top, then bottom; where they overlap at a corner, the later
    // side covers the earlier one.
    if (frame.Typ & ftLeft)
        side(frame.LeftLine, false, r.left, top, bottom);
    if (frame.Typ & ftRight)
        side(frame.RightLine, false, r.right, top, bottom);
    if (frame.Typ & ftTop)
        side(frame.TopLine, true, r.top, left, right);
    if (frame.Typ & ftBottom)
        side(frame.BottomLine, true, r.bottom, left, right);
}

FontSpec MemoFontSpec(const TfrxFont& font) {
    FontSpec spec;
    // The family name is converted from the ANSI code page to UTF-8.
    spec.name = AnsiToUtf8(font.Name());
    spec.size = font.Size();
    spec.style = font.Style();
    spec.charset = font.Charset();
    spec.color = ToColor(font.Color());
    return spec;
}

const TfrxFont& MemoLayoutFont(const TfrxCustomMemoView& memo) {
    return memo.Highlight.Active ? memo.Highlight.Font : memo.Font();
}

MemoTextSettings MemoSettingsOf(const TfrxCustomMemoView& memo) {
    MemoTextSettings s;
    s.font = MemoFontSpec(MemoLayoutFont(memo));
    s.gapX = memo.GapX;
    s.gapY = memo.GapY;
    // Alignments are converted by their underlying enum values.
    s.hAlign = static_cast<TextHAlign>(memo.HAlign);
    s.vAlign = static_cast<TextVAlign>(memo.VAlign);
    s.wordWrap = memo.WordWrap;
    s.allowHtml = memo.AllowHTMLTags;
    s.wysiwyg = memo.Wysiwyg;
    s.clipped = memo.Clipped;
    s.wordBreak = memo.WordBreak;
    s.rightToLeft = memo.RTLReading;
    s.rotation = memo.Rotation();
    s.lineSpacing = memo.LineSpacing;
    s.charSpacing = memo.CharSpacing;
    s.paragraphGap = memo.ParagraphGap;
    return s;
}

IntRect ViewPixelRect(const TfrxView& view, double scaleX, double scaleY, double offsetX,
                      double offsetY) {
    const double left = view.AbsLeft(), top = view.AbsTop();
    // Absolute positions are scaled and offset before rounding. With offset 10, scale 2 and
    // AbsLeft 30.3: 70.6 rounds to 71.
    IntRect r{Round(offsetX + scaleX * left), Round(offsetY + scaleY * top),
              Round(offsetX + scaleX * (left + view.Width())),
              Round(offsetY + scaleY * (top + view.Height()))};
    if (view.Frame.DropShadow) {
        // The shadow's width is taken off the right and bottom edges, so the shadow PaintFrame
        // adds beyond them stays inside the view's Width and Height.
        r.right -= Round(scaleX * view.Frame.ShadowWidth);
        r.bottom -= Round(scaleY * view.Frame.ShadowWidth);
    }
    return r;
}

IntRect MemoInnerRect(const TfrxCustomMemoView& memo, double scaleX, double scaleY, double offsetX,
                      double offsetY) {
    IntRect r = ViewPixelRect(memo, scaleX, scaleY, offsetX, offsetY);
    const double fw = Round(scaleX * memo.Frame.Width());
    const int typ = memo.Frame.Typ;
    const double gx = memo.GapX * scaleX, gy = memo.GapY * scaleY;
    // Example with frame width 3 on all sides, GapX 2 and scale 1: left moves in by round(2 + 1) =
    // 3; right moves in by round(2 + 1.5) = 4, then back out by 1.
    r.left += Round(gx + ((typ & ftLeft) ? (fw - 1) / 2 : 0));
    r.top += Round(gy + ((typ & ftTop) ? (fw - 1) / 2 : 0));
    r.right -= Round(gx + ((typ & ftRight) ? fw / 2 : 0));
    r.bottom -= Round(gy + ((typ & ftBottom) ? fw / 2 : 0));
    r.right += 1;
    r.bottom += 1;
    return r;
}

TfrxDrawText& MemoDrawText(const TfrxCustomMemoView& memo) {
    static TfrxDrawText* reports = new TfrxDrawText(); // lives until the process ends
    // Memos with a root report share one instance; any other memo uses TfrxDrawText::Shared().
    return memo.RootReport() ? *reports : TfrxDrawText::Shared();
}

// ---------------------------------------------------------------- the layout seam

double DrawTextMemoLayout::CalcHeight(TfrxCustomMemoView& memo) {
    TfrxDrawText& dt = MemoDrawText(memo);
    DrawTextLock lock(dt);
    // With AutoWidth the width is not fixed yet, so the height is measured in the free box instead
    // of the inner rectangle.
    LayOut(dt, memo, memo.AutoWidth ? kFreeLayoutRect : MemoInnerRect(memo));
    return std::round(dt.LaidOutHeight() + memo.InsetY());
}

double DrawTextMemoLayout::CalcWidth(TfrxCustomMemoView& memo) {
    TfrxDrawText& dt = MemoDrawText(memo);
    DrawTextLock lock(dt);
    return MeasureWidth(dt, memo);
}

double DrawTextMemoLayout::FitPart(TfrxCustomMemoView& memo) {
    TfrxDrawText& dt = MemoDrawText(memo);
    DrawTextLock lock(dt);
    // A copy of the original remaining text is kept so it can be restored unchanged when not even
    // one line fits.
    const WideString remaining = memo.RemainingText;
    memo.SetText(remaining);
    LayOut(dt, memo, MemoInnerRect(memo));
    // A part holds the lines whose height, measured as CalcHeight measures
    // a memo of just those lines, is within the memo's height: a memo as
    // high as CalcHeight made it holds all of its text.
    const double extra = std::abs(std::min(0.0, memo.LineSpacing)) + memo.InsetY();
    const double pitch = dt.LinePitch();
    size_t fit = 0;
    double used = 0;
    while (fit < dt.LineCount()) {
        const double h = std::round(pitch * static_cast<double>(fit + 1) + extra);
        if (h > memo.Height() + 0.0001)
            break;
        ++fit;
        used = h;
    }
    const bool hadLines = dt.LineCount() > 0;
    TfrxDrawText::Overflow overflow = dt.OverflowText(fit);
    // LastParaBreak is set from the overflow even on the nothing-fits path.
    memo.LastParaBreak = overflow.insideParagraph;
    if (hadLines && fit == 0) {
        // Nothing fits: all of the text waits for the next part, unchanged
        // (the cut would drop a leading blank and add attribute tags).
        memo.SetText(WideString());
        memo.RemainingText = remaining;
        return memo.Height();
    }
    memo.SetText(dt.FittingText());
    memo.RemainingText = std::move(overflow.text);
    // used may exceed Height by up to the tolerance, so the result is clamped at zero.
    return std::max(0.0, memo.Height() - used);
}

void InstallMemoLayout() {
    // The function-local static is constructed once; calling again just re-installs the same
    // object.
    static DrawTextMemoLayout layout;
    SetMemoLayout(&layout);
}

// ---------------------------------------------------------------- auto width and drawing

void ApplyAutoWidth(TfrxCustomMemoView& memo) {
    if (!memo.AutoWidth)
        return;
    TfrxDrawText& dt = MemoDrawText(memo);
    DrawTextLock lock(dt);
    ApplyAutoWidthWith(dt, memo);
}

void DrawMemo(TfrxCustomMemoView& memo, Canvas& canvas, double scaleX, double scaleY,
              double offsetX, double offsetY) {
    // Placeholders are resolved before layout so measuring and drawing see the final text. The
    // ColorRestorer is created before Color is changed below.
    ResolveMemoPlaceholders(memo);
    ColorRestorer restoreColor(memo);
    TfrxDrawText& dt = MemoDrawText(memo);
    DrawTextLock lock(dt);

    if (memo.Highlight.Active)
        memo.Color = memo.Highlight.Color;
    ApplyAutoWidthWith(dt, memo);
    Configure(dt, memo);
    // Text is laid out in the scale-1 inner rectangle and drawn into the scaled, offset one.
    dt.ConfigureArea(MemoInnerRect(memo), MemoInnerRect(memo, scaleX, scaleY, offsetX, offsetY), 1,
                     scaleX, scaleY);
    dt.LayoutText(memo.Memo);
    dt.MarkPartBreaks(memo.FirstParaBreak, memo.LastParaBreak);

    const IntRect box = ViewPixelRect(memo, scaleX, scaleY, offsetX, offsetY);
    PaintBackground(canvas, memo, box);
    PaintFrame(canvas, memo, box, scaleX);
    // Underlines are drawn only for unrotated text.
    if (memo.Underlines && memo.Rotation() == 0)
        PaintUnderlines(canvas, memo, dt, box, scaleX, scaleY);
    // The text is drawn last, on top of the fill, frame and underlines.
    dt.DrawLaidOut(canvas, static_cast<TextHAlign>(memo.HAlign),
                   static_cast<TextVAlign>(memo.VAlign));
}

WideString MemoTextLines(TfrxCustomMemoView& memo, bool wrapped) {
    TfrxDrawText& dt = MemoDrawText(memo);
    DrawTextLock lock(dt);
    ApplyAutoWidthWith(dt, memo);
    LayOut(dt, memo, MemoInnerRect(memo));
    dt.MarkPartBreaks(memo.FirstParaBreak, memo.LastParaBreak);
    // Without `wrapped` the result ignores the layout, but AutoWidth has still resized the memo
    // and the layout has still been run.
    return wrapped ? dt.WrappedLines() : TfrxDrawText::PlainText(memo.Text());
}

} // namespace kanvo
