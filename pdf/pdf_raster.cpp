// The raster path of the page writer: a view painted on a white bitmap,
// written as an inline JPEG image, then its frame as vector lines.
#include "pdf/pdf_raster.h"

#include "report/rich/rich_view.h"

#include "pdf/pdf_file.h"
#include "platform/graphics/image_codecs.h"
#include "report/engine/memo_layout.h"
#include "report/model/views.h"

#include <cmath>

namespace kanvo {
namespace {

// Nearest integer, halves to even (the default rounding mode); values
// beyond ±10⁹ (and NaN) are held there instead of overflowing the int.
int RoundEven(double v) {
    // The test is written as "not greater than" so that NaN, which fails every comparison, also
    // lands here; isnan then separates it out. For example, NaN gives 0 and −3e9 gives
    // −1000000000.
    if (!(v > -1e9))
        return std::isnan(v) ? 0 : -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(std::nearbyint(v));
}

// Colours are stored as signed 32-bit values. The no-colour test runs on the same bits read as
// unsigned.
bool NoColor(int32_t color) {
    return IsNoColor(static_cast<uint32_t>(color));
}

uint32_t Colour(int32_t color) {
    return static_cast<uint32_t>(color);
}

// Converts the integer draw rectangle into a RectF made of its two corners, (x, y) and (x1, y1),
// rather than a width and height.
RectF Box(const ViewDrawRect& r) {
    return RectF{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.x1),
                 static_cast<double>(r.y1)};
}

// Paints the plain fill in the view's colour, unless it has no colour. It then lays any hatch over
// it in the frame's colour. There is no hatch when the frame has no colour or the brush style
// comes before bsHorizontal.
void PaintBackground(const TfrxView& view, Canvas& canvas, const ViewDrawRect& r) {
    if (!NoColor(view.Color))
        canvas.FillRect(Box(r), Colour(view.Color));
    // The report's brush style number is cast straight to the canvas BrushStyle at the next step.
    // The two enumerations must therefore number their hatch styles alike.
    const int hatch = static_cast<int>(view.BrushStyle);
    if (hatch >= static_cast<int>(TBrushStyle::bsHorizontal) && !NoColor(view.Frame.Color())) {
        // A clear pen makes Rectangle paint only the hatch brush, with no outline.
        canvas.SetPen(Pen{kColorBlack, 1, PenStyle::Clear});
        canvas.SetBrush(Brush{Colour(view.Frame.Color()), static_cast<BrushStyle>(hatch)});
        canvas.Rectangle(Box(r));
    }
}

// A solid line of `width` pixels along one edge: the pixels from `from` to
// `to` (inclusive) on row or column `at`, widened around it as a thick line
// of one-pixel lines at −(w div 2) … w − 1 − (w div 2).
void ThickEdge(Canvas& canvas, bool horizontal, int at, int from, int to, int width,
               uint32_t color) {
    // A width of zero or less still paints one pixel.
    width = std::max(1, width);
    // Rows (or columns) run from lo up to, but not including, hi. For example, at = 10 and width 3
    // give lo = 9 and hi = 12, which covers 9, 10 and 11.
    const int lo = at - width / 2, hi = lo + width;
    // The ends are stretched by the same split so that adjoining edges meet at the corners. For
    // example, from 5 to 20 with width 3 gives a = 4 and b = 22, which covers 4 … 21. With width 1
    // this is exactly from … to.
    const int a = std::min(from, to) - width / 2, b = std::max(from, to) + width - width / 2;
    if (horizontal)
        canvas.FillRect(RectF{static_cast<double>(a), static_cast<double>(lo),
                              static_cast<double>(b), static_cast<double>(hi)},
                        color);
    else
        canvas.FillRect(RectF{static_cast<double>(lo), static_cast<double>(a),
                              static_cast<double>(hi), static_cast<double>(b)},
                        color);
}

void PaintFrame(const TfrxView& view, Canvas& canvas, const ViewDrawRect& r, double scaleX,
                double scaleY, double frameWidth) {
    const TfrxFrame& frame = view.Frame;
    // The shadow fills a right strip and a bottom strip, each shifted by the shadow width.
    // ComputeDrawRect has already pulled x1 and y1 in by that width, so the shadow stays inside
    // the view's own bounds.
    if (frame.DropShadow) {
        const int sw = RoundEven(scaleX * frame.ShadowWidth);
        const int sh = RoundEven(scaleY * frame.ShadowWidth);
        const auto c = Colour(frame.ShadowColor);
        canvas.FillRect(RectF{static_cast<double>(r.x1), static_cast<double>(r.y + sh),
                              static_cast<double>(r.x1 + sw), static_cast<double>(r.y1 + sh)},
                        c);
        canvas.FillRect(RectF{static_cast<double>(r.x + sw), static_cast<double>(r.y1),
                              static_cast<double>(r.x1 + sw), static_cast<double>(r.y1 + sh)},
                        c);
    }
    // Nothing more is drawn when no side is set, the frame has no colour, or the width in force is
    // zero.
    if (frame.Typ == 0 || NoColor(frame.Color()) || frameWidth == 0)
        return;
    // A side's own width scales with the frame width in force (0 while the
    // writer paints, so nothing is drawn then).
    auto width = [&](const TfrxFrameLine& line) {
        // Each side keeps its share of the frame's nominal width. For example, nominal 1, side 2
        // and frame width 1.5 give 3, and scaleX 1.5 then gives 4.5, which rounds to 4. Every side
        // scales by scaleX, vertical sides included.
        const double w = frame.Width() != 0 ? line.Width * frameWidth / frame.Width() : frameWidth;
        return RoundEven(scaleX * w);
    };
    // The sides are painted top, left, bottom, then right, so later sides cover earlier ones where
    // they overlap at the corners.
    if (frame.Typ & ftTop)
        ThickEdge(canvas, true, r.y, r.x, r.x1, width(frame.TopLine), Colour(frame.TopLine.Color));
    if (frame.Typ & ftLeft)
        ThickEdge(canvas, false, r.x, r.y, r.y1, width(frame.LeftLine),
                  Colour(frame.LeftLine.Color));
    if (frame.Typ & ftBottom)
        ThickEdge(canvas, true, r.y1, r.x, r.x1, width(frame.BottomLine),
                  Colour(frame.BottomLine.Color));
    if (frame.Typ & ftRight)
        ThickEdge(canvas, false, r.x1, r.y, r.y1, width(frame.RightLine),
                  Colour(frame.RightLine.Color));
}

// Picks the codec from the graphic's kind and decodes the stored file bytes. It returns null for
// kinds it does not decode.
std::unique_ptr<Bitmap> DecodeGraphic(const TfrxView& view, const TGraphic& graphic) {
    ImageFormat format;
    switch (graphic.Kind()) {
    case TGraphicKind::Bitmap:
        format = ImageFormat::Bmp;
        break;
    case TGraphicKind::Jpeg:
        format = ImageFormat::Jpeg;
        break;
    case TGraphicKind::Png:
        format = ImageFormat::Png;
        break;
    case TGraphicKind::Icon:
        format = ImageFormat::Ico;
        break;
    default:
        return nullptr; // metafiles and unknown classes: not decoded
    }
    // A decoding failure is thrown again with the view's name added, so the message says which
    // picture failed.
    try {
        return DecodeImage(format, graphic.FileBytes());
    } catch (const EImageError& e) {
        throw EImageError(Format("Picture \"%s\": %s", {view.Name(), e.Message()}));
    }
}

// Draws nothing when there is no graphic, its bytes are empty, or it does not decode to a bitmap.
void DrawPicture(const TfrxPictureView& view, Canvas& canvas, const ViewDrawRect& r, double scaleX,
                 double scaleY) {
    const TGraphic* graphic = view.Picture.Graphic();
    if (!graphic || graphic->FileBytes().empty())
        return;
    std::unique_ptr<Bitmap> image = DecodeGraphic(view, *graphic);
    if (!image)
        return;
    // JPEG pictures reach the canvas through StretchJpeg along with their original file bytes.
    // Every other kind reaches it only as the decoded bitmap.
    const bool jpeg = graphic->Kind() == TGraphicKind::Jpeg;
    auto stretch = [&](const RectF& dest, bool smooth) {
        if (jpeg)
            canvas.StretchJpeg(*image, graphic->FileBytes(), dest, smooth);
        else
            canvas.StretchImage(*image, dest, smooth);
    };
    const int pw = image->Width(), ph = image->Height();
    const bool smooth = view.HightQuality;
    // A stretched picture fills the draw rectangle. With KeepAspectRatio, the side that would
    // overshoot is shortened instead.
    if (view.Stretched) {
        int left = r.x, top = r.y, right = r.x1, bottom = r.y1;
        if (view.KeepAspectRatio) {
            // The axis with the smaller factor decides the size. For example, a 200×100 box and a
            // 400×100 picture give kx = 0.5 and ky = 1, so bottom becomes top + 50 and the width
            // stays 200.
            const double kx = static_cast<double>(r.dx) / pw, ky = static_cast<double>(r.dy) / ph;
            if (ky > kx)
                bottom = top + RoundEven(ph * kx);
            else
                right = left + RoundEven(pw * ky);
            if (view.Center) {
                // The leftover space is halved by integer division. In the example above, my =
                // (100 − 50) / 2 = 25.
                const int mx = (r.dx - (right - left)) / 2, my = (r.dy - (bottom - top)) / 2;
                left += mx, right += mx, top += my, bottom += my;
            }
        }
        stretch(RectF{static_cast<double>(left), static_cast<double>(top),
                      static_cast<double>(right), static_cast<double>(bottom)},
                smooth);
        return;
    }
    // An unstretched picture keeps its pixel size times the scale. For example, 300 px at scale
    // 1.5 is 450 px; centred in a 400 px box it starts 25 px to the left.
    const int tw = RoundEven(pw * scaleX), th = RoundEven(ph * scaleY);
    int left = r.x, top = r.y;
    if (view.Center) {
        left += (r.dx - tw) / 2;
        top += (r.dy - th) / 2;
    }
    // The clip cuts off whatever part of the picture lies outside the box. PushClip and PopClip
    // must stay paired.
    canvas.PushClip(Box(r));
    stretch(RectF{static_cast<double>(left), static_cast<double>(top),
                  static_cast<double>(left + tw), static_cast<double>(top + th)},
            smooth);
    canvas.PopClip();
}

// Draws the shape's outline with a pen of the frame's colour and r.fw pixels wide. The fill and
// any hatch use the view's brush settings.
void DrawShape(const TfrxShapeView& view, Canvas& canvas, const ViewDrawRect& r, double scaleX) {
    const TfrxFrame& frame = view.Frame;
    // A pen of width 0 still draws one pixel.
    const int penWidth = std::max(1, r.fw);
    const Pen pen{Colour(frame.Color()), static_cast<double>(penWidth),
                  NoColor(frame.Color()) ? PenStyle::Clear : PenStyle::Solid};
    // Pixel-centred outlines for odd pen widths, so that a one-pixel line
    // covers exactly the rows and columns X … X1 and Y … Y1.
    const double o = penWidth % 2 == 1 ? 0.5 : 0;
    const double x = r.x + o, y = r.y + o, x1 = r.x1 + o, y1 = r.y1 + o;
    // These halves come from integer division before becoming doubles, so dx = 7 gives hx = 3.
    const double hx = r.dx / 2, hy = r.dy / 2;
    auto outline = [&] {
        switch (view.Shape) {
        case TfrxShapeKind::skRectangle:
            canvas.Rectangle(RectF{x, y, x1, y1});
            break;
        case TfrxShapeKind::skRoundRectangle: {
            // A set Curve is scaled by scaleX × 10. Otherwise the corner is a quarter of the
            // smaller side, and half of it becomes each radius. For example, Curve 2 at scale 1.5
            // gives 30 and radii of 15, while an unset Curve on a 200×80 box gives 20 and radii of
            // 10.
            const int corner =
                view.Curve != 0 ? RoundEven(view.Curve * scaleX * 10) : std::min(r.dx, r.dy) / 4;
            canvas.RoundRect(RectF{x, y, x1, y1}, corner / 2.0, corner / 2.0);
            break;
        }
        case TfrxShapeKind::skEllipse:
            canvas.Ellipse(RectF{x, y, x1, y1});
            break;
        case TfrxShapeKind::skTriangle:
            // The apex sits at the top centre and the base runs along the bottom edge.
            canvas.Polygon({{x1, y1}, {x, y1}, {x + hx, y}});
            break;
        case TfrxShapeKind::skDiamond:
            canvas.Polygon({{x + hx, y}, {x1, y + hy}, {x + hx, y1}, {x, y + hy}});
            break;
        case TfrxShapeKind::skDiagonal1:
            // Diagonal 1 runs from bottom left to top right; diagonal 2 runs from top left to
            // bottom right.
            canvas.Line({x, y1}, {x1, y});
            break;
        case TfrxShapeKind::skDiagonal2:
            canvas.Line({x, y}, {x1, y1});
            break;
        }
    };
    // A solid brush needs one pass that fills with the view's colour, or fills nothing when it has
    // no colour. A hatch brush takes two passes: a solid fill under a clear pen, then the hatch in
    // the frame's colour under the real pen.
    const bool solid = view.BrushStyle == TBrushStyle::bsSolid;
    if (!solid && !NoColor(view.Color)) {
        // The fill first, then the hatch over it.
        canvas.SetPen(Pen{kColorBlack, 1, PenStyle::Clear});
        canvas.SetBrush(Brush{Colour(view.Color), BrushStyle::Solid});
        outline();
    }
    canvas.SetPen(pen);
    if (solid)
        canvas.SetBrush(
            Brush{Colour(view.Color), NoColor(view.Color) ? BrushStyle::Clear : BrushStyle::Solid});
    else
        canvas.SetBrush(Brush{Colour(frame.Color()), static_cast<BrushStyle>(view.BrushStyle)});
    outline();
}

// Draws nothing when the frame has no colour or its width is zero, either nominally or after
// scaling.
void DrawLine(const TfrxCustomLineView& view, Canvas& canvas, const ViewDrawRect& r) {
    const TfrxFrame& frame = view.Frame;
    if (NoColor(frame.Color()) || frame.Width() == 0 || r.fw == 0)
        return;
    if (!view.Diagonal) {
        // A straight line runs along its longer side. When width ≤ height it is a vertical line on
        // column x; otherwise it is a horizontal line on row y. A view with no width and no height
        // counts as vertical.
        if (view.Width() <= view.Height())
            ThickEdge(canvas, false, r.x, r.y, r.y1, r.fw, Colour(frame.Color()));
        else
            ThickEdge(canvas, true, r.y, r.x, r.x1, r.fw, Colour(frame.Color()));
        return;
    }
    canvas.SetPen(Pen{Colour(frame.Color()), static_cast<double>(r.fw), PenStyle::Solid});
    // The half-pixel shift centres a diagonal line of odd width on the pixel rows and columns, as
    // DrawShape does for its outlines.
    canvas.Line({r.x + 0.5, r.y + 0.5}, {r.x1 + 0.5, r.y1 + 0.5});
}

// Sets a frame's width for a while and then puts back the frame's and every
// side's own width.
class FrameWidthScope {
public:
    // All four side widths are saved along with the overall width because the destructor writes
    // all five back. Whatever SetWidth changes on the sides is undone too. Copying is deleted so
    // that the restore happens only once.
    FrameWidthScope(TfrxFrame& frame, double width)
        : frame_(frame),
          width_(frame.Width()), sides_{frame.LeftLine.Width, frame.TopLine.Width,
                                        frame.RightLine.Width, frame.BottomLine.Width} {
        frame.SetWidth(width);
    }
    ~FrameWidthScope() {
        frame_.SetWidth(width_);
        frame_.LeftLine.Width = sides_[0];
        frame_.TopLine.Width = sides_[1];
        frame_.RightLine.Width = sides_[2];
        frame_.BottomLine.Width = sides_[3];
    }
    FrameWidthScope(const FrameWidthScope&) = delete;
    FrameWidthScope& operator=(const FrameWidthScope&) = delete;

private:
    TfrxFrame& frame_;
    double width_;
    double sides_[4];
};

} // namespace

// Each edge is rounded on its own, so dx may differ from the scaled width rounded. For example,
// left 10.4 and width 10.2 at scale 1 give x = 10, x1 = 21 and dx = 11.
ViewDrawRect ComputeDrawRect(const TfrxView& view, double scaleX, double scaleY, double offsetX,
                             double offsetY, std::optional<double> frameWidth) {
    ViewDrawRect r;
    const double l = view.AbsLeft(), t = view.AbsTop();
    r.x = RoundEven(offsetX + scaleX * l);
    r.y = RoundEven(offsetY + scaleY * t);
    r.x1 = RoundEven(offsetX + scaleX * (l + view.Width()));
    r.y1 = RoundEven(offsetY + scaleY * (t + view.Height()));
    // With a drop shadow, the right and bottom edges move in by the scaled shadow width, which
    // leaves room for PaintFrame's shadow strips inside the bounds.
    if (view.Frame.DropShadow) {
        r.x1 -= RoundEven(scaleX * view.Frame.ShadowWidth);
        r.y1 -= RoundEven(scaleY * view.Frame.ShadowWidth);
    }
    r.dx = r.x1 - r.x;
    r.dy = r.y1 - r.y;
    // The pixel frame width uses the override when one is given and the frame's own width
    // otherwise, scaled by scaleX.
    r.fw = RoundEven(scaleX * frameWidth.value_or(view.Frame.Width()));
    return r;
}

void DrawView(const TfrxView& view, Canvas& canvas, double scaleX, double scaleY, double offsetX,
              double offsetY, std::optional<double> frameWidth) {
    // Memos and rich text are drawn by their own layers, on the object
    // itself (placeholders, AutoWidth); the frame width comes back after.
    auto drawOwn = [&](auto& target, auto draw) {
        // The scope exists only when an override width is given. It is destroyed when the lambda
        // returns, after Restore, and only then are the frame's widths put back.
        std::optional<FrameWidthScope> scope;
        if (frameWidth)
            scope.emplace(target.Frame, *frameWidth);
        canvas.Save();
        draw(target, canvas, scaleX, scaleY, offsetX, offsetY);
        canvas.Restore();
    };
    if (const auto* memo = dynamic_cast<const TfrxCustomMemoView*>(&view)) {
        // The const is cast away because the memo and rich drawers take the object as mutable, and
        // FrameWidthScope writes into its frame.
        drawOwn(const_cast<TfrxCustomMemoView&>(*memo),
                [](TfrxCustomMemoView& m, Canvas& c, double sx, double sy, double ox, double oy) {
                    DrawMemo(m, c, sx, sy, ox, oy);
                });
        return;
    }
    if (const auto* rich = dynamic_cast<const TfrxRichView*>(&view)) {
        drawOwn(const_cast<TfrxRichView&>(*rich),
                [](TfrxRichView& v, Canvas& c, double sx, double sy, double ox, double oy) {
                    DrawRichView(v, c, sx, sy, ox, oy);
                });
        return;
    }
    const double fw = frameWidth.value_or(view.Frame.Width());
    const ViewDrawRect r = ComputeDrawRect(view, scaleX, scaleY, offsetX, offsetY, fw);
    canvas.Save();
    // Shapes and lines skip the background fill. Other views get the background, then any picture,
    // then the frame, so the frame lies over the picture.
    if (const auto* shape = dynamic_cast<const TfrxShapeView*>(&view)) {
        DrawShape(*shape, canvas, r, scaleX);
    } else if (const auto* line = dynamic_cast<const TfrxCustomLineView*>(&view)) {
        DrawLine(*line, canvas, r);
    } else {
        PaintBackground(view, canvas, r);
        if (const auto* picture = dynamic_cast<const TfrxPictureView*>(&view))
            DrawPicture(*picture, canvas, r, scaleX, scaleY);
        PaintFrame(view, canvas, r, scaleX, scaleY, fw);
    }
    canvas.Restore();
}

// Only pictures and rich views are painted here, with one scale for both axes and no frame-width
// override. It returns false for every other view so the caller knows nothing was drawn.
bool PaintPreviewView(TfrxView& view, Canvas& canvas, double scale, double offsetX,
                      double offsetY) {
    if (!dynamic_cast<TfrxPictureView*>(&view) && !dynamic_cast<TfrxRichView*>(&view))
        return false;
    DrawView(view, canvas, scale, scale, offsetX, offsetY);
    return true;
}

} // namespace kanvo
