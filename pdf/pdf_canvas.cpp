/*
 * Turns the canvas's drawing calls into PDF content-stream operators appended to one page's
 * buffer. The constructor opens a graphics state and sets a matrix that maps canvas units to
 * points with y growing down the page, and the destructor closes that state, so every save and
 * clip pushed in between must be popped first. Shapes build their path text in the reused path_
 * buffer and hand it to Paint, which fills it (solid or hatched) with the brush and then strokes
 * it with the pen. Text and images go out as their own q…Q blocks, with fonts and images
 * registered in the page's file, which returns the resource names written here.
 */
#include "pdf/pdf_canvas.h"

#include "pdf/pdf_file.h"
#include "pdf/pdf_unicode_font.h"

#include <cmath>

namespace kanvo {
namespace {

// Control point distance of a quarter circle drawn with one cubic curve.
constexpr double kKappa = 0.5522847498;

// Operators go straight into a buffer (the page's content or a path being
// built): numbers are formatted in place, no string per number.
void N(std::string& out, double v) {
    AppendNumber(out, v);
}

// Writes a coordinate pair as "x y"; the separator before the operator that follows is left to the
// caller.
void P(std::string& out, double x, double y) {
    AppendNumber(out, x);
    out += ' ';
    AppendNumber(out, y);
}

// Six decimals for the scale of the page transform.
void Fine(std::string& out, double v) {
    // Works in millionths: the six fraction digits are written from the right, then the point,
    // then the integer part (at least one digit) and the sign. For 0.375 this gives 375000 and
    // "0.375000"; for -1.5 it gives "-1.500000".
    const long long millionths = std::llround(v * 1e6);
    const bool negative = millionths < 0;
    unsigned long long m = static_cast<unsigned long long>(negative ? -millionths : millionths);
    char digits[32];
    char* end = digits + sizeof digits;
    char* p = end;
    for (int i = 0; i < 6; ++i, m /= 10)
        *--p = static_cast<char>('0' + m % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (negative)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

// Writes the three components as PDF colour operands from 0 to 1, each with one digit before the
// point: for 128 the thousandths are 501.96, rounded to 502 and written "0.502", and 255 gives
// "1.000".
void ColorText(std::string& out, uint32_t color) {
    const kanvo::Rgb c = ColorToRgb(color);
    auto part = [&out](int v) {
        // Three decimals keep every 8-bit value distinct.
        const long thousandths = std::lround(v / 255.0 * 1000);
        const long f = thousandths % 1000;
        const char digits[5] = {
            static_cast<char>('0' + thousandths / 1000), '.', static_cast<char>('0' + f / 100),
            static_cast<char>('0' + f / 10 % 10), static_cast<char>('0' + f % 10)};
        out.append(digits, 5);
    };
    part(c.r);
    out += ' ';
    part(c.g);
    out += ' ';
    part(c.b);
}

// Appends a cubic Bézier segment "c" from the current point, with two control points and the end
// point.
void Curve(std::string& out, double x1, double y1, double x2, double y2, double x3, double y3) {
    P(out, x1, y1);
    out += ' ';
    P(out, x2, y2);
    out += ' ';
    P(out, x3, y3);
    out.append(" c\r\n");
}

// Appends "re" with the top-left corner and the signed width and height; under the page matrix a
// positive height extends down the page.
void RectPath(std::string& out, const RectF& r) {
    P(out, r.left, r.top);
    out += ' ';
    P(out, r.Width(), r.Height());
    out.append(" re\r\n");
}

void MoveTo(std::string& out, double x, double y) {
    P(out, x, y);
    out.append(" m\r\n");
}

void LineTo(std::string& out, double x, double y) {
    P(out, x, y);
    out.append(" l\r\n");
}

// Four quarter curves from the right-most point through the bottom, left and top points in canvas
// terms; each control point lies kKappa times the radius along the tangent, so for rx 100 the
// first curve's controls sit 55.23 units from its ends.
void AppendEllipsePath(std::string& s, const RectF& r) {
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const double rx = r.Width() / 2, ry = r.Height() / 2, kx = rx * kKappa, ky = ry * kKappa;
    MoveTo(s, cx + rx, cy);
    Curve(s, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    Curve(s, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    Curve(s, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    Curve(s, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    s.append("h\r\n");
}

} // namespace

// The same ellipse path the canvas draws, as operator text for callers that need it.
std::string PdfEllipsePath(const RectF& r) {
    std::string s;
    AppendEllipsePath(s, r);
    return s;
}

PdfCanvas::PdfCanvas(TfrxPDFPage& page, double scale)
    : page_(page), scale_(scale), originX_(page.MarginLeft / 0.75 * scale),
      originY_(page.MarginTop / 0.75 * scale) {
    // The matrix k 0 0 -k 0 Height maps a canvas point (x, y) to (k·x, Height − k·y) in points, so
    // y runs down from the page's top edge. At scale 2, canvas (200, 100) lands at (75, Height −
    // 37.5). The "q" opened here is closed by the destructor.
    const double k = 0.75 / scale;
    std::string& out = page_.Out();
    out.append("q\r\n");
    Fine(out, k);
    out.append(" 0 0 ");
    Fine(out, -k);
    out.append(" 0 ");
    N(out, page_.Height);
    out.append(" cm\r\n");
}

// Closes the state the constructor opened; if a save or clip is still open, this Q ends that one
// instead.
PdfCanvas::~PdfCanvas() {
    page_.WriteLine("Q");
}

void PdfCanvas::DoSave() {
    page_.WriteLine("q");
}

void PdfCanvas::DoRestore() {
    page_.WriteLine("Q");
}

void PdfCanvas::DoPushClip(const RectF& r) {
    std::string& out = page_.Out();
    out.append("q\r\n");
    // An inverted rectangle is normalised to zero width or height, so left 10 and right 5 clip
    // everything away; "W n" sets the clip without painting.
    RectPath(out, RectF{r.left, r.top, std::max(r.left, r.right), std::max(r.top, r.bottom)});
    out.append("W n\r\n");
}

void PdfCanvas::DoPopClip() {
    page_.WriteLine("Q");
}

void PdfCanvas::DoFillRect(const RectF& r, uint32_t color) {
    std::string& out = page_.Out();
    // The fill colour is set outside any q/Q and stays in force for later operators that do not
    // set their own.
    ColorText(out, color);
    out.append(" rg\r\n");
    RectPath(out, r);
    out.append("f\r\n");
}

// Fills first, then strokes, so the outline lies over the fill. The bounds b only place the hatch
// grid; the shape is whatever path holds.
void PdfCanvas::Paint(const std::string& path, bool fill, const RectF& b) {
    const Brush& brush = GetBrush();
    const Pen& pen = GetPen();
    std::string& out = page_.Out();
    if (fill && brush.style != BrushStyle::Clear && !IsNoColor(brush.color)) {
        if (brush.style == BrushStyle::Solid) {
            ColorText(out, brush.color);
            out.append(" rg\r\n");
            out.append(path);
            out.append("f\r\n");
        } else {
            // Hatch lines one report pixel wide and 8 apart (as the screen
            // draws them at 100 %), from the origin, clipped to the shape.
            const double step = 8 * scale_;
            out.append("q\r\n");
            out.append(path);
            out.append("W n\r\n");
            ColorText(out, brush.color);
            out.append(" RG ");
            N(out, scale_);
            out.append(" w [] 0 d\r\n");
            // The grid starts at the multiple of step at or before the bounds and runs one step
            // past them, so neighbouring shapes hatch in line. With scale 1 and bounds 0 to 10 the
            // grid spans 0 to 18, and horizontal lines fall at y 3.5 and 11.5.
            const double x0 = std::floor(b.left / step) * step,
                         y0 = std::floor(b.top / step) * step;
            const double x1 = b.right + step, y1 = b.bottom + step, span = (x1 - x0) + (y1 - y0);
            const bool horizontal =
                brush.style == BrushStyle::Horizontal || brush.style == BrushStyle::Cross;
            const bool vertical =
                brush.style == BrushStyle::Vertical || brush.style == BrushStyle::Cross;
            const bool forward =
                brush.style == BrushStyle::FDiagonal || brush.style == BrushStyle::DiagCross;
            const bool backward =
                brush.style == BrushStyle::BDiagonal || brush.style == BrushStyle::DiagCross;
            const double mid = 3.5 * scale_;
            auto line = [&out](double ax, double ay, double bx, double by) {
                P(out, ax, ay);
                out.append(" m ");
                P(out, bx, by);
                out.append(" l\r\n");
            };
            if (horizontal)
                for (double y = y0 + mid; y < y1; y += step)
                    line(x0, y, x1, y);
            if (vertical)
                for (double x = x0 + mid; x < x1; x += step)
                    line(x, y0, x, y1);
            // span is the extended box's width plus height, so each 45-degree line crosses the
            // whole box; forward lines fall to the right and backward ones to the left, hence the
            // wider range of starts for the latter.
            if (forward)
                for (double d = -span; d < span; d += step)
                    line(x0 + d, y0, x0 + d + span, y0 + span);
            if (backward)
                for (double d = -span; d < 2 * span; d += step)
                    line(x0 + d, y0, x0 + d - span, y0 + span);
            // One stroke draws every hatch line; Q then drops the clip, the stroke colour and the
            // one-pixel width.
            out.append("S\r\nQ\r\n");
        }
    }
    if (pen.style == PenStyle::Clear || IsNoColor(pen.color) || pen.width <= 0)
        return;
    // Dashes scale with the width but never with less than 1, while the stroke width stays
    // pen.width: a 0.5 pen dashes [6 2], a 3 pen [18 6]. The caps are butt and the joins miter.
    const double w = std::max(1.0, pen.width);
    ColorText(out, pen.color);
    out.append(" RG ");
    N(out, pen.width);
    out.append(" w 0 J 0 j ");
    // The dash pattern in multiples of the width.
    auto dash = [&out, w](std::initializer_list<double> lengths) {
        out += '[';
        bool first = true;
        for (double length : lengths) {
            if (!first)
                out += ' ';
            first = false;
            N(out, length * w);
        }
        out += ']';
    };
    switch (pen.style) {
    case PenStyle::Dash:
        dash({6, 2});
        break;
    case PenStyle::Dot:
        dash({1, 1});
        break;
    case PenStyle::DashDot:
        dash({6, 2, 1, 2});
        break;
    case PenStyle::DashDotDot:
        dash({6, 2, 1, 2, 1, 2});
        break;
    // Every other style, solid included, clears any earlier dash pattern.
    default:
        out.append("[]");
        break;
    }
    out.append(" 0 d\r\n");
    out.append(path);
    out.append("S\r\n");
}

// points must hold at least one point. The bounds follow the points for a hatch, and an open path
// is only stroked, never filled.
void PdfCanvas::DoPath(const std::vector<PointF>& points, bool closed, bool fill) {
    std::string& path = path_;
    path.clear();
    MoveTo(path, points[0].x, points[0].y);
    RectF b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (size_t i = 1; i < points.size(); ++i) {
        LineTo(path, points[i].x, points[i].y);
        b.left = std::min(b.left, points[i].x);
        b.right = std::max(b.right, points[i].x);
        b.top = std::min(b.top, points[i].y);
        b.bottom = std::max(b.bottom, points[i].y);
    }
    if (closed)
        path.append("h\r\n");
    Paint(path, fill && closed, b);
}

// An ellipse with zero width or height draws nothing, not even its outline.
void PdfCanvas::DoEllipse(const RectF& r) {
    if (r.Width() == 0 || r.Height() == 0)
        return;
    path_.clear();
    AppendEllipsePath(path_, r);
    Paint(path_, true, r);
}

void PdfCanvas::DoRoundRect(const RectF& r, double rx, double ry) {
    // Radii are clamped to half the rectangle's size, so rx 40 on a width of 50 becomes 25; a
    // radius that ends up zero or negative draws a plain rectangle.
    rx = std::min(rx, std::abs(r.Width()) / 2);
    ry = std::min(ry, std::abs(r.Height()) / 2);
    if (rx <= 0 || ry <= 0) {
        Rectangle(r);
        return;
    }
    const double kx = rx * kKappa, ky = ry * kKappa;
    std::string& s = path_;
    s.clear();
    // Runs along the top edge, the top-right corner, the right edge and so on, each corner a
    // quarter curve. For a box 0..100 by 0..50 with both radii 10, the first corner runs from (90,
    // 0) to (100, 10) with controls (95.52, 0) and (100, 4.48).
    MoveTo(s, r.left + rx, r.top);
    LineTo(s, r.right - rx, r.top);
    Curve(s, r.right - rx + kx, r.top, r.right, r.top + ry - ky, r.right, r.top + ry);
    LineTo(s, r.right, r.bottom - ry);
    Curve(s, r.right, r.bottom - ry + ky, r.right - rx + kx, r.bottom, r.right - rx, r.bottom);
    LineTo(s, r.left + rx, r.bottom);
    Curve(s, r.left + rx - kx, r.bottom, r.left, r.bottom - ry + ky, r.left, r.bottom - ry);
    LineTo(s, r.left, r.top + ry);
    Curve(s, r.left, r.top + ry - ky, r.left + rx - kx, r.top, r.left + rx, r.top);
    s.append("h\r\n");
    Paint(s, true, r);
}

// The matrix sends the unit square's (0, 0) to (left, bottom) and (0, 1) to (left, bottom −
// height), the top in canvas units; q and Q keep it from touching later drawing.
void PdfCanvas::WriteImage(const std::string& name, const RectF& d) {
    // The unit square's top row (y = 1) goes to the top of the rectangle.
    std::string& out = page_.Out();
    out.append("q\r\n");
    N(out, d.Width());
    out.append(" 0 0 ");
    N(out, -d.Height());
    out += ' ';
    P(out, d.left, d.bottom);
    out.append(" cm\r\n");
    out.append(name);
    out.append(" Do\r\nQ\r\n");
}

void PdfCanvas::DoStretchImage(const Bitmap& image, const RectF& dest, bool smooth) {
    WriteImage(page_.File().BitmapImage(image, smooth), dest);
}

void PdfCanvas::DoStretchJpeg(const Bitmap& image, std::string_view jpeg, const RectF& dest,
                              bool smooth) {
    WriteImage(page_.File().JpegImage(image, jpeg, smooth), dest);
}

// Places each glyph where the advances put it (a missing advance counts as zero) and picks a font
// per character, then draws underline and strike-out as filled rectangles as long as the total
// advance.
void PdfCanvas::DoText(double x, double y, std::u16string_view text,
                       const std::vector<int>& advances, const TextOutOptions& options) {
    auto& service = FontService::Instance();
    const FontFace& base = Face();
    const int px = FontPixelHeight();
    if (px <= 0)
        return;
    const FontPixelMetrics metrics = service.PixelMetrics(base, px);
    const int style = Font().style;
    // The escapement counts tenths of degrees: 900 gives 90 degrees, c 0 and s 1, and so a
    // baseline origin of (x + ascent, y).
    const double a = FontEscapement() / 10.0 * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // Baseline origin: the cell's top-left corner moved down by the ascent
    // in the text's own direction.
    const double bx = x + metrics.ascent * s, by = y + metrics.ascent * c;
    TfrxPDFFile& file = page_.File();

    std::string& out = page_.Out();
    out.append("q\r\n");
    if (options.clip) {
        const RectF& k = *options.clip;
        RectPath(out, RectF{k.left, k.top, std::max(k.left, k.right), std::max(k.top, k.bottom)});
        out.append("W n\r\n");
    }
    ColorText(out, Font().color);
    out.append(" rg\r\nBT\r\n");
    // The text matrix c −s −s −c rotates by the escapement and flips y once more, so glyphs stand
    // upright under the page's flipped matrix; at escapement 0 it is 1 0 0 −1.
    for (double v : {c, -s, -s, -c}) {
        N(out, v);
        out += ' ';
    }
    P(out, bx, by);
    out.append(" Tm\r\n");
    PdfUnicodeFont* current = nullptr;
    std::string& run = path_; // TJ array content
    run.clear();
    double pending = 0; // adjustment waiting before the next glyph (1/1000 em)
    double pen = 0;
    auto flush = [&] {
        if (!run.empty()) {
            out += '[';
            out.append(run);
            out.append("] TJ\r\n");
        }
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        double advance = i < advances.size() ? advances[i] : 0;
        // A high surrogate followed by a low one becomes one code point, and the advances of both
        // units count: D83D DE00 gives 0x1F600.
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
            advance += i < advances.size() ? advances[i] : 0;
        }
        pen += advance;
        // Control characters and the soft hyphen draw no glyph; their advance becomes a move
        // forward, a negative TJ number in thousandths of the font size.
        if (ch < 0x20 || ch == 0xAD) {
            pending -= advance * 1000.0 / px;
            continue;
        }
        // Spaces stay in the base face, and each other character takes the face the service picks.
        // A change of font closes the current TJ array and selects the new one at px size; a
        // pending adjustment survives the switch and opens the next array.
        const FontFace& face =
            ch == u' ' || ch == 0xA0 ? base : service.FaceForChar(base, ch, style);
        PdfUnicodeFont& font = file.UnicodeFont(face);
        if (&font != current) {
            flush();
            out.append(font.ResourceName());
            out += ' ';
            out.append(std::to_string(px));
            out.append(" Tf\r\n");
            current = &font;
        }
        const unsigned glyph = font.Use(ch);
        if (std::abs(pending) > 0.005) {
            AppendNumber(run, pending);
            run += ' ';
        }
        run += '<';
        AppendGlyphHex(run, glyph);
        run += '>';
        // The font's own width minus the layout's advance, written before the next glyph so that
        // glyph lands where the advances say: at px 20 an advance of 10 is 500 thousandths, and a
        // width of 556 leaves 56, which pulls the next glyph back 1.12 pixels. The value left
        // after the last glyph is never written.
        pending = font.Width(glyph) - advance * 1000.0 / px;
    }
    flush();
    out.append("ET\r\n");
    if (style & (kFontUnderline | kFontStrikeOut)) {
        const double thick = metrics.underlineThickness;
        // This matrix rotates about the cell's top-left corner without a flip, so the rectangles
        // use the cell's own axes, y down from its top; the fill colour is still the font's.
        for (double v : {c, -s, s, c}) {
            N(out, v);
            out += ' ';
        }
        P(out, x, y);
        out.append(" cm\r\n");
        // The underline is centred at ascent plus underlinePosition and the strike-out at ascent
        // minus strikeOutPosition, each thick high and pen long.
        if (style & kFontUnderline)
            RectPath(out, RectF{0, metrics.ascent + metrics.underlinePosition - thick / 2, pen,
                                metrics.ascent + metrics.underlinePosition + thick / 2});
        if (style & kFontStrikeOut)
            RectPath(out, RectF{0, metrics.ascent - metrics.strikeOutPosition - thick / 2, pen,
                                metrics.ascent - metrics.strikeOutPosition + thick / 2});
        out.append("f\r\n");
    }
    // Ends the clip, colour and matrices of this text.
    out.append("Q\r\n");
}

} // namespace kanvo
