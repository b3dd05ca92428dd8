// A canvas that writes PDF: the views the preview draws through Canvas draw
// on a page of the PDF writer through the very same code. Device pixels are
// report pixels × `scale` from the paper's top-left corner; the canvas maps
// them onto the page (y down) with one "cm" inside "q" ... "Q", and views
// are drawn at OriginX/OriginY (the margins).
//
// Paths keep the pen's width, colour and dash style; brushes fill solid or
// with their hatch (lines clipped to the shape); text is written with the
// composite fonts of the document (any character, each glyph placed at its
// advance, missing glyphs taken from a fallback face); bitmaps become image
// objects of the document, shared by every page that shows the same one, and
// JPEG files are stored as they are.
#pragma once

#include "platform/graphics/canvas.h"

#include <string>

namespace kanvo {

class TfrxPDFPage;

class PdfCanvas : public Canvas {
public:
    PdfCanvas(TfrxPDFPage& page, double scale);
    ~PdfCanvas() override;
    // The device position of the page's printable area (the views' origin):
    // device pixels count from the paper's corner, as the preview's do, so
    // both round to the same pixels.
    double OriginX() const { return originX_; }
    double OriginY() const { return originY_; }

protected:
    void DoSave() override;
    void DoRestore() override;
    void DoPushClip(const RectF& rect) override;
    void DoPopClip() override;
    void DoFillRect(const RectF& rect, uint32_t color) override;
    void DoPath(const std::vector<PointF>& points, bool closed, bool fill) override;
    void DoEllipse(const RectF& rect) override;
    void DoRoundRect(const RectF& rect, double rx, double ry) override;
    void DoStretchImage(const Bitmap& image, const RectF& dest, bool smooth) override;
    void DoStretchJpeg(const Bitmap& image, std::string_view jpeg, const RectF& dest,
                       bool smooth) override;
    void DoText(double x, double y, std::u16string_view text, const std::vector<int>& advances,
                const TextOutOptions& options) override;

private:
    // Fills and strokes the path `path` (operators without the painting one).
    void Paint(const std::string& path, bool fill, const RectF& bounds);
    void WriteImage(const std::string& name, const RectF& dest);
    TfrxPDFPage& page_;
    std::string path_; // the path being built, reused
    double scale_;
    double originX_, originY_;
};

// The path operators of an ellipse in a rectangle (four Bézier curves).
std::string PdfEllipsePath(const RectF& rect);

} // namespace kanvo
