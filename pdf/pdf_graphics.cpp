// The vector paths of the page writer: colours, frames, memo shadow and fill;
// every other view is drawn through a PdfCanvas inside its own "q" ... "Q".
// A memo whose drawing stays inside its box is written without a clip and
// sets only the colours, line width and font that differ from the page's
// state; any other memo is enclosed in "q", its clip and "Q".
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_file.h"
#include "pdf/pdf_raster.h"
#include "report/engine/memo_layout.h"
#include "report/engine/page_drawing.h"

#include "platform/graphics/canvas.h"
#include "report/model/views.h"
#include "report/rich/rich_view.h"

#include <algorithm>
#include <cmath>

namespace kanvo {
namespace {

constexpr const char* kPageBackgroundName = "_pagebackground";

bool NoColor(int32_t color) {
    return IsNoColor(static_cast<uint32_t>(color));
}

} // namespace

std::string TfrxPDFPage::Point(double x, double y) const {
    return FormatNumber(x) + " " + FormatNumber(y);
}

void TfrxPDFPage::AppendPoint(double x, double y) {
    std::string& out = Out();
    AppendNumber(out, x);
    out += ' ';
    AppendNumber(out, y);
}

std::string TfrxPDFPage::ColorString(int32_t color) {
    return std::string(ColorText(color));
}

std::string_view TfrxPDFPage::ColorText(int32_t color) {
    if (color == 0)
        return "0 0 0";
    if (static_cast<uint32_t>(color) == kColorWhite)
        return "1 1 1";
    if (color != lastColor_) {
        // "none" is resolved like any colour (three components of 1.00).
        const Rgb rgb = ColorToRgb(static_cast<uint32_t>(color));
        lastColor_ = color;
        lastColorText_.clear();
        AppendNumber(lastColorText_, rgb.r / 255.0);
        lastColorText_ += ' ';
        AppendNumber(lastColorText_, rgb.g / 255.0);
        lastColorText_ += ' ';
        AppendNumber(lastColorText_, rgb.b / 255.0);
    }
    return lastColorText_;
}

void TfrxPDFPage::AppendColor(int32_t color) {
    Out().append(ColorText(color));
}

PdfViewPath TfrxPDFPage::ViewPath(const TfrxView& view) const {
    if (view.Name() == kPageBackgroundName)
        return parent_.Background ? PdfViewPath::Canvas : PdfViewPath::None;
    if (const auto* memo = ObjectCast<const TfrxCustomMemoView>(&view)) {
        const bool plainBrush =
            view.BrushStyle == TBrushStyle::bsSolid || view.BrushStyle == TBrushStyle::bsClear;
        const bool html =
            memo->AllowHTMLTags && parent_.HTMLTags && memo->Text().find(u'<') != WideString::npos;
        // Rotated and justified text is placed glyph by glyph as the preview
        // places it.
        const bool plainText = memo->Rotation() % 360 == 0 && memo->HAlign != TfrxHAlign::haBlock;
        return plainBrush && !html && plainText ? PdfViewPath::Text : PdfViewPath::Canvas;
    }
    if (ObjectCast<const TfrxRichView>(&view) != nullptr)
        return PdfViewPath::Rich;
    if (ObjectCast<const TfrxCustomLineView>(&view) != nullptr ||
        ObjectCast<const TfrxShapeView>(&view) != nullptr)
        return PdfViewPath::Canvas;
    return view.Width() > 0 && view.Height() > 0 ? PdfViewPath::Canvas : PdfViewPath::None;
}

void TfrxPDFPage::AddObject(const TfrxView& view) {
    const PdfViewPath path = ViewPath(view);
    if (path != PdfViewPath::None && !view.URL.empty()) {
        const double l = view.AbsLeft(), t = view.AbsTop();
        Links.push_back({X(l), Y(t + view.Height()), X(l + view.Width()), Y(t), view.URL});
    }
    switch (path) {
    case PdfViewPath::None:
        break;
    case PdfViewPath::Text:
        WriteMemo(static_cast<const TfrxCustomMemoView&>(view)); // ViewPath checked the class
        break;
    case PdfViewPath::Rich:
        WriteRich(view);
        break;
    case PdfViewPath::Canvas: {
        PdfCanvas canvas(*this, kPdfCanvasScale);
        DrawPreparedView(const_cast<TfrxView&>(view), canvas, kPdfCanvasScale, canvas.OriginX(),
                         canvas.OriginY(), parent_.TotalPages, PaintPreviewView);
        canvas.Finish();
        break;
    }
    }
}

void TfrxPDFPage::SetFill(int32_t color) {
    if (color == state_.fill)
        return;
    AppendColor(color);
    Out().append(" rg\r\n");
    state_.fill = color;
}

void TfrxPDFPage::SetStroke(int32_t color) {
    if (color == state_.stroke)
        return;
    AppendColor(color);
    Out().append(" RG\r\n");
    state_.stroke = color;
}

void TfrxPDFPage::SetLineWidth(double points) {
    // Compared as written: two decimals.
    const long long hundredths =
        std::isfinite(points) ? std::llround(std::clamp(points, -1e15, 1e15) * 100.0) : 0;
    if (hundredths == state_.lineWidth)
        return;
    std::string& out = Out();
    AppendNumber(out, points);
    out.append(" w\r\n");
    state_.lineWidth = hundredths;
}

void TfrxPDFPage::WriteFrame(const TfrxFrame& frame, double left, double top, double width,
                             double height) {
    const int sides = frame.Typ & (ftLeft | ftRight | ftTop | ftBottom);
    if (sides == 0 || NoColor(frame.Color()))
        return;
    SetStroke(frame.Color());
    SetLineWidth(frame.Width() * 0.75);
    std::string& out = Out();
    const double x0 = X(left), x1 = X(left + width), y0 = Y(top), y1 = Y(top + height);
    auto point = [&](double x, double y, const char* op) {
        AppendPoint(x, y);
        out.append(op);
    };
    if (sides == (ftLeft | ftRight | ftTop | ftBottom)) {
        // One closed rectangle: corners joined as a closed path joins them.
        AppendPoint(x0, y1);
        out += ' ';
        AppendNumber(out, x1 - x0);
        out += ' ';
        AppendNumber(out, y0 - y1);
        out.append(" re\r\nS\r\n");
        return;
    }
    auto stroke = [&](double ax, double ay, double bx, double by) {
        point(ax, ay, " m\r\n");
        point(bx, by, " l\r\nS\r\n");
    };
    if (sides & ftTop)
        stroke(x0, y0, x1, y0);
    if (sides & ftRight)
        stroke(x1, y0, x1, y1);
    if (sides & ftBottom)
        stroke(x0, y1, x1, y1);
    if (sides & ftLeft)
        stroke(x0, y0, x0, y1);
}

void TfrxPDFPage::WriteMemo(const TfrxCustomMemoView& memo) {
    const double l = memo.AbsLeft(), t = memo.AbsTop();
    double w = memo.Width(), h = memo.Height();
    const TfrxFrame& frame = memo.Frame;
    const double fw = frame.Width();
    std::string& out = Out();
    // The memo is written straight onto the page; when something may cross
    // its clip (the box enlarged by the frame width on every side), "q", the
    // clip and "Q" are put around it afterwards and the state before it comes
    // back.
    const size_t start = out.size();
    const GraphicsState outer = state_;
    const double clipLeft = X(l - fw), clipBottom = Y(t + h + fw);
    const double clipWidth = (2 * fw + w) * 0.75, clipHeight = (2 * fw + h) * 0.75;
    const double clip[4] = {clipLeft, clipBottom, clipLeft + clipWidth, clipBottom + clipHeight};
    // Character spacing is set inside a clip only (see GraphicsState).
    bool clipped = memo.CharSpacing != 0 || memo.Underlines;
    // A box and the operator after it ("re" and a painting operator).
    auto box = [this](std::string& to, double x, double y, double bw, double bh,
                      const char* after) {
        AppendNumber(to, x);
        to += ' ';
        AppendNumber(to, y);
        to += ' ';
        AppendNumber(to, bw);
        to += ' ';
        AppendNumber(to, bh);
        to.append(after);
    };
    if (frame.DropShadow) {
        clipped = true;
        const double s = frame.ShadowWidth;
        const double wv = w - s, hv = h - s;
        SetFill(frame.ShadowColor);
        SetStroke(frame.ShadowColor);
        // The boxes are stroked at the width a page starts with.
        SetLineWidth(1);
        box(out, X(l + wv), Y(t + h), s * 0.75, hv * 0.75, " re\r\nB\r\n");
        box(out, X(l + s), Y(t + h), wv * 0.75, s * 0.75, " re\r\nB\r\n");
        w = wv;
        h = hv;
    }
    const int32_t fill = memo.Highlight.Active ? memo.Highlight.Color : memo.Color;
    if (!NoColor(fill)) {
        SetFill(fill);
        box(out, X(l), Y(t + h), w * 0.75, h * 0.75, " re\r\nf\r\n");
    }
    const bool solid = [&] {
        for (const TfrxFrameLine* side :
             {&frame.LeftLine, &frame.TopLine, &frame.RightLine, &frame.BottomLine})
            if (side->Style != TfrxFrameStyle::fsSolid)
                return false;
        return true;
    }();
    if (solid) {
        // A solid stroke reaches half its width (and a mitred corner less
        // than the width) beyond the box: inside the clip.
        WriteFrame(frame, l, t, w, h);
    } else {
        clipped = true;
        PdfCanvas canvas(*this, kPdfCanvasScale);
        PaintFrameLines(canvas, memo,
                        ViewPixelRect(memo, kPdfCanvasScale, kPdfCanvasScale, canvas.OriginX(),
                                      canvas.OriginY()),
                        kPdfCanvasScale);
        canvas.Finish();
    }
    const bool inside = WriteMemoText(memo, l, t, w, h, clip);
    if (!clipped && inside)
        return;
    clipText_.assign("q\r\n");
    box(clipText_, clipLeft, clipBottom, clipWidth, clipHeight, " re\r\nW\r\nn\r\n");
    out.insert(start, clipText_);
    out.append("Q\r\n");
    state_ = outer;
}

} // namespace kanvo
