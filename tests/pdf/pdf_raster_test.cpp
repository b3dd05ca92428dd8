// Views painted on a canvas (placement of pictures, shapes), the canvas path
// of the page writer, and pictures end to end with qpdf, pdfimages and
// pdftoppm.
#include "pdf/pdf_export.h"
#include "pdf/pdf_file.h"
#include "pdf/pdf_raster.h"
#include "platform/format_settings.h"
#include "platform/graphics/image_codecs.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/views.h"
#include "tests/support/test_support.h"

#include "tests/pdf/pdf_test_report.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace kanvo {
namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0;
constexpr int kAllSides = ftLeft | ftRight | ftTop | ftBottom;

using test::Page;

// A 24-bit BMP, colours 0x00BBGGRR top row first.
std::string Bmp(int w, int h, const std::vector<uint32_t>& pixels) {
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Each BMP row is padded to a multiple of 4 bytes, so for w = 2 the 6 colour bytes become (6 +
    // 3) / 4 * 4 = 8.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
    std::string data;
    // A positive height in the header means the rows are stored bottom up, so the last picture row
    // is written first.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixels[static_cast<size_t>(y * w + x)];
            // The bytes go in blue, green, red order, so the high byte of the 0x00BBGGRR colour
            // comes first.
            row[3 * static_cast<size_t>(x)] = static_cast<char>((c >> 16) & 0xFF);
            row[3 * static_cast<size_t>(x) + 1] = static_cast<char>((c >> 8) & 0xFF);
            row[3 * static_cast<size_t>(x) + 2] = static_cast<char>(c & 0xFF);
        }
        data += row;
    }
    std::string info;
    // This is the 40-byte info header: its size, then the width and a positive (bottom-up) height.
    put32(info, 40);
    put32(info, static_cast<uint32_t>(w));
    put32(info, static_cast<uint32_t>(h));
    // These are two 16-bit little-endian fields: one plane and 24 bits per pixel.
    info += std::string("\x01\x00\x18\x00", 4);
    // The six remaining info-header fields are zero, which means no compression and default size,
    // resolution and palette counts.
    for (int i = 0; i < 6; ++i)
        put32(info, 0);
    std::string file = "BM";
    // The file size is the 14-byte file header plus the 40-byte info header plus the pixels, e.g.
    // 54 + 8 = 62 for a 2 x 1 picture.
    put32(file, static_cast<uint32_t>(54 + data.size()));
    put32(file, 0);
    // The pixel data starts right after both headers, at byte 54.
    put32(file, 54);
    return file + info + data;
}

// The colour is split into R, G, B bytes taken from the low byte upwards, since colours here are
// 0x00BBGGRR.
std::string SolidJpeg(int w, int h, uint32_t color) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i) {
        rgb.push_back(static_cast<uint8_t>(color & 0xFF));
        rgb.push_back(static_cast<uint8_t>((color >> 8) & 0xFF));
        rgb.push_back(static_cast<uint8_t>((color >> 16) & 0xFF));
    }
    // The JPEG is encoded at quality 90, so its pixels only come back near the colour, which is
    // why checks use Near.
    return EncodeJpeg(*BitmapFromRgb(w, h, rgb.data()), 90);
}

void SetPicture(TfrxPictureView& view, TGraphicKind kind, const std::string& bytes) {
    view.Picture.SetGraphic(TGraphic::FromFile(kind, bytes));
}

// Each of the three low bytes may differ by at most `tolerance`, which absorbs JPEG loss and
// resampling in rendered pages.
bool Near(uint32_t a, uint32_t b, int tolerance = 40) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Each test gets a fresh PDF file with one page; objects added to `page` write into the file's
// cache, which Content returns whole.
class CanvasPath : public ::testing::Test {
protected:
    void SetUp() override { RegisterReportModelClasses(); }
    std::string Content() { return pdf.Cache().Read(0, pdf.Cache().Size()); }
    TfrxPDFFile pdf{false, ""};
    Page geometry;
    // This reference is bound while members are built in declaration order, so `pdf` and
    // `geometry` must stay declared above it.
    TfrxPDFPage& page = pdf.AddPage(geometry);
};

TEST_F(CanvasPath, PictureThatCannotBeDecodedAbortsWithItsName) {
    TfrxPictureView view;
    view.SetName("Logo");
    view.SetBounds(0, 0, 10, 10);
    // The string has four marker bytes and eleven bytes of text, 15 in all; its body cannot be
    // decoded as a JPEG.
    SetPicture(view, TGraphicKind::Jpeg, std::string("\xFF\xD8\xFF\xE0 not really", 15));
    try {
        page.AddObject(view);
        // This line is reached only if AddObject returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const EImageError& e) {
        // The error must quote the view's name so the report's author can find the picture.
        EXPECT_NE(e.Message().find("\"Logo\""), std::string::npos) << e.Message();
    }
}

// An HTML memo must come out as text-showing operators (TJ), with neither an inline image (BI) nor
// an XObject (Do).
TEST_F(CanvasPath, HtmlMemoIsWrittenAsGlyphsNotAsAnImage) {
    TfrxMemoView memo;
    memo.SetBounds(100, 100, 100, 50);
    memo.AllowHTMLTags = true;
    memo.SetText(u"<b>WWWW</b>");
    memo.Frame.Typ = kAllSides;
    memo.Frame.SetWidth(2);
    // A left line wider than the frame width is set so the last two checks can see that writing
    // the memo leaves both widths as they were.
    memo.Frame.LeftLine.Width = 4;
    page.AddObject(memo);
    const std::string c = Content();
    EXPECT_NE(c.find(" TJ\r\n"), std::string::npos) << c;
    EXPECT_EQ(c.find("BI\r\n"), std::string::npos);
    EXPECT_EQ(c.find(" Do\r\n"), std::string::npos);
    EXPECT_EQ(memo.Frame.Width(), 2);
    EXPECT_EQ(memo.Frame.LeftLine.Width, 4);
}

TEST_F(CanvasPath, PicturesWithoutDecoderOrWithoutGraphicWriteNoImage) {
    TfrxPictureView empty, metafile;
    empty.SetBounds(0, 0, 10, 10);
    metafile.SetBounds(0, 0, 10, 10);
    std::string wmf(40, '\0');
    // These header bytes make the data a non-empty Metafile, as the assert below checks; the page
    // writer has no decoder for it.
    wmf.replace(0, 4, "\xD7\xCD\xC6\x9A", 4);
    SetPicture(metafile, TGraphicKind::Metafile, wmf);
    ASSERT_FALSE(metafile.Picture.Empty());
    page.AddObject(empty);
    page.AddObject(metafile);
    // Neither the empty picture nor the metafile may place an image on the page.
    EXPECT_EQ(Content().find(" Do\r\n"), std::string::npos);
}

// An icon is drawn as its first image, its AND mask becoming the image's
// soft mask.
TEST_F(CanvasPath, IconsAreDrawnWithTheirMask) {
    // The 14-byte file header is dropped, leaving the info header and pixels, which is how an icon
    // stores its image.
    std::string dib = Bmp(2, 2, {kRed, kBlue, kBlue, kRed}).substr(14);
    // Byte 8 is the low byte of the height field.
    dib[8] = 4;                                  // colour rows and mask rows
    // Each 1-bit mask row is padded to 4 bytes, so two rows take 8; 0x40 is the second pixel's bit
    // in the first stored row.
    dib += std::string("\x40\0\0\0\0\0\0\0", 8); // rows bottom up: bottom right clear
    // These 14 bytes are the icon directory header and the start of its entry; the loop below
    // appends the entry's last two fields.
    std::string ico("\0\0\1\0\1\0\2\2\0\0\1\0\x20\0", 14);
    // The DIB's size is appended, then its offset; 14 bytes plus these 8 make 22, so the DIB
    // starts right after the directory.
    for (uint32_t v : {static_cast<uint32_t>(dib.size()), 22u})
        for (int i = 0; i < 4; ++i)
            ico += static_cast<char>((v >> (8 * i)) & 0xFF);
    ico += dib;
    TfrxPictureView icon;
    icon.SetBounds(0, 0, 10, 10);
    // The kind is left Unknown so the graphic must recognise the icon from its bytes, as the
    // assert checks.
    SetPicture(icon, TGraphicKind::Unknown, ico);
    ASSERT_EQ(icon.Picture.Graphic()->Kind(), TGraphicKind::Icon);
    page.AddObject(icon);
    EXPECT_NE(Content().find(" Do\r\n"), std::string::npos);
    // Security is prepared before saving, the same order as in the next test; the mask only
    // appears in the saved file.
    pdf.PrepareSecurity();
    std::ostringstream out;
    pdf.SaveToStream(out);
    EXPECT_NE(out.str().find("/SMask "), std::string::npos);
}

// Bitmaps are stored once whatever shows them how often; a bitmap with
// coverage gets a soft mask whose colours were put on white.
TEST_F(CanvasPath, BitmapsAreSharedAndKeepTheirCoverage) {
    auto opaque = Bitmap::Create(2, 2);
    auto transparent = Bitmap::Create(2, 2);
    // One pixel is fully clear and one half covered, so this bitmap needs a soft mask and the
    // opaque one does not.
    transparent->SetAlpha({0, 255, 128, 255});
    EXPECT_EQ(pdf.BitmapImage(*opaque, false), "/Im0");
    EXPECT_EQ(pdf.BitmapImage(*transparent, false), "/Im1");
    // The same bitmap asked for again returns the name it already has instead of adding a new
    // image.
    EXPECT_EQ(pdf.BitmapImage(*opaque, false), "/Im0");
    EXPECT_EQ(pdf.BitmapImage(*opaque, true), "/Im2") << "smoothing is part of the image";
    pdf.PrepareSecurity();
    std::ostringstream out;
    pdf.SaveToStream(out);
    const std::string file = out.str();
    size_t masks = 0;
    for (size_t at = file.find("/SMask "); at != std::string::npos;
         at = file.find("/SMask ", at + 1))
        ++masks;
    // Only the transparent bitmap has coverage, so exactly one soft mask is written, even though
    // three images are stored.
    EXPECT_EQ(masks, 1u);
    EXPECT_NE(file.find("/DeviceGray /BitsPerComponent 8 /Matte [1 1 1]"), std::string::npos);
}

// Bounding box of the pixels of one colour.
struct Box {
    // A value of -1 means no pixel matched, so a Box equal to the default one means the colour is
    // absent.
    int left = -1, top = -1, right = -1, bottom = -1; // inclusive
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "[" << b.left << "," << b.top << " - " << b.right << "," << b.bottom << "]";
}
// Rows are scanned top to bottom, so `top` is fixed by the first match and `bottom` by the last;
// left and right keep the extremes over all rows.
Box BoxOf(const Bitmap& bitmap, uint32_t color) {
    Box b;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.Pixel(x, y) == color) {
                if (b.left < 0 || x < b.left)
                    b.left = x;
                if (b.top < 0)
                    b.top = y;
                b.right = std::max(b.right, x);
                b.bottom = y;
            }
    return b;
}

TEST(DrawView, PicturePlacement) {
    RegisterReportModelClasses();
    struct Case {
        const char* what;
        double w, h, scale;
        bool stretched, keep, center;
        Box red;
    };
    // A 2 x 1 red picture in a box at 10, 20 painted with offsets that put
    // the box at the bitmap's origin.
    const Case cases[] = {
        {"stretched", 100, 100, 1, true, false, false, {0, 0, 99, 99}},
        {"stretched, aspect kept: the bottom moves up",
         100,
         100,
         1,
         true,
         true,
         false,
         {0, 0, 99, 49}},
        {"aspect kept and centred", 100, 100, 1, true, true, true, {0, 25, 99, 74}},
        {"aspect kept, wide box: the right edge moves in",
         100,
         40,
         1,
         true,
         true,
         false,
         {0, 0, 79, 39}},
        {"wide box centred", 100, 40, 1, true, true, true, {10, 0, 89, 39}},
        {"centre offset truncated", 101, 40, 1, true, true, true, {10, 0, 89, 39}},
        {"not stretched", 100, 100, 1, false, true, false, {0, 0, 1, 0}},
        {"not stretched, centred", 100, 100, 1, false, true, true, {49, 49, 50, 49}},
        {"not stretched at scale 3", 100, 100, 3, false, true, false, {0, 0, 5, 2}},
        {"not stretched, clipped to a smaller box", 1, 1, 1, false, true, false, {0, 0, 0, 0}},
        {"larger than the box and centred: offset towards zero",
         1,
         1,
         1,
         false,
         true,
         true,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrxPictureView view;
        view.SetBounds(10, 20, c.w, c.h);
        view.Stretched = c.stretched;
        view.KeepAspectRatio = c.keep;
        view.Center = c.center;
        // A transparent background leaves only the picture red, so the red box is exactly the
        // picture's area.
        view.Color = clTransparent;
        SetPicture(view, TGraphicKind::Bitmap, Bmp(2, 1, {kRed, kRed}));
        // The bitmap is 310 pixels wide and high so the 100-unit box still fits at scale 3.
        auto bitmap = Bitmap::Create(310, 310);
        CairoCanvas canvas(*bitmap);
        // Offsets of -10 and -20 times the scale cancel the view's left and top, e.g. 10 * 3 - 30
        // = 0 at scale 3.
        DrawView(view, canvas, c.scale, c.scale, -10 * c.scale, -20 * c.scale);
        // The canvas is finished before pixels are read from the bitmap.
        canvas.Finish();
        EXPECT_EQ(BoxOf(*bitmap, kRed), c.red);
    }
}

TEST(DrawView, BackgroundFrameAndShadow) {
    RegisterReportModelClasses();
    TfrxPictureView view; // white fill by default; no graphic
    view.SetBounds(0, 0, 20, 10);
    view.Color = kBlue;
    view.Frame.Typ = ftTop | ftLeft;
    view.Frame.SetColor(static_cast<int32_t>(kRed));
    view.Frame.SetWidth(3);
    auto bitmap = Bitmap::Create(40, 40);
    CairoCanvas canvas(*bitmap);
    DrawView(view, canvas, 2, 2, 0, 0);
    canvas.Finish();
    // Box 0..40 x 0..20 at scale 2; frame 6 pixels centred on the top and
    // left edges (3 inside).
    EXPECT_EQ(bitmap->Pixel(20, 1), kRed);
    // This pixel lies on the left frame line, inside the 6-pixel band at the left edge.
    EXPECT_EQ(bitmap->Pixel(1, 10), kRed);
    EXPECT_EQ(bitmap->Pixel(20, 10), kBlue);
    EXPECT_EQ(bitmap->Pixel(39, 19), kBlue); // no right or bottom side
    // Row 25 lies below the 20-pixel-high box, so it stays white.
    EXPECT_EQ(bitmap->Pixel(20, 25), kWhite);

    // Painted with frame width 0, as the PDF writer does: no frame.
    auto plain = Bitmap::Create(40, 40);
    CairoCanvas canvas2(*plain);
    // The last argument overrides the frame width.
    DrawView(view, canvas2, 2, 2, 0, 0, 0.0);
    canvas2.Finish();
    EXPECT_EQ(plain->Pixel(20, 1), kBlue);

    // A drop shadow takes its width off the box and paints two bars.
    view.Frame.Typ = 0;
    view.Frame.DropShadow = true;
    view.Frame.ShadowWidth = 2;
    auto shadow = Bitmap::Create(40, 40);
    CairoCanvas canvas3(*shadow);
    DrawView(view, canvas3, 1, 1, 0, 0);
    canvas3.Finish();
    // A shadow width of 2 shrinks the 20 x 10 box to 18 x 8, i.e. pixels 0..17 by 0..7.
    EXPECT_EQ(BoxOf(*shadow, kBlue), (Box{0, 0, 17, 7}));
    // The black box is the bounding box of both bars, shifted by the shadow width to end at 19, 9.
    EXPECT_EQ(BoxOf(*shadow, kBlack), (Box{2, 2, 19, 9}));
}

TEST(DrawView, Shapes) {
    RegisterReportModelClasses();
    struct Case {
        TfrxShapeKind kind;
        std::vector<std::pair<int, int>> inside, outside;
    };
    // 100 x 100 pixels, red fill, black one-pixel outline.
    const Case cases[] = {
        {TfrxShapeKind::skRectangle, {{50, 50}, {2, 2}, {97, 97}}, {{101, 50}}},
        {TfrxShapeKind::skRoundRectangle, {{50, 50}, {50, 2}, {2, 50}}, {{1, 1}, {98, 98}}},
        {TfrxShapeKind::skEllipse, {{50, 50}, {50, 3}, {3, 50}}, {{8, 8}, {92, 92}}},
        {TfrxShapeKind::skTriangle, {{50, 50}, {5, 97}, {95, 97}}, {{10, 10}, {90, 10}}},
        {TfrxShapeKind::skDiamond, {{50, 50}, {50, 5}, {5, 50}}, {{10, 10}, {90, 90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        TfrxShapeView shape;
        shape.Shape = c.kind;
        shape.SetBounds(0, 0, 100, 100);
        shape.Color = static_cast<int32_t>(kRed);
        // The bitmap is 110 pixels so points past the 100-pixel shape, such as 101, 50, are still
        // on it.
        auto bitmap = Bitmap::Create(110, 110);
        CairoCanvas canvas(*bitmap);
        DrawView(shape, canvas, 1, 1, 0, 0);
        canvas.Finish();
        for (auto [x, y] : c.inside)
            EXPECT_EQ(bitmap->Pixel(x, y), kRed) << x << "," << y;
        for (auto [x, y] : c.outside)
            EXPECT_EQ(bitmap->Pixel(x, y), kWhite) << x << "," << y;
    }
    // The outline covers the pixels of the box's edges; a transparent fill
    // leaves the inside white; a hatch brush draws in the frame colour.
    TfrxShapeView rect;
    rect.SetBounds(0, 0, 20, 20);
    auto bitmap = Bitmap::Create(30, 30);
    {
        CairoCanvas canvas(*bitmap);
        DrawView(rect, canvas, 1, 1, 0, 0);
        canvas.Finish();
    }
    // The outline reaches pixel 20, so it covers 21 pixels per side of a 20-unit box.
    EXPECT_EQ(BoxOf(*bitmap, kBlack), (Box{0, 0, 20, 20}));
    EXPECT_EQ(bitmap->Pixel(10, 10), kWhite);
    rect.BrushStyle = TBrushStyle::bsCross;
    auto hatched = Bitmap::Create(30, 30);
    {
        CairoCanvas canvas(*hatched);
        DrawView(rect, canvas, 1, 1, 0, 0);
        canvas.Finish();
    }
    int black = 0;
    // This counts the 17 x 17 interior, away from the outline.
    for (int y = 2; y < 19; ++y)
        for (int x = 2; x < 19; ++x)
            black += hatched->Pixel(x, y) == kBlack;
    EXPECT_GT(black, 10);
    // The hatch must show some black lines but cover less than half the interior, so a solid fill
    // fails.
    EXPECT_LT(black, 17 * 17 / 2);
}

// Pictures on a band, prepared and exported: a JPEG stored as it is, a BMP
// stored losslessly at its own size, and the JPEG shown twice stored once.
TEST(PdfRasterExport, PicturesReachThePdfAsTheyAreAndRender) {
    // The C locale keeps the number formatting independent of the machine's locale.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
    test::OneBandReport r;
    TfrxReport& report = r.report;
    TfrxBand* band = r.band;
    const std::string jpegFile = SolidJpeg(8, 8, kRed);
    auto* jpeg = TfrxComponent::Create<TfrxPictureView>(band);
    jpeg->SetName("Picture1");
    jpeg->SetBounds(100, 40, 200, 100);
    jpeg->KeepAspectRatio = false;
    SetPicture(*jpeg, TGraphicKind::Jpeg, jpegFile);
    jpeg->Frame.Typ = kAllSides;
    // This view uses the same JPEG bytes as the first one, so the export can store them as one
    // image object.
    auto* again = TfrxComponent::Create<TfrxPictureView>(band);
    again->SetName("Picture3");
    again->SetBounds(100, 200, 50, 50);
    SetPicture(*again, TGraphicKind::Jpeg, jpegFile);
    auto* bmp = TfrxComponent::Create<TfrxPictureView>(band);
    bmp->SetName("Picture2");
    bmp->SetBounds(400, 40, 80, 40);
    SetPicture(*bmp, TGraphicKind::Bitmap, Bmp(2, 1, {kBlue, kWhite}));

    TfrxPreviewPages& pages = r.Prepare();

    test::TempFolder dir("pdf-raster");
    TfrxPDFExport pdf;
    pdf.ShowDialog = pdf.ShowProgress = false;
    pdf.FileName = (dir.Path() / "pictures.pdf").string();
    ASSERT_TRUE(pages.ExportTo(pdf)) << report.ErrorText();
    EXPECT_TRUE(report.Errors.empty()) << report.ErrorText();

    // qpdf --check must report a structurally sound file.
    auto check = test::RunProcess("/usr/bin/qpdf", {"--check", pdf.FileName});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    auto list = test::RunProcess("/usr/bin/pdfimages", {"-list", pdf.FileName});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(list.out);
    std::string line;
    bool body = false;
    while (std::getline(lines, line)) {
        // pdfimages prints a header and a dashed line; only the lines after the dashes describe
        // images.
        if (line.rfind("---", 0) == 0) {
            body = true;
            continue;
        }
        if (!body)
            continue;
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        rows.push_back(row);
    }
    // page num type width height color comp bpc enc interp object
    ASSERT_EQ(rows.size(), 3u) << list.out;
    EXPECT_EQ(rows[0][3], "8") << list.out;
    EXPECT_EQ(rows[0][8], "jpeg");
    // Column 10 is the object number, so equal values mean both placements draw the same stored
    // image.
    EXPECT_EQ(rows[1][10], rows[0][10]) << "the JPEG shown twice is one object\n" << list.out;
    EXPECT_EQ(rows[2][3], "2");
    EXPECT_EQ(rows[2][4], "1");
    // The BMP keeps its 2 x 1 size and is not JPEG-encoded, so it stays lossless.
    EXPECT_EQ(rows[2][8], "image");

    // pdfimages -j gives the JPEG file back byte for byte.
    auto extract = test::RunProcess("/usr/bin/pdfimages", {"-j", "-f", "1", "-l", "1", pdf.FileName,
                                                           (dir.Path() / "img").string()});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    // Byte-for-byte equality shows the JPEG data was copied into the PDF without decoding or
    // re-encoding.
    EXPECT_EQ(test::ReadFile(dir.Path() / "img-000.jpg"), jpegFile);

    auto render =
        test::RunProcess("/usr/bin/pdftoppm", {"-r", "96", "-png", "-singlefile", pdf.FileName,
                                               (dir.Path() / "page").string()});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    auto png = DecodePng(test::ReadFile(dir.Path() / "page.png"));
    // The page's margins are 10 mm (about 38 pixels); the band starts 60
    // pixels below the top margin.
    auto at = [&](int x, int y) { return png->Pixel(38 + x, 38 + 60 + y); };
    // The point 200, 90 lies inside the JPEG view, which covers 100..300 by 40..140.
    EXPECT_TRUE(Near(at(200, 90), kRed)) << std::hex << at(200, 90);
    // The 2 x 1 BMP is stretched over 400..480, so x = 420 falls in its blue left half and x = 460
    // in its white right half.
    EXPECT_TRUE(Near(at(420, 60), kBlue)) << std::hex << at(420, 60);
    EXPECT_TRUE(Near(at(460, 60), kWhite)) << std::hex << at(460, 60);
    // This corner lies in the page margin, which must stay white.
    EXPECT_EQ(png->Pixel(5, 5), kWhite);
}

} // namespace
} // namespace kanvo
