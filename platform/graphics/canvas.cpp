/*
 * Draws reports through cairo. Bitmap owns a white-filled RGB24 image surface. Canvas is the
 * public front: it checks arguments and the nesting of Save and PushClip before passing calls to
 * Do methods, which CairoCanvas carries out on a cairo context. Shapes become a path that is
 * filled with the current brush and then stroked with the current pen. Text takes its face,
 * advances and metrics from FontService, is reordered for right-to-left runs when asked, and is
 * drawn glyph by glyph with per-character fallback faces.
 */
#include "platform/graphics/canvas.h"

#include "platform/exception.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace kanvo {

namespace {

// Cairo takes channels from 0 to 1, so each 0..255 channel is divided by 255: 128 becomes about
// 0.502.
void SetSource(cairo_t* cr, uint32_t color) {
    Rgb rgb = ColorToRgb(color);
    cairo_set_source_rgb(cr, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
}

// Thrown for a Restore or PopClip that doesn't match the innermost open frame, and by Finish while
// frames remain open.
[[noreturn]] void Unbalanced() {
    throw Exception("Canvas calls unbalanced.");
}

// Code points from the Hebrew block through Arabic Extended-A count as right-to-left. Anything
// outside that range, spaces included, does not.
bool IsRtlChar(char16_t ch) {
    return ch >= 0x0590 && ch <= 0x08FF;
}

// One cairo font face per FreeType face, kept for the life of the process
// like the faces themselves.
cairo_font_face_t* CairoFace(const FontFace& face) {
    // Keyed by FontFace address, so a face is found again only at the same address. The map is
    // used only under FontService's lock, and its cairo faces are never destroyed.
    static std::map<const FontFace*, cairo_font_face_t*> faces;
    auto& service = FontService::Instance();
    std::lock_guard lock(service.Lock());
    auto it = faces.find(&face);
    if (it != faces.end())
        return it->second;
    auto* ft = static_cast<FT_Face>(service.DrawingFace(face));
    // Created with FreeType's default load flags on the face DrawingFace returns.
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_DEFAULT);
    faces.emplace(&face, cf);
    return cf;
}

} // namespace

// ---- Bitmap ----

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height) {
    // Sizes below 1 are raised to 1, so Create(0, 5) gives a 1 x 5 bitmap. The surface is then
    // painted white, the same colour Pixel reports outside the bitmap.
    std::unique_ptr<Bitmap> bitmap(new Bitmap());
    bitmap->width_ = std::max(1, width);
    bitmap->height_ = std::max(1, height);
    bitmap->surface_ =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap->width_, bitmap->height_);
    // Cairo returns a surface in an error state rather than null when it cannot create one, so the
    // status is what has to be checked.
    if (cairo_surface_status(bitmap->surface_) != CAIRO_STATUS_SUCCESS)
        throw Exception(
            Format("Cannot create a bitmap of %d x %d pixels.", {bitmap->width_, bitmap->height_}));
    cairo_t* cr = cairo_create(bitmap->surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    return bitmap;
}

Bitmap::~Bitmap() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

uint32_t Bitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return kColorWhite;
    // Flushing makes pending cairo drawing visible in the raw data before it is read.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    uint32_t px =
        *reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride + x * 4);
    // RGB24 keeps each pixel as a native 32-bit 0x00RRGGBB. The result swaps it so red sits in the
    // low byte: pure red 0x00FF0000 returns 0x000000FF.
    uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    return r | (g << 8) | (b << 16);
}

std::vector<uint8_t> Bitmap::ToRgb() const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    // The output is packed R, G, B per pixel, rows top to bottom with no stride padding, so a 2 x
    // 2 bitmap gives 12 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
    size_t o = 0;
    for (int y = 0; y < height_; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            out[o++] = static_cast<uint8_t>((row[x] >> 16) & 0xFF);
            out[o++] = static_cast<uint8_t>((row[x] >> 8) & 0xFF);
            out[o++] = static_cast<uint8_t>(row[x] & 0xFF);
        }
    }
    return out;
}

void Bitmap::SavePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    if (cairo_surface_write_to_png(surface_, path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw EFileError(Format("Cannot create file \"%s\".", {path}));
}

// ---- Canvas: the checked front ----

void Canvas::SetFont(const FontSpec& font, int pixelHeight, int escapement) {
    // A change of font drops the resolved face, so Face() resolves it again on next use. The
    // height is used as a magnitude of at least 1: -12 and 12 both give 12 pixels, and 0 gives 1.
    if (!(font == font_) || face_ == nullptr)
        face_ = nullptr;
    font_ = font;
    fontPixels_ = std::max(1, std::abs(pixelHeight));
    escapement_ = escapement;
}

const FontFace& Canvas::Face() {
    // Resolved lazily by name and style through FontService and kept until SetFont changes the
    // font.
    if (!face_)
        face_ = &FontService::Instance().Resolve(font_.name, font_.style);
    return *face_;
}

void Canvas::Save() {
    DoSave();
    // The frame is pushed only after the backend has saved. Restore checks before calling
    // DoRestore, so an unbalanced call throws without touching backend state; Save, PushClip,
    // Restore throws because the top frame is a clip.
    stack_.push_back(Frame::Save);
}

void Canvas::Restore() {
    if (stack_.empty() || stack_.back() != Frame::Save)
        Unbalanced();
    stack_.pop_back();
    DoRestore();
}

void Canvas::PushClip(const RectF& rect) {
    DoPushClip(rect);
    stack_.push_back(Frame::Clip);
}

void Canvas::PopClip() {
    if (stack_.empty() || stack_.back() != Frame::Clip)
        Unbalanced();
    stack_.pop_back();
    DoPopClip();
}

void Canvas::Finish() {
    if (!stack_.empty())
        Unbalanced();
}

void Canvas::FillRect(const RectF& rect, uint32_t color) {
    // Empty or inverted rectangles (right <= left or bottom <= top) and the no-colour value draw
    // nothing.
    if (IsNoColor(color) || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    DoFillRect(rect, color);
}

void Canvas::Rectangle(const RectF& r) {
    // A rectangle is a closed four-corner path, filled with the brush and outlined with the pen.
    DoPath({{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}, true,
           true);
}

void Canvas::Line(PointF from, PointF to) {
    // A line is an open path: it is stroked with the pen and never filled.
    DoPath({from, to}, false, false);
}

void Canvas::Polyline(const std::vector<PointF>& points) {
    // Fewer than two points draw nothing. DoPath relies on this, since it reads points[0].
    if (points.size() >= 2)
        DoPath(points, false, false);
}

void Canvas::Polygon(const std::vector<PointF>& points) {
    if (points.size() >= 2)
        DoPath(points, true, true);
}

void Canvas::Ellipse(const RectF& rect) {
    DoEllipse(rect);
}

void Canvas::RoundRect(const RectF& rect, double radiusX, double radiusY) {
    // Negative radii are raised to 0, which DoRoundRect draws as a plain rectangle.
    DoRoundRect(rect, std::max(0.0, radiusX), std::max(0.0, radiusY));
}

void Canvas::StretchImage(const Bitmap& image, const RectF& dest, bool smooth) {
    // Only zero-size targets are skipped. A target with right < left or bottom < top reaches the
    // backend and gets a negative scale there.
    if (dest.right == dest.left || dest.bottom == dest.top)
        return;
    DoStretchImage(image, dest, smooth);
}

void Canvas::StretchJpeg(const Bitmap& image, std::string_view jpeg, const RectF& dest,
                         bool smooth) {
    if (dest.right == dest.left || dest.bottom == dest.top)
        return;
    DoStretchJpeg(image, jpeg, dest, smooth);
}

// Advances are whole pixels, one per UTF-16 unit, at the current height; DoText indexes them the
// same way.
std::vector<int> Canvas::MeasureAdvances(std::u16string_view text) {
    return FontService::Instance().Advances(Face(), text, fontPixels_);
}

int Canvas::TextWidth(std::u16string_view text) {
    return FontService::Instance().TextWidth(Face(), text, fontPixels_);
}

FontPixelMetrics Canvas::TextMetrics() {
    return FontService::Instance().PixelMetrics(Face(), fontPixels_);
}

void Canvas::TextOut(double x, double y, std::u16string_view text, const std::vector<int>* advances,
                     const TextOutOptions& options) {
    if (text.empty())
        return;
    std::vector<int> own;
    // Missing or short advances are measured afresh, and the caller's values then overwrite the
    // start. 3 advances for 5 characters keep those 3 and use measured widths for the last 2.
    if (!advances || advances->size() < text.size()) {
        own = MeasureAdvances(text);
        if (advances)
            std::copy(advances->begin(), advances->end(), own.begin());
        advances = &own;
    }
    // Reordering happens only when asked and when the text holds a right-to-left character.
    // Otherwise text and advances are passed in logical order.
    if (options.rightToLeftReading && std::any_of(text.begin(), text.end(), IsRtlChar)) {
        // Visual order: runs of right-to-left characters are reversed in place.
        std::u16string visual(text);
        std::vector<int> adv(advances->begin(),
                             advances->begin() + static_cast<ptrdiff_t>(text.size()));
        size_t i = 0;
        while (i < visual.size()) {
            if (!IsRtlChar(visual[i])) {
                ++i;
                continue;
            }
            size_t j = i;
            // A run continues through spaces between right-to-left characters but gives back its
            // trailing spaces. With R standing for right-to-left characters, "R1 R2 x" reverses
            // "R1 R2" to "R2 R1" along with their advances and leaves " x" in place.
            while (j < visual.size() && (IsRtlChar(visual[j]) || visual[j] == u' '))
                ++j;
            while (j > i && visual[j - 1] == u' ')
                --j;
            std::reverse(visual.begin() + static_cast<ptrdiff_t>(i),
                         visual.begin() + static_cast<ptrdiff_t>(j));
            std::reverse(adv.begin() + static_cast<ptrdiff_t>(i),
                         adv.begin() + static_cast<ptrdiff_t>(j));
            // The character after a run is a space or a left-to-right character, so the scan steps
            // past it.
            i = j + 1;
        }
        DoText(x, y, visual, adv, options);
        return;
    }
    DoText(x, y, text, *advances, options);
}

// ---- Cairo backend ----

CairoCanvas::CairoCanvas(Bitmap& bitmap) : cr_(cairo_create(bitmap.Surface())), owned_(true) {}

// cairo_reference adds a reference to the borrowed context. The destructor's cairo_destroy drops
// only that reference, and the lender's context stays alive.
CairoCanvas::CairoCanvas(cairo_t* borrowed) : cr_(cairo_reference(borrowed)), owned_(true) {}

CairoCanvas::~CairoCanvas() {
    if (owned_ && cr_)
        cairo_destroy(cr_);
}

void CairoCanvas::DoSave() {
    cairo_save(cr_);
}
void CairoCanvas::DoRestore() {
    cairo_restore(cr_);
}

void CairoCanvas::DoPushClip(const RectF& r) {
    // Saving before clipping lets DoPopClip's restore remove exactly this clip. A negative width
    // or height becomes 0, which clips everything away.
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, std::max(0.0, r.Width()), std::max(0.0, r.Height()));
    cairo_clip(cr_);
}

void CairoCanvas::DoPopClip() {
    cairo_restore(cr_);
}

void CairoCanvas::DoFillRect(const RectF& r, uint32_t color) {
    // The colour is set directly, so the current brush and pen play no part in FillRect.
    SetSource(cr_, color);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    cairo_fill(cr_);
}

void CairoCanvas::FillCurrentPath() {
    const Brush& brush = GetBrush();
    if (brush.style == BrushStyle::Clear || IsNoColor(brush.color))
        return;
    if (brush.style == BrushStyle::Solid) {
        SetSource(cr_, brush.color);
        // The fill keeps the path so StrokeCurrentPath can outline the same shape afterwards.
        cairo_fill_preserve(cr_);
        return;
    }
    // Hatch: an 8 x 8 tile of lines in the brush colour over a transparent
    // background, repeated from the device origin.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* t = cairo_create(tile);
    SetSource(t, brush.color);
    cairo_set_line_width(t, 1);
    cairo_set_antialias(t, CAIRO_ANTIALIAS_NONE);
    auto line = [&](double x1, double y1, double x2, double y2) {
        cairo_move_to(t, x1, y1);
        cairo_line_to(t, x2, y2);
        cairo_stroke(t);
    };
    switch (brush.style) {
    case BrushStyle::Horizontal:
        line(0, 3.5, 8, 3.5);
        break;
    case BrushStyle::Vertical:
        line(3.5, 0, 3.5, 8);
        break;
    case BrushStyle::FDiagonal:
        line(0, 0, 8, 8);
        break;
    case BrushStyle::BDiagonal:
        line(0, 8, 8, 0);
        break;
    case BrushStyle::Cross:
        line(0, 3.5, 8, 3.5);
        line(3.5, 0, 3.5, 8);
        break;
    case BrushStyle::DiagCross:
        line(0, 0, 8, 8);
        line(0, 8, 8, 0);
        break;
    default:
        break;
    }
    cairo_destroy(t);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr_, pattern);
    cairo_fill_preserve(cr_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

void CairoCanvas::StrokeCurrentPath() {
    const Pen& pen = GetPen();
    // A clear pen, no colour or a width of 0 or less means no stroke; any fill already drawn
    // stays.
    if (pen.style == PenStyle::Clear || IsNoColor(pen.color) || pen.width <= 0)
        return;
    SetSource(cr_, pen.color);
    cairo_set_line_width(cr_, pen.width);
    // Dash lengths scale with the pen width on a base of at least 1 pixel. Width 0.5 gives Dash 6
    // on and 2 off; width 3 gives 18 on and 6 off.
    double w = std::max(1.0, pen.width);
    std::vector<double> dashes;
    switch (pen.style) {
    case PenStyle::Dash:
        dashes = {6 * w, 2 * w};
        break;
    case PenStyle::Dot:
        dashes = {1 * w, 1 * w};
        break;
    case PenStyle::DashDot:
        dashes = {6 * w, 2 * w, 1 * w, 2 * w};
        break;
    case PenStyle::DashDotDot:
        dashes = {6 * w, 2 * w, 1 * w, 2 * w, 1 * w, 2 * w};
        break;
    default:
        break;
    }
    // A solid pen leaves the list empty, which turns dashing off. The reset after the stroke keeps
    // the pattern from reaching later strokes.
    cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
    cairo_stroke_preserve(cr_);
    cairo_set_dash(cr_, nullptr, 0, 0);
}

void CairoCanvas::DoPath(const std::vector<PointF>& points, bool closed, bool fill) {
    cairo_new_path(cr_);
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr_, points[i].x, points[i].y);
    if (closed)
        cairo_close_path(cr_);
    // Filling needs a closed path, so Line and Polyline are only stroked. The final new_path
    // discards the path that fill and stroke preserved.
    if (fill && closed)
        FillCurrentPath();
    StrokeCurrentPath();
    cairo_new_path(cr_);
}

void CairoCanvas::DoEllipse(const RectF& r) {
    double w = r.Width(), h = r.Height();
    if (w == 0 || h == 0)
        return;
    cairo_new_path(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, r.left + w / 2, r.top + h / 2);
    // The unit circle is built under a scale of half the rectangle's size. That scale is restored
    // before fill and stroke, so the path keeps its shape but the pen width is not stretched with
    // it.
    cairo_scale(cr_, w / 2, h / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
    FillCurrentPath();
    StrokeCurrentPath();
    cairo_new_path(cr_);
}

void CairoCanvas::DoRoundRect(const RectF& r, double rx, double ry) {
    double w = r.Width(), h = r.Height();
    // Radii are capped at half the side: a 10 x 6 rectangle with radii 8 and 8 gets 5 and 3. A
    // zero radius on either axis falls back to a plain rectangle.
    rx = std::min(rx, std::abs(w) / 2);
    ry = std::min(ry, std::abs(h) / 2);
    if (rx <= 0 || ry <= 0) {
        Rectangle(r);
        return;
    }
    cairo_new_path(cr_);
    auto corner = [&](double cx, double cy, double a1, double a2) {
        cairo_save(cr_);
        cairo_translate(cr_, cx, cy);
        cairo_scale(cr_, rx, ry);
        cairo_arc(cr_, 0, 0, 1, a1, a2);
        cairo_restore(cr_);
    };
    // Quarter ellipses run clockwise on screen from top-right to top-left. cairo_arc joins each
    // one to the previous end with a straight line, which draws the sides.
    corner(r.right - rx, r.top + ry, -M_PI / 2, 0);
    corner(r.right - rx, r.bottom - ry, 0, M_PI / 2);
    corner(r.left + rx, r.bottom - ry, M_PI / 2, M_PI);
    corner(r.left + rx, r.top + ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
    FillCurrentPath();
    StrokeCurrentPath();
    cairo_new_path(cr_);
}

namespace {

// The bitmap with its coverage as a premultiplied ARGB surface: the colours
// were put on white, so colour × coverage = colour on white − (255 − coverage).
cairo_surface_t* WithAlpha(const Bitmap& image) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width(), image.Height());
    cairo_surface_flush(image.Surface());
    const unsigned char* from = cairo_image_surface_get_data(image.Surface());
    unsigned char* to = cairo_image_surface_get_data(surface);
    const int fromStride = cairo_image_surface_get_stride(image.Surface());
    const int toStride = cairo_image_surface_get_stride(surface);
    // Coverage is one byte per pixel, row-major, with Width() entries per row and no stride
    // padding.
    const std::vector<uint8_t>& alpha = image.Alpha();
    for (int y = 0; y < image.Height(); ++y) {
        const auto* src =
            reinterpret_cast<const uint32_t*>(from + static_cast<ptrdiff_t>(y) * fromStride);
        auto* dst = reinterpret_cast<uint32_t*>(to + static_cast<ptrdiff_t>(y) * toStride);
        for (int x = 0; x < image.Width(); ++x) {
            const uint32_t a = alpha[static_cast<size_t>(y) * static_cast<size_t>(image.Width()) +
                                     static_cast<size_t>(x)];
            auto channel = [&](int shift) {
                const int v =
                    static_cast<int>((src[x] >> shift) & 0xFF) - static_cast<int>(255 - a);
                return static_cast<uint32_t>(std::clamp(v, 0, static_cast<int>(a)));
            };
            dst[x] = a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
        }
    }
    // The rows were written into the surface's memory directly, so cairo has to be told before it
    // reads them.
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace

void CairoCanvas::DoStretchImage(const Bitmap& image, const RectF& dest, bool smooth) {
    // Coverage is used only when it has exactly one byte per pixel. Any other size, none included,
    // draws the RGB24 surface as opaque.
    const bool transparent = image.Alpha().size() == static_cast<size_t>(image.Width()) *
                                                         static_cast<size_t>(image.Height());
    cairo_surface_t* source = transparent ? WithAlpha(image) : image.Surface();
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.left, dest.top, dest.Width(), dest.Height());
    // Clipping to the target keeps the image inside it. PAD repeats the edge pixels, so filtering
    // does not blend the border with transparency.
    cairo_clip(cr_);
    cairo_translate(cr_, dest.left, dest.top);
    // The image is scaled to fill the target exactly: a 100 x 40 image in a 50 x 40 target gets
    // factors 0.5 and 1.
    cairo_scale(cr_, dest.Width() / image.Width(), dest.Height() / image.Height());
    cairo_set_source_surface(cr_, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_),
                             smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint(cr_);
    cairo_restore(cr_);
    if (transparent)
        cairo_surface_destroy(source);
}

void CairoCanvas::DoText(double x, double y, std::u16string_view text,
                         const std::vector<int>& advances, const TextOutOptions& options) {
    auto& service = FontService::Instance();
    // The FontService lock is held for the whole draw. It covers face lookups, the fallback search
    // and the CairoFace cache.
    std::lock_guard lock(service.Lock());
    const FontFace& face = Face();
    const int px = FontPixelHeight();
    FontPixelMetrics metrics = service.PixelMetrics(face, px);
    auto* ft = static_cast<FT_Face>(service.DrawingFace(face));

    cairo_save(cr_);
    if (options.clip) {
        const RectF& c = *options.clip;
        cairo_new_path(cr_);
        cairo_rectangle(cr_, c.left, c.top, std::max(0.0, c.Width()), std::max(0.0, c.Height()));
        cairo_clip(cr_);
    }
    cairo_translate(cr_, x, y);
    if (FontEscapement() != 0)
        cairo_rotate(cr_, -FontEscapement() / 10.0 * M_PI / 180.0);
    SetSource(cr_, Font().color);
    cairo_set_font_face(cr_, CairoFace(face));
    cairo_set_font_size(cr_, px);
    cairo_font_options_t* fo = cairo_font_options_create();
    // Hinted metrics and full hinting snap glyphs to the pixel grid, with grey antialiasing.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, fo);
    cairo_font_options_destroy(fo);

    // Glyphs by face: a character the face lacks comes from a fallback face
    // that has it (the PDF writer picks the same one).
    std::vector<std::pair<const FontFace*, std::vector<cairo_glyph_t>>> runs;
    double pen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        const double at = pen;
        // Each glyph sits at the sum of the advances before it, so spacing follows the given
        // advances rather than the font's own.
        pen += advances[i];
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // A valid surrogate pair becomes one code point and uses both advances: D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
            pen += advances[i];
        }
        // Spaces, no-break spaces and control characters only move the pen.
        if (ch == u' ' || ch == 0xA0 || ch < 0x20)
            continue;
        unsigned glyph = FT_Get_Char_Index(ft, ch);
        const FontFace* use = &face;
        // Glyph index 0 means the face lacks the character. FontService then picks a fallback face
        // and gives that face's index.
        if (glyph == 0) {
            use = &service.FaceForChar(face, ch, Font().style);
            glyph = service.GlyphIndex(*use, ch);
        }
        // Neighbouring glyphs from the same face share a run, so the font face is switched only
        // where the face changes.
        if (runs.empty() || runs.back().first != use)
            runs.emplace_back(use, std::vector<cairo_glyph_t>{});
        // The y coordinate is the ascent, so (x, y) is the top of the text cell and the baseline
        // lies ascent pixels below it.
        runs.back().second.push_back(cairo_glyph_t{glyph, at, static_cast<double>(metrics.ascent)});
    }
    for (const auto& [runFace, glyphs] : runs) {
        cairo_set_font_face(cr_, CairoFace(*runFace));
        cairo_set_font_size(cr_, px);
        cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    const int style = Font().style;
    // Underline and strike-out span the whole pen advance. The underline is centred at the
    // baseline plus underlinePosition, and the strike-out at the baseline minus strikeOutPosition.
    if (style & (kFontUnderline | kFontStrikeOut)) {
        double thick = metrics.underlineThickness;
        cairo_new_path(cr_);
        if (style & kFontUnderline)
            cairo_rectangle(cr_, 0, metrics.ascent + metrics.underlinePosition - thick / 2, pen,
                            thick);
        if (style & kFontStrikeOut)
            cairo_rectangle(cr_, 0, metrics.ascent - metrics.strikeOutPosition - thick / 2, pen,
                            thick);
        cairo_fill(cr_);
    }
    cairo_restore(cr_);
}

} // namespace kanvo
