/*
 * Draws a rebuilt prepared page onto a Canvas at a scale, with the paper's top-left corner at a
 * device offset. DrawPreparedPage paints the paper and the page colour, then hands each view of
 * each visible band to DrawPreparedView. DrawPreparedView offers the view to an optional painter
 * first; otherwise it picks a drawing by the view's dynamic type: memo layout, line, shape, or
 * just the frame. Each device coordinate comes from Box: a view's absolute position times scale,
 * plus the offset. ViewOfPreparedPages wraps a TfrxPreviewPages as a PageSource whose callbacks
 * rebuild pages on demand and hold the store by reference, so the store must outlive it.
 */
#include "report/engine/page_drawing.h"

#include "report/engine/memo_layout.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"

#include <algorithm>
#include <cmath>

namespace kanvo {

namespace {

// Alt-dot and square frames draw dotted, and any style not listed here draws solid.
PenStyle PenStyleOf(TfrxFrameStyle style) {
    switch (style) {
    case TfrxFrameStyle::fsDash:
        return PenStyle::Dash;
    case TfrxFrameStyle::fsDot:
    case TfrxFrameStyle::fsAltDot:
    case TfrxFrameStyle::fsSquare:
        return PenStyle::Dot;
    case TfrxFrameStyle::fsDashDot:
        return PenStyle::DashDot;
    case TfrxFrameStyle::fsDashDotDot:
        return PenStyle::DashDotDot;
    default:
        return PenStyle::Solid;
    }
}

Pen FramePen(const TfrxFrame& frame, double scale) {
    Pen pen;
    pen.color = static_cast<uint32_t>(frame.Color());
    // Frame width is rounded to device pixels and is never under one, so a thin frame still shows
    // when zoomed out: width 2 at scale 1.5 gives 3, and width 0.2 at scale 1 gives 1.
    pen.width = std::max(1.0, std::round(frame.Width() * scale));
    pen.style = PenStyleOf(frame.Style());
    return pen;
}

// Device rectangle of a view: left is ox + AbsLeft × scale, and right adds Width × scale. For
// example, AbsLeft 10, Width 20, scale 2 and ox 5 give 25 to 65.
RectF Box(const TfrxView& view, double scale, double ox, double oy) {
    return {ox + view.AbsLeft() * scale, oy + view.AbsTop() * scale,
            ox + (view.AbsLeft() + view.Width()) * scale,
            oy + (view.AbsTop() + view.Height()) * scale};
}

void DrawLine(TfrxCustomLineView& line, Canvas& canvas, double scale, double ox, double oy) {
    // A line without colour or without width draws nothing, and that includes its arrow heads.
    if (IsNoColor(static_cast<uint32_t>(line.Frame.Color())) || line.Frame.Width() == 0)
        return;
    const RectF box = Box(line, scale, ox, oy);
    const Pen pen = FramePen(line.Frame, scale);
    canvas.SetPen(pen);
    PointF from{box.left, box.top}, to{box.right, box.bottom};
    if (!line.Diagonal) {
        // Straight lines cover whole pixels of the page at 100 % (a line
        // between two pixel rows would come out as two grey rows, dots as a
        // grey line); `scale` device pixels make one.
        const double unit = std::max(1.0, scale), half = pen.width / 2;
        // snap rounds to a whole page pixel, and across puts the pen's edge on one, so the pen
        // covers whole pixels. At scale 1 with pen width 1, position 10.3 gives snap(9.8) + 0.5 =
        // 10.5, a one-pixel pen filling column 10.
        auto snap = [&](double at) { return std::round(at / unit) * unit; };
        auto across = [&](double at) { return snap(at - half) + half; };
        // A line no wider than it is tall, a square box included, counts as vertical and is drawn
        // at its left edge; a wider one counts as horizontal and is drawn at its top.
        if (line.Width() <= line.Height()) {
            from.x = to.x = across(box.left);
            from.y = snap(box.top);
            to.y = snap(box.bottom);
        } else {
            from.y = to.y = across(box.top);
            from.x = snap(box.left);
            to.x = snap(box.right);
        }
    }
    canvas.Line(from, to);
    // Arrow heads: the base point on the line ArrowLength from the tip,
    // the wings ArrowWidth to either side; solid heads are filled.
    auto head = [&](PointF tip, PointF other) {
        // A zero-length line has no direction, so no head is drawn, which also avoids a division
        // by zero.
        const double dx = other.x - tip.x, dy = other.y - tip.y, d = std::hypot(dx, dy);
        if (d == 0)
            return;
        // The unit vector runs from the tip toward the other end; the base lies ArrowLength ×
        // scale along it, and the wings are perpendicular. With tip (0,0), other end (10,0),
        // ArrowLength 5, ArrowWidth 2 and scale 1, the wing points are (5,2) and (5,-2).
        const double ux = dx / d, uy = dy / d;
        const double bx = tip.x + ux * line.ArrowLength * scale,
                     by = tip.y + uy * line.ArrowLength * scale;
        const double wx = -uy * line.ArrowWidth * scale, wy = ux * line.ArrowWidth * scale;
        // Heads are drawn solid even on a dashed line. The line's pen is set back afterwards, but
        // a filled head leaves the brush at the line colour.
        Pen solid = pen;
        solid.style = PenStyle::Solid;
        canvas.SetPen(solid);
        const std::vector<PointF> points{{bx + wx, by + wy}, tip, {bx - wx, by - wy}};
        if (line.ArrowSolid) {
            canvas.SetBrush({pen.color, BrushStyle::Solid});
            canvas.Polygon(points);
        } else {
            canvas.Polyline(points);
        }
        canvas.SetPen(pen);
    };
    // The start head points at `from` and the end head at `to`.
    if (line.ArrowStart)
        head(from, to);
    if (line.ArrowEnd)
        head(to, from);
}

void DrawShape(TfrxShapeView& shape, Canvas& canvas, double scale, double ox, double oy) {
    const RectF box = Box(shape, scale, ox, oy);
    Pen pen = FramePen(shape.Frame, scale);
    // A frame without colour leaves only the fill, and a fill without colour leaves only the
    // outline.
    if (IsNoColor(pen.color))
        pen.style = PenStyle::Clear;
    canvas.SetPen(pen);
    Brush brush;
    brush.color = static_cast<uint32_t>(shape.Color);
    brush.style = IsNoColor(brush.color) ? BrushStyle::Clear : BrushStyle::Solid;
    canvas.SetBrush(brush);
    const double w = box.Width(), h = box.Height();
    switch (shape.Shape) {
    case TfrxShapeKind::skRectangle:
        canvas.Rectangle(box);
        break;
    case TfrxShapeKind::skRoundRectangle: {
        // The corner radius is Curve × scale × 10 rounded, so Curve 2 at scale 1.5 gives 30.
        // Without a Curve it is a quarter of the shorter side, floored, so 100 × 50 gives 12.
        const double r =
            shape.Curve > 0 ? std::round(shape.Curve * scale * 10) : std::floor(std::min(w, h) / 4);
        canvas.RoundRect(box, r, r);
        break;
    }
    case TfrxShapeKind::skEllipse:
        canvas.Ellipse(box);
        break;
    case TfrxShapeKind::skTriangle:
        // The apex sits at the top centre and the base runs along the bottom edge.
        canvas.Polygon(
            {{box.right, box.bottom}, {box.left, box.bottom}, {box.left + w / 2, box.top}});
        break;
    case TfrxShapeKind::skDiamond:
        canvas.Polygon({{box.left + w / 2, box.top},
                        {box.right, box.top + h / 2},
                        {box.left + w / 2, box.bottom},
                        {box.left, box.top + h / 2}});
        break;
    // The diagonals are plain lines drawn with the pen; the brush set above has no effect on them.
    case TfrxShapeKind::skDiagonal1:
        canvas.Line({box.left, box.bottom}, {box.right, box.top});
        break;
    case TfrxShapeKind::skDiagonal2:
        canvas.Line({box.left, box.top}, {box.right, box.bottom});
        break;
    }
}

// The frame of a view that draws nothing else here (a picture without a painter).
void DrawFrame(TfrxView& view, Canvas& canvas, double scale, double ox, double oy) {
    // Typ is a set of side bits. With no bit set, or no colour, nothing is drawn; otherwise each
    // set bit draws one side with the frame's pen.
    if (view.Frame.Typ == 0 || IsNoColor(static_cast<uint32_t>(view.Frame.Color())))
        return;
    const RectF b = Box(view, scale, ox, oy);
    canvas.SetPen(FramePen(view.Frame, scale));
    if (view.Frame.Typ & ftTop)
        canvas.Line({b.left, b.top}, {b.right, b.top});
    if (view.Frame.Typ & ftRight)
        canvas.Line({b.right, b.top}, {b.right, b.bottom});
    if (view.Frame.Typ & ftBottom)
        canvas.Line({b.left, b.bottom}, {b.right, b.bottom});
    if (view.Frame.Typ & ftLeft)
        canvas.Line({b.left, b.top}, {b.left, b.bottom});
}

} // namespace

// A painter that returns true has drawn the view itself, and nothing more is done. The memo test
// comes first, and a view that is neither memo, line nor shape gets only its frame. Only the view
// itself is drawn, never its children.
void DrawPreparedView(TfrxView& view, Canvas& canvas, double scale, double ox, double oy,
                      int totalPages, const ViewPainter& painter) {
    if (!view.Visible())
        return;
    if (painter && painter(view, canvas, scale, ox, oy))
        return;
    // The memo is given the page total and copy number 0 before layout, since its "[TotalPages#]"
    // text reads that total.
    if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(&view)) {
        memo->TotalPages = totalPages;
        memo->CopyNo = 0;
        DrawMemo(*memo, canvas, scale, scale, ox, oy);
    } else if (auto* line = dynamic_cast<TfrxCustomLineView*>(&view))
        DrawLine(*line, canvas, scale, ox, oy);
    else if (auto* shape = dynamic_cast<TfrxShapeView*>(&view))
        DrawShape(*shape, canvas, scale, ox, oy);
    else
        DrawFrame(view, canvas, scale, ox, oy);
}

void DrawPreparedPage(TfrxReportPage& page, Canvas& canvas, double scale, double offsetX,
                      double offsetY, int totalPages, const ViewPainter& painter) {
    // The whole paper is filled white first; the page colour then covers only the printable area
    // inside the margins.
    canvas.FillRect(
        {offsetX, offsetY, offsetX + page.Width() * scale, offsetY + page.Height() * scale},
        kColorWhite);
    // Bands sit in the printable area; the page's position is its margins.
    page.SetLeft(page.LeftMargin * fr01cm);
    // While the views are drawn, the page sits at its margins, so Box places each view inside
    // them. Both values go back to 0 at the end.
    page.SetTop(page.TopMargin * fr01cm);
    const double printableWidth = page.Width() - (page.LeftMargin + page.RightMargin) * fr01cm;
    const double printableHeight = page.Height() - (page.TopMargin + page.BottomMargin) * fr01cm;
    if (!IsNoColor(static_cast<uint32_t>(page.Color())))
        canvas.FillRect({offsetX + page.Left() * scale, offsetY + page.Top() * scale,
                         offsetX + (page.Left() + printableWidth) * scale,
                         offsetY + (page.Top() + printableHeight) * scale},
                        static_cast<uint32_t>(page.Color()));
    // Only visible bands at the page's top level are drawn, and of each band only its direct
    // children that are views.
    for (TfrxComponent* c : page.Objects()) {
        auto* band = dynamic_cast<TfrxBand*>(c);
        if (!band || !band->Visible())
            continue;
        for (TfrxComponent* child : band->Objects())
            if (auto* view = dynamic_cast<TfrxView*>(child))
                DrawPreparedView(*view, canvas, scale, offsetX, offsetY, totalPages, painter);
    }
    // BuildPage may keep this page in its cache, so it returns to position 0 for its next user.
    page.SetLeft(0);
    page.SetTop(0);
}

// Count is read once, here; DrawPage passes the live count as the page total. Both callbacks hold
// the store by reference and the painter by copy, and an index with no page element draws nothing.
PageSource ViewOfPreparedPages(TfrxPreviewPages& pages, ViewPainter painter) {
    PageSource view;
    view.Count = pages.Count();
    view.PageSize = [&pages](int page) { return pages.PagePixelSize(page); };
    view.DrawPage = [&pages, painter](int page, Canvas& canvas, double scale, double x, double y) {
        if (TfrxReportPage* built = pages.BuildPage(page))
            DrawPreparedPage(*built, canvas, scale, x, y, pages.Count(), painter);
    };
    return view;
}

} // namespace kanvo
