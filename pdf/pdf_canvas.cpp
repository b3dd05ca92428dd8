#include "pdf/pdf_canvas.h"

#include "pdf/pdf_file.h"
#include "pdf/pdf_unicode_font.h"

#include <cmath>

namespace kanvo {
namespace {

// Control point distance of a quarter circle drawn with one cubic curve.
constexpr double kKappa = 0.5522847498;

std::string N(double v) {
    return FormatNumber(v);
}

// Six decimals for the scale of the page transform.
std::string Fine(double v) {
    const long long millionths = std::llround(v * 1e6);
    const bool negative = millionths < 0;
    const unsigned long long m =
        static_cast<unsigned long long>(negative ? -millionths : millionths);
    std::string fraction = std::to_string(m % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(m / 1000000) + "." + fraction;
}

std::string P(double x, double y) {
    return N(x) + " " + N(y);
}

std::string ColorText(uint32_t color) {
    const kanvo::Rgb c = ColorToRgb(color);
    auto part = [](int v) {
        // Three decimals keep every 8-bit value distinct.
        const long thousandths = std::lround(v / 255.0 * 1000);
        std::string s = std::to_string(thousandths / 1000) + ".";
        const long f = thousandths % 1000;
        s += static_cast<char>('0' + f / 100);
        s += static_cast<char>('0' + f / 10 % 10);
        s += static_cast<char>('0' + f % 10);
        return s;
    };
    return part(c.r) + " " + part(c.g) + " " + part(c.b);
}

std::string Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    return P(x1, y1) + " " + P(x2, y2) + " " + P(x3, y3) + " c\r\n";
}

std::string RectPath(const RectF& r) {
    return P(r.left, r.top) + " " + P(r.Width(), r.Height()) + " re\r\n";
}

} // namespace

std::string PdfEllipsePath(const RectF& r) {
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const double rx = r.Width() / 2, ry = r.Height() / 2, kx = rx * kKappa, ky = ry * kKappa;
    std::string s = P(cx + rx, cy) + " m\r\n";
    s += Curve(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    s += Curve(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    s += Curve(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    s += Curve(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    return s + "h\r\n";
}

PdfCanvas::PdfCanvas(TfrxPDFPage& page, double scale)
    : page_(page), scale_(scale), originX_(page.MarginLeft / 0.75 * scale),
      originY_(page.MarginTop / 0.75 * scale) {
    const double k = 0.75 / scale;
    page_.WriteLine("q");
    page_.WriteLine(Fine(k) + " 0 0 " + Fine(-k) + " 0 " + N(page_.Height) + " cm");
}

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
    page_.WriteLine("q");
    page_.Write(
        RectPath(RectF{r.left, r.top, std::max(r.left, r.right), std::max(r.top, r.bottom)}));
    page_.WriteLine("W n");
}

void PdfCanvas::DoPopClip() {
    page_.WriteLine("Q");
}

void PdfCanvas::DoFillRect(const RectF& r, uint32_t color) {
    page_.WriteLine(ColorText(color) + " rg");
    page_.Write(RectPath(r));
    page_.WriteLine("f");
}

void PdfCanvas::Paint(const std::string& path, bool fill, const RectF& b) {
    const Brush& brush = GetBrush();
    const Pen& pen = GetPen();
    if (fill && brush.style != BrushStyle::Clear && !IsNoColor(brush.color)) {
        if (brush.style == BrushStyle::Solid) {
            page_.WriteLine(ColorText(brush.color) + " rg");
            page_.Write(path);
            page_.WriteLine("f");
        } else {
            // Hatch lines one report pixel wide and 8 apart (as the screen
            // draws them at 100 %), from the origin, clipped to the shape.
            const double step = 8 * scale_;
            page_.WriteLine("q");
            page_.Write(path);
            page_.WriteLine("W n");
            page_.WriteLine(ColorText(brush.color) + " RG " + N(scale_) + " w [] 0 d");
            std::string lines;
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
            if (horizontal)
                for (double y = y0 + mid; y < y1; y += step)
                    lines += P(x0, y) + " m " + P(x1, y) + " l\r\n";
            if (vertical)
                for (double x = x0 + mid; x < x1; x += step)
                    lines += P(x, y0) + " m " + P(x, y1) + " l\r\n";
            if (forward)
                for (double d = -span; d < span; d += step)
                    lines += P(x0 + d, y0) + " m " + P(x0 + d + span, y0 + span) + " l\r\n";
            if (backward)
                for (double d = -span; d < 2 * span; d += step)
                    lines += P(x0 + d, y0) + " m " + P(x0 + d - span, y0 + span) + " l\r\n";
            page_.Write(lines);
            page_.WriteLine("S");
            page_.WriteLine("Q");
        }
    }
    if (pen.style == PenStyle::Clear || IsNoColor(pen.color) || pen.width <= 0)
        return;
    const double w = std::max(1.0, pen.width);
    std::string dash = "[]";
    switch (pen.style) {
    case PenStyle::Dash:
        dash = "[" + N(6 * w) + " " + N(2 * w) + "]";
        break;
    case PenStyle::Dot:
        dash = "[" + N(w) + " " + N(w) + "]";
        break;
    case PenStyle::DashDot:
        dash = "[" + N(6 * w) + " " + N(2 * w) + " " + N(w) + " " + N(2 * w) + "]";
        break;
    case PenStyle::DashDotDot:
        dash = "[" + N(6 * w) + " " + N(2 * w) + " " + N(w) + " " + N(2 * w) + " " + N(w) + " " +
               N(2 * w) + "]";
        break;
    default:
        break;
    }
    page_.WriteLine(ColorText(pen.color) + " RG " + N(pen.width) + " w 0 J 0 j " + dash + " 0 d");
    page_.Write(path);
    page_.WriteLine("S");
}

void PdfCanvas::DoPath(const std::vector<PointF>& points, bool closed, bool fill) {
    std::string path = P(points[0].x, points[0].y) + " m\r\n";
    RectF b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (size_t i = 1; i < points.size(); ++i) {
        path += P(points[i].x, points[i].y) + " l\r\n";
        b.left = std::min(b.left, points[i].x);
        b.right = std::max(b.right, points[i].x);
        b.top = std::min(b.top, points[i].y);
        b.bottom = std::max(b.bottom, points[i].y);
    }
    if (closed)
        path += "h\r\n";
    Paint(path, fill && closed, b);
}

void PdfCanvas::DoEllipse(const RectF& r) {
    if (r.Width() == 0 || r.Height() == 0)
        return;
    Paint(PdfEllipsePath(r), true, r);
}

void PdfCanvas::DoRoundRect(const RectF& r, double rx, double ry) {
    rx = std::min(rx, std::abs(r.Width()) / 2);
    ry = std::min(ry, std::abs(r.Height()) / 2);
    if (rx <= 0 || ry <= 0) {
        Rectangle(r);
        return;
    }
    const double kx = rx * kKappa, ky = ry * kKappa;
    std::string s = P(r.left + rx, r.top) + " m\r\n";
    s += P(r.right - rx, r.top) + " l\r\n";
    s += Curve(r.right - rx + kx, r.top, r.right, r.top + ry - ky, r.right, r.top + ry);
    s += P(r.right, r.bottom - ry) + " l\r\n";
    s += Curve(r.right, r.bottom - ry + ky, r.right - rx + kx, r.bottom, r.right - rx, r.bottom);
    s += P(r.left + rx, r.bottom) + " l\r\n";
    s += Curve(r.left + rx - kx, r.bottom, r.left, r.bottom - ry + ky, r.left, r.bottom - ry);
    s += P(r.left, r.top + ry) + " l\r\n";
    s += Curve(r.left, r.top + ry - ky, r.left + rx - kx, r.top, r.left + rx, r.top);
    Paint(s + "h\r\n", true, r);
}

void PdfCanvas::WriteImage(const std::string& name, const RectF& d) {
    // The unit square's top row (y = 1) goes to the top of the rectangle.
    page_.WriteLine("q");
    page_.WriteLine(N(d.Width()) + " 0 0 " + N(-d.Height()) + " " + P(d.left, d.bottom) + " cm");
    page_.WriteLine(name + " Do");
    page_.WriteLine("Q");
}

void PdfCanvas::DoStretchImage(const Bitmap& image, const RectF& dest, bool smooth) {
    WriteImage(page_.File().BitmapImage(image, smooth), dest);
}

void PdfCanvas::DoStretchJpeg(const Bitmap& image, std::string_view jpeg, const RectF& dest,
                              bool smooth) {
    WriteImage(page_.File().JpegImage(image, jpeg, smooth), dest);
}

void PdfCanvas::DoText(double x, double y, std::u16string_view text,
                       const std::vector<int>& advances, const TextOutOptions& options) {
    auto& service = FontService::Instance();
    const FontFace& base = Face();
    const int px = FontPixelHeight();
    if (px <= 0)
        return;
    const FontPixelMetrics metrics = service.PixelMetrics(base, px);
    const int style = Font().style;
    const double a = FontEscapement() / 10.0 * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // Baseline origin: the cell's top-left corner moved down by the ascent
    // in the text's own direction.
    const double bx = x + metrics.ascent * s, by = y + metrics.ascent * c;
    TfrxPDFFile& file = page_.File();

    page_.WriteLine("q");
    if (options.clip) {
        const RectF& k = *options.clip;
        page_.Write(
            RectPath(RectF{k.left, k.top, std::max(k.left, k.right), std::max(k.top, k.bottom)}));
        page_.WriteLine("W n");
    }
    page_.WriteLine(ColorText(Font().color) + " rg");
    std::string out =
        "BT\r\n" + N(c) + " " + N(-s) + " " + N(-s) + " " + N(-c) + " " + P(bx, by) + " Tm\r\n";
    PdfUnicodeFont* current = nullptr;
    std::string run;    // TJ array content
    double pending = 0; // adjustment waiting before the next glyph (1/1000 em)
    double pen = 0;
    auto flush = [&] {
        if (!run.empty())
            out += "[" + run + "] TJ\r\n";
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        double advance = i < advances.size() ? advances[i] : 0;
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
            advance += i < advances.size() ? advances[i] : 0;
        }
        pen += advance;
        if (ch < 0x20 || ch == 0xAD) {
            pending -= advance * 1000.0 / px;
            continue;
        }
        const FontFace& face =
            ch == u' ' || ch == 0xA0 ? base : service.FaceForChar(base, ch, style);
        PdfUnicodeFont& font = file.UnicodeFont(face);
        if (&font != current) {
            flush();
            out += font.ResourceName() + " " + std::to_string(px) + " Tf\r\n";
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
        pending = font.Width(glyph) - advance * 1000.0 / px;
    }
    flush();
    out += "ET\r\n";
    page_.Write(out);
    if (style & (kFontUnderline | kFontStrikeOut)) {
        const double thick = metrics.underlineThickness;
        page_.WriteLine(N(c) + " " + N(-s) + " " + N(s) + " " + N(c) + " " + P(x, y) + " cm");
        std::string rules;
        if (style & kFontUnderline)
            rules += RectPath(RectF{0, metrics.ascent + metrics.underlinePosition - thick / 2, pen,
                                    metrics.ascent + metrics.underlinePosition + thick / 2});
        if (style & kFontStrikeOut)
            rules += RectPath(RectF{0, metrics.ascent - metrics.strikeOutPosition - thick / 2, pen,
                                    metrics.ascent - metrics.strikeOutPosition + thick / 2});
        page_.Write(rules);
        page_.WriteLine("f");
    }
    page_.WriteLine("Q");
}

} // namespace kanvo
