// The vector paths of the page writer: colours, frames, memo shadow and fill,
// line views with arrow heads, rectangle and diagonal shapes. Only memos (and
// raster images) are enclosed in "q" ... "Q"; the stroke colour, width and
// line join that lines and shapes set stay in force for the objects after
// them on the page.
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_file.h"
#include "pdf/pdf_raster.h"
#include "report/engine/memo_layout.h"
#include "report/engine/page_drawing.h"

#include "platform/graphics/canvas.h"
#include "report/model/views.h"
#include "report/rich/rich_view.h"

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

std::string TfrxPDFPage::ColorString(int32_t color) {
    if (color == 0)
        return "0 0 0";
    if (static_cast<uint32_t>(color) == kColorWhite)
        return "1 1 1";
    if (color == lastColor_)
        return lastColorText_;
    // "none" is resolved like any colour (three components of 1.00).
    Rgb rgb = ColorToRgb(static_cast<uint32_t>(color));
    lastColor_ = color;
    lastColorText_ = FormatNumber(rgb.r / 255.0) + " " + FormatNumber(rgb.g / 255.0) + " " +
                     FormatNumber(rgb.b / 255.0);
    return lastColorText_;
}

PdfViewPath TfrxPDFPage::ViewPath(const TfrxView& view) const {
    if (view.Name() == kPageBackgroundName)
        return parent_.Background ? PdfViewPath::Canvas : PdfViewPath::None;
    if (const auto* memo = dynamic_cast<const TfrxCustomMemoView*>(&view)) {
        const bool plainBrush =
            view.BrushStyle == TBrushStyle::bsSolid || view.BrushStyle == TBrushStyle::bsClear;
        const bool html =
            memo->AllowHTMLTags && parent_.HTMLTags && memo->Text().find(u'<') != WideString::npos;
        // Rotated and justified text is placed glyph by glyph as the preview
        // places it.
        const bool plainText = memo->Rotation() % 360 == 0 && memo->HAlign != TfrxHAlign::haBlock;
        return plainBrush && !html && plainText ? PdfViewPath::Text : PdfViewPath::Canvas;
    }
    if (dynamic_cast<const TfrxRichView*>(&view) != nullptr)
        return PdfViewPath::Rich;
    if (dynamic_cast<const TfrxCustomLineView*>(&view) != nullptr ||
        dynamic_cast<const TfrxShapeView*>(&view) != nullptr)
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
        WriteMemo(dynamic_cast<const TfrxCustomMemoView&>(view));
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

void TfrxPDFPage::WriteFrame(const TfrxFrame& frame, double left, double top, double width,
                             double height) {
    const int sides = frame.Typ & (ftLeft | ftRight | ftTop | ftBottom);
    if (sides == 0 || NoColor(frame.Color()))
        return;
    WriteLine(ColorString(frame.Color()) + " RG");
    WriteLine(FormatNumber(frame.Width() * 0.75) + " w");
    const std::string lt = Point(X(left), Y(top)), rt = Point(X(left + width), Y(top));
    const std::string rb = Point(X(left + width), Y(top + height));
    const std::string lb = Point(X(left), Y(top + height));
    if (sides == (ftLeft | ftRight | ftTop | ftBottom)) {
        WriteLine(lt + " m");
        WriteLine(rt + " l");
        WriteLine(rb + " l");
        WriteLine(lb + " l");
        WriteLine(lt + " l");
        WriteLine("s");
        return;
    }
    auto stroke = [this](const std::string& from, const std::string& to) {
        WriteLine(from + " m");
        WriteLine(to + " l");
        WriteLine("S");
    };
    if (sides & ftTop)
        stroke(lt, rt);
    if (sides & ftRight)
        stroke(rt, rb);
    if (sides & ftBottom)
        stroke(lb, rb);
    if (sides & ftLeft)
        stroke(lt, lb);
}

void TfrxPDFPage::WriteMemo(const TfrxCustomMemoView& memo) {
    const double l = memo.AbsLeft(), t = memo.AbsTop();
    double w = memo.Width(), h = memo.Height();
    const TfrxFrame& frame = memo.Frame;
    const double fw = frame.Width();
    WriteLine("q");
    WriteLine(FormatNumber(X(l - fw)) + " " + FormatNumber(Y(t + h + fw)) + " " +
              FormatNumber((2 * fw + w) * 0.75) + " " + FormatNumber((2 * fw + h) * 0.75) + " re");
    WriteLine("W");
    WriteLine("n");
    if (frame.DropShadow) {
        const double s = frame.ShadowWidth;
        const double wv = w - s, hv = h - s;
        const std::string c = ColorString(frame.ShadowColor);
        WriteLine(c + " rg");
        WriteLine(c + " RG");
        WriteLine(Point(X(l + wv), Y(t + h)) + " " + FormatNumber(s * 0.75) + " " +
                  FormatNumber(hv * 0.75) + " re");
        WriteLine("B");
        WriteLine(Point(X(l + s), Y(t + h)) + " " + FormatNumber(wv * 0.75) + " " +
                  FormatNumber(s * 0.75) + " re");
        WriteLine("B");
        w = wv;
        h = hv;
    }
    const int32_t fill = memo.Highlight.Active ? memo.Highlight.Color : memo.Color;
    if (!NoColor(fill)) {
        WriteLine(ColorString(fill) + " rg");
        WriteLine(Point(X(l), Y(t + h)) + " " + FormatNumber(w * 0.75) + " " +
                  FormatNumber(h * 0.75) + " re");
        WriteLine("f");
    }
    const bool solid = [&] {
        for (const TfrxFrameLine* side :
             {&frame.LeftLine, &frame.TopLine, &frame.RightLine, &frame.BottomLine})
            if (side->Style != TfrxFrameStyle::fsSolid)
                return false;
        return true;
    }();
    if (solid) {
        WriteFrame(frame, l, t, w, h);
    } else {
        PdfCanvas canvas(*this, kPdfCanvasScale);
        PaintFrameLines(canvas, memo,
                        ViewPixelRect(memo, kPdfCanvasScale, kPdfCanvasScale, canvas.OriginX(),
                                      canvas.OriginY()),
                        kPdfCanvasScale);
        canvas.Finish();
    }
    WriteMemoText(memo, l, t, w, h);
    WriteLine("Q");
}

} // namespace kanvo
