// Font service and canvas, with the real Liberation fonts.
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_service.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace kanvo {
namespace {

// Tests the font service and the canvas against the real Liberation font files: Windows colour
// conversion, name-to-face resolution, hinted advances, PDF metrics, raw font bytes and charset
// choice, then canvas fills, clips, shapes, images, text placement and PNG saving. The font tests
// all go through the one FontService instance, so a face opened by an earlier test stays cached
// for later ones. The canvas tests draw into fresh bitmaps that start white and read the pixels
// back, using InkBox to find where ink landed. Colours are 0x00BBGGRR values throughout.
FontService& Fonts() {
    return FontService::Instance();
}

// Both forms of a system colour name one entry of the system colour table;
// ordinary colours are 0x00BBGGRR.
TEST(Colors, SystemColoursOfBothFormsAndPlainColours) {
    struct Case {
        uint32_t color;
        int r, g, b;
    };
    // Each system index appears with both the 0xFF and the 0x80 prefix and must give the same RGB;
    // 0x800000FF lies past the table and comes out black, and 0x00D77800 is the plain form of the
    // colour clHighlight yields.
    const Case cases[] = {
        {0xFF00000F, 240, 240, 240}, // clBtnFace, as templates store it: -16777201
        {0x8000000F, 240, 240, 240}, // clBtnFace, the older form
        {0xFF000005, 255, 255, 255}, // clWindow
        {0x80000008, 0, 0, 0},       // clWindowText
        {0xFF00000D, 0, 120, 215},   // clHighlight
        {0xFF000018, 255, 255, 225}, // clInfoBk
        {0x800000FF, 0, 0, 0},       // beyond the table
        {0x000000FF, 255, 0, 0},     // clRed
        {0x00D77800, 0, 120, 215},
        {0xFF123456, 0x56, 0x34, 0x12}, // not a system colour: the low bytes
    };
    for (const Case& c : cases) {
        // The cases share one set of assertions, so the trace tags each failure with the colour
        // being tested.
        SCOPED_TRACE(c.color);
        const Rgb rgb = ColorToRgb(c.color);
        EXPECT_EQ(rgb.r, c.r);
        EXPECT_EQ(rgb.g, c.g);
        EXPECT_EQ(rgb.b, c.b);
    }
    // Either prefix strips down to the same table index 15, while a plain colour gives
    // std::nullopt even though its RGB equals clBtnFace's 240, 240, 240.
    EXPECT_EQ(SystemColorIndex(0xFF00000F), 15);
    EXPECT_EQ(SystemColorIndex(0x8000000F), 15);
    EXPECT_EQ(SystemColorIndex(0x00F0F0F0), std::nullopt);
}

TEST(FontService, WindowsNamesResolveToMetricCompatibleFaces) {
    struct Case {
        const char* request;
        int style;
        const char* family;
        const char* fileStem;
    };
    // A case passes only if both the family name and the file stem match, so each style must pick
    // its own file; underline leaves the file at BoldItalic, and "arial" shows that lookup ignores
    // letter case.
    const Case cases[] = {
        {"Arial", 0, "Liberation Sans", "LiberationSans-Regular"},
        {"Arial", kFontBold, "Liberation Sans", "LiberationSans-Bold"},
        {"Arial", kFontBold | kFontItalic | kFontUnderline, "Liberation Sans",
         "LiberationSans-BoldItalic"},
        {"Times New Roman", kFontItalic, "Liberation Serif", "LiberationSerif-Italic"},
        {"Courier New", 0, "Liberation Mono", "LiberationMono-Regular"},
        {"arial", 0, "Liberation Sans", "LiberationSans-Regular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const FontFace& face = Fonts().Resolve(c.request, c.style);
        EXPECT_EQ(Fonts().FamilyName(face), c.family);
        EXPECT_NE(Fonts().FilePath(face).find(c.fileStem), std::string::npos)
            << Fonts().FilePath(face);
    }
}

TEST(FontService, EveryRequestResolvesAndFacesAreOpenedOnce) {
    // A family that does not exist and an empty name both still resolve to a face with a non-empty
    // family name.
    const FontFace& unknown = Fonts().Resolve("No Such Font Family 4711", 0);
    EXPECT_FALSE(Fonts().FamilyName(unknown).empty());
    const FontFace& empty = Fonts().Resolve("", kFontBold);
    EXPECT_FALSE(Fonts().FamilyName(empty).empty());

    const FontFace& first = Fonts().Resolve("Arial", 0);
    // The count is taken after Arial is first opened; the 2000 lookups, alternating plain and
    // underline, must all return that same object and open no new face.
    int opened = Fonts().OpenedFaceCount();
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(&Fonts().Resolve("Arial", i % 2 ? kFontUnderline : 0), &first);
    EXPECT_EQ(Fonts().OpenedFaceCount(), opened);
}

TEST(FontService, AdvancesAreWholeHintedPixels) {
    const FontFace& mono = Fonts().Resolve("Courier New", 0);
    // 1229/2048 of the em: 60 pixels at 100 per em, 50 at 83 (10 pt at 600 dpi).
    for (int w : Fonts().Advances(mono, u"iW .", 100))
        EXPECT_EQ(w, 60);
    for (int w : Fonts().Advances(mono, u"iW .", 83))
        EXPECT_EQ(w, 50);

    const FontFace& sans = Fonts().Resolve("Arial", 0);
    // In the proportional face 'i' must be narrower than 'W', and TextWidth must equal the sum of
    // the per-character advances, so widths add up with no separate rounding.
    std::vector<int> adv = Fonts().Advances(sans, u"iW", 83);
    EXPECT_LT(adv[0], adv[1]);
    EXPECT_EQ(Fonts().TextWidth(sans, u"iW", 83), adv[0] + adv[1]);
    // The bold face is wider.
    const FontFace& bold = Fonts().Resolve("Arial", kFontBold);
    EXPECT_GT(Fonts().TextWidth(bold, u"Hello world", 83),
              Fonts().TextWidth(sans, u"Hello world", 83));
    // A character the face lacks still measures (as the missing glyph).
    EXPECT_GT(Fonts().Advance(sans, u'\u4E00', 83), 0);
}

TEST(FontService, PdfMetricsAtThousandUnitEm) {
    const FontFace& sans = Fonts().Resolve("Arial", 0);
    // Metrics come scaled to a 1000-unit em, and the code page argument decides which character
    // each byte from 32 to 255 stands for, as the 0xE8 check under 1250 shows.
    PdfFontMetrics m = Fonts().PdfMetrics(sans, 1250);
    EXPECT_EQ(m.weight, 400);
    EXPECT_EQ(m.ascent, 728); // sTypoAscender 1491 of 2048
    EXPECT_EQ(m.descent, -210);
    EXPECT_EQ(m.capHeight, 688);
    EXPECT_EQ(m.italicAngle, 0);
    EXPECT_EQ(m.firstChar, 32);
    EXPECT_EQ(m.lastChar, 255);
    EXPECT_GT(m.internalLeading, 0);
    EXPECT_LT(m.bboxLeft, 0);
    EXPECT_GT(m.bboxTop, 900);
    EXPECT_GT(m.maxWidth, m.avgWidth);
    // A character's full advance is the sum of its three ABC parts, so the checks hold however the
    // width is split among them.
    auto width = [&](unsigned char c) { return m.abc[c].a + m.abc[c].b + m.abc[c].c; };
    EXPECT_EQ(width(' '), 278);
    EXPECT_EQ(width('A'), 667);
    EXPECT_EQ(width(0xE8), 500); // c with caron in Windows-1250
    EXPECT_EQ(m.postScriptName, "LiberationSans");

    PdfFontMetrics bold =
        Fonts().PdfMetrics(Fonts().Resolve("Times New Roman", kFontBold | kFontItalic), 1252);
    EXPECT_EQ(bold.weight, 700);
    EXPECT_LT(bold.italicAngle, 0);
    PdfFontMetrics mono = Fonts().PdfMetrics(Fonts().Resolve("Courier New", 0), 1252);
    // In the monospace face 'A' is 600 of 1000, which is 1229/2048 of the em rounded, the same
    // ratio the pixel advances use.
    EXPECT_EQ(mono.abc['A'].a + mono.abc['A'].b + mono.abc['A'].c, 600);
}

TEST(FontService, RawFontDataIsTheWholeTrueTypeFile) {
    const std::vector<uint8_t>& data = Fonts().RawFontData(Fonts().Resolve("Arial", 0));
    // The size bound shows the whole file comes back rather than a subset; 00 01 00 00 is the
    // version tag that starts a TrueType file.
    ASSERT_GT(data.size(), 100000u);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 1);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[3], 0);
}

TEST(FontService, RealizedCharset) {
    const FontFace& sans = Fonts().Resolve("Arial", 0);
    // A charset the face covers is kept, the default charset turns into the charset of the process
    // code page, and a charset the face has no glyphs for, or the symbol charset, falls back to
    // ANSI.
    EXPECT_EQ(Fonts().RealizedCharset(sans, kEastEuropeCharset), kEastEuropeCharset);
    EXPECT_EQ(Fonts().RealizedCharset(sans, 204), 204);             // Cyrillic is covered
    EXPECT_EQ(Fonts().RealizedCharset(sans, kDefaultCharset), 238); // the process code page 1250
    EXPECT_EQ(Fonts().RealizedCharset(sans, 128), kAnsiCharset);    // no Japanese glyphs
    EXPECT_EQ(Fonts().RealizedCharset(sans, kSymbolCharset), kAnsiCharset);
    EXPECT_EQ(CharsetCodePage(238), 1250);
    EXPECT_EQ(CharsetCodePage(77), 1252);
    EXPECT_EQ(CodePageCharset(1251), 204);
}

// Ink bounding box of a bitmap: pixels that are not white.
struct Box {
    // The box starts inverted, so the first ink pixel sets all four edges; right stays at -1 only
    // when no pixel was inked, which is what Empty tests.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};
// Scans every pixel and widens the box for each one that is not white; the edges are inclusive
// pixel coordinates.
Box InkBox(const Bitmap& b) {
    Box box;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Pixel(x, y) != kColorWhite) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

TEST(Canvas, FillsRectanglesInWindowsColours) {
    auto bitmap = Bitmap::Create(20, 10);
    EXPECT_EQ(bitmap->Pixel(5, 5), kColorWhite);
    CairoCanvas canvas(*bitmap);
    canvas.FillRect({2, 2, 6, 6}, 0x0000FF); // red
    // A transparent fill draws nothing, so the second rectangle leaves its pixels white.
    canvas.FillRect({10, 2, 14, 6}, kColorTransparent);
    canvas.Finish();
    EXPECT_EQ(bitmap->Pixel(3, 3), 0x0000FFu);
    EXPECT_EQ(bitmap->Pixel(11, 3), kColorWhite);
    std::vector<uint8_t> rgb = bitmap->ToRgb();
    // ToRgb packs three bytes per pixel, row by row with red first, so pixel (3, 3) of a 20-wide
    // bitmap starts at (3 x 20 + 3) x 3 = 189; the stored 0x0000FF is red in BBGGRR order.
    size_t at = (3u * 20u + 3u) * 3u;
    EXPECT_EQ(rgb[at], 255);
    EXPECT_EQ(rgb[at + 1], 0);
}

TEST(Canvas, ClipAndBalanceRules) {
    auto bitmap = Bitmap::Create(20, 20);
    CairoCanvas canvas(*bitmap);
    canvas.PushClip({0, 0, 10, 10});
    // The fill asks for the whole 20 x 20 in black, but the clip limits it, and the ink box ending
    // at 9, 9 shows the clip's right and bottom edges are exclusive.
    canvas.FillRect({0, 0, 20, 20}, 0);
    // Restore and Finish both throw while a clip is open, and a second PopClip throws with nothing
    // left to pop, so clips and saves must each be closed by their own call before Finish.
    EXPECT_THROW(canvas.Restore(), Exception); // a clip is open, not a save
    EXPECT_THROW(canvas.Finish(), Exception);
    canvas.PopClip();
    EXPECT_THROW(canvas.PopClip(), Exception);
    canvas.Save();
    canvas.Restore();
    canvas.Finish();
    Box box = InkBox(*bitmap);
    EXPECT_EQ(box.right, 9);
    EXPECT_EQ(box.bottom, 9);
}

TEST(Canvas, ShapesHatchesAndImages) {
    auto bitmap = Bitmap::Create(60, 60);
    CairoCanvas canvas(*bitmap);
    canvas.SetBrush({0xFF0000, BrushStyle::Cross});
    // With the clear pen only the brush draws, so the rectangle's ink is just the cross-hatch
    // lines; the counts bound the 900 pixels of the 30 x 30 area from both sides.
    canvas.SetPen({0, 1, PenStyle::Clear});
    canvas.Rectangle({0, 0, 30, 30});
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            inked += bitmap->Pixel(x, y) != kColorWhite;
    EXPECT_GT(inked, 60);  // lines were drawn ...
    EXPECT_LT(inked, 400); // ... but the background shows through

    canvas.SetBrush({0x00FF00, BrushStyle::Solid});
    canvas.SetPen({0, 2, PenStyle::Dash});
    canvas.Ellipse({32, 32, 58, 58});
    // The ellipse's centre lies inside the shape, so it must carry the solid green brush.
    EXPECT_EQ(bitmap->Pixel(45, 45), 0x00FF00u);
    canvas.RoundRect({32, 0, 58, 28}, 5, 5);
    canvas.Polygon({{0, 35}, {20, 35}, {10, 55}});
    // The point (10, 42) lies inside the triangle (0, 35), (20, 35), (10, 55), so it must be
    // filled green as well.
    EXPECT_EQ(bitmap->Pixel(10, 42), 0x00FF00u);

    auto source = Bitmap::Create(2, 2);
    {
        CairoCanvas s(*source);
        s.FillRect({0, 0, 1, 1}, 0);
    }
    auto target = Bitmap::Create(20, 20);
    CairoCanvas t(*target);
    // Stretching 2 x 2 to 20 x 20 turns each source pixel into a 10 x 10 block; (9, 9) must be
    // black and (10, 10) white, so no blending spills across the block edge.
    t.StretchImage(*source, {0, 0, 20, 20}, false);
    EXPECT_EQ(target->Pixel(9, 9), 0u);
    EXPECT_EQ(target->Pixel(10, 10), kColorWhite);
    EXPECT_EQ(target->Pixel(0, 15), kColorWhite);
}

TEST(Canvas, TextMeasuresAsItDrawsAndRotates) {
    auto bitmap = Bitmap::Create(300, 300);
    CairoCanvas canvas(*bitmap);
    FontSpec font;
    font.name = "Arial";
    canvas.SetFont(font, 40);
    std::vector<int> adv = canvas.MeasureAdvances(u"Hello");
    int width = canvas.TextWidth(u"Hello");
    // TextWidth must equal the sum of MeasureAdvances, and the drawn ink must end within 4 pixels
    // of 10 + width, so measuring and drawing agree.
    EXPECT_EQ(width, adv[0] + adv[1] + adv[2] + adv[3] + adv[4]);
    canvas.TextOut(10, 10, u"Hello", nullptr);
    Box box = InkBox(*bitmap);
    ASSERT_FALSE(box.Empty());
    EXPECT_GE(box.left, 10);
    EXPECT_LE(box.left, 14);
    EXPECT_NEAR(box.right, 10 + width, 4);
    // The ink lies below the start point and within the 40-pixel font height, so (10, 10) is the
    // top of the text, not its baseline.
    EXPECT_GE(box.top, 10);
    EXPECT_LT(box.bottom, 10 + 40);

    // Explicit advances place the characters.
    auto spaced = Bitmap::Create(300, 60);
    CairoCanvas sc(*spaced);
    sc.SetFont(font, 40);
    std::vector<int> wide = {60, 60, 60, 60, 60};
    // With five explicit advances of 60, the fifth H starts at 4 x 60 = 240, so ink beyond 240
    // shows the given advances placed the characters.
    sc.TextOut(0, 0, u"HHHHH", &wide);
    EXPECT_GT(InkBox(*spaced).right, 240);

    // 90 degrees: the text runs upwards from the start point.
    auto rotated = Bitmap::Create(100, 300);
    CairoCanvas rc(*rotated);
    // The angle 900 is in tenths of a degree; the rotated ink must be taller than it is wide, end
    // at or above y = 290, and reach no higher than the horizontal width plus 4 pixels.
    rc.SetFont(font, 40, 900);
    rc.TextOut(10, 290, u"Hello", nullptr);
    Box r = InkBox(*rotated);
    EXPECT_GT(r.bottom - r.top, r.right - r.left);
    EXPECT_LE(r.bottom, 290);
    EXPECT_GE(r.top, 290 - width - 4);

    // Clipped text stays inside the clip.
    auto clipped = Bitmap::Create(300, 60);
    CairoCanvas cc(*clipped);
    cc.SetFont(font, 40);
    TextOutOptions options;
    // The clip passed in the options keeps every ink pixel left of x = 30, even though "Hello" at
    // this size is wider than that.
    options.clip = RectF{0, 0, 30, 60};
    cc.TextOut(0, 0, u"Hello", nullptr, options);
    EXPECT_LT(InkBox(*clipped).right, 30);
}

TEST(Bitmap, SavesPng) {
    test::TempFolder folder("graphics");
    auto bitmap = Bitmap::Create(4, 4);
    std::string path = (folder.Path() / "out.png").string();
    bitmap->SavePng(path);
    // Bytes 1 to 3 of the PNG file signature spell "PNG".
    EXPECT_EQ(test::ReadFile(path).substr(1, 3), "PNG");
    // Saving into a folder that does not exist throws EFileError.
    EXPECT_THROW(bitmap->SavePng((folder.Path() / "missing" / "x.png").string()), EFileError);
}

} // namespace
} // namespace kanvo
