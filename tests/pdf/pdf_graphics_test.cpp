// The vector operators of the page writer, checked as content-stream text,
// and one report exported end to end through the prepared pages.
#include "pdf/pdf_export.h"
#include "pdf/pdf_file.h"
#include "platform/format_settings.h"
#include "platform/graphics/canvas.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/views.h"
#include "tests/pdf/pdf_test_report.h"
#include "tests/support/test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace kanvo {
namespace {

using test::Page;

constexpr int kAllSides = ftLeft | ftRight | ftTop | ftBottom;

// One page of a fresh writer; Content() is what the page wrote so far.
class PdfPageWriter : public ::testing::Test {
protected:
    void SetUp() override { RegisterReportModelClasses(); }
    std::string Content() { return pdf.Cache().Read(0, pdf.Cache().Size()); }
    TfrxPDFFile pdf{false, ""};
    Page geometry;
    TfrxPDFPage& page = pdf.AddPage(geometry);
};

// A box at 100, 100 of 200 x 40 pixels: XL 75.50, XR 225.50, YT 674.00,
// YB 644.00.
template <class View>
void PlaceBox(View& view, double w = 200, double h = 40) {
    view.SetBounds(100, 100, w, h);
}

TEST_F(PdfPageWriter, ColorTexts) {
    const int32_t btnFace = static_cast<int32_t>(0x8000000F);
    Rgb face = ColorToRgb(0x8000000F);
    const std::string faceText = FormatNumber(face.r / 255.0) + " " + FormatNumber(face.g / 255.0) +
                                 " " + FormatNumber(face.b / 255.0);
    const std::pair<int32_t, std::string> cases[] = {
        {0, "0 0 0"},
        {0xFFFFFF, "1 1 1"},
        {0x0000FF, "1.00 0.00 0.00"},
        {0x336699, "0.60 0.40 0.20"},
        {0x336699, "0.60 0.40 0.20"}, // repeated: the remembered text
        {0, "0 0 0"},
        {0x336699, "0.60 0.40 0.20"}, // black in between does not replace it
        {clTransparent, "1.00 1.00 1.00"},
        {btnFace, faceText},
        // the other form of a system colour: clBtnFace #F0F0F0, clHighlight #0078D7
        {-16777201, "0.94 0.94 0.94"},
        {-16777203, "0.00 0.47 0.84"},
    };
    for (const auto& [color, text] : cases)
        EXPECT_EQ(page.ColorString(color), text) << std::hex << color;
}

TEST_F(PdfPageWriter, Frames) {
    struct Case {
        int sides;
        int32_t color;
        double width;
        std::string expected;
    };
    // Black is the stroke colour a page starts with; its width is 1.
    const std::string head = "0.75 w\r\n";
    const Case cases[] = {
        {kAllSides, 0, 1, head + "75.50 644.00 150.00 30.00 re\r\nS\r\n"},
        {ftTop | ftBottom, 0, 1,
         head + "75.50 674.00 m\r\n225.50 674.00 l\r\nS\r\n75.50 644.00 m\r\n225.50 644.00 "
                "l\r\nS\r\n"},
        {ftLeft | ftRight, 0x0000FF, 2,
         "1.00 0.00 0.00 RG\r\n1.50 w\r\n225.50 674.00 m\r\n225.50 644.00 l\r\nS\r\n"
         "75.50 674.00 m\r\n75.50 644.00 l\r\nS\r\n"},
        {0, 0, 5, ""},
        {kAllSides, clTransparent, 1, ""},
    };
    for (const Case& c : cases) {
        TfrxPDFFile file{false, ""};
        TfrxPDFPage& fresh = file.AddPage(geometry);
        TfrxMemoView memo;
        memo.Frame.Typ = c.sides;
        memo.Frame.SetColor(c.color);
        memo.Frame.SetWidth(c.width);
        fresh.WriteFrame(memo.Frame, 100, 100, 200, 40);
        EXPECT_EQ(file.Cache().Read(0, file.Cache().Size()), c.expected) << c.sides;
        // The same frame again: colour and width are in force already.
        const int64_t start = file.Cache().Size();
        fresh.WriteFrame(memo.Frame, 100, 100, 200, 40);
        const std::string again = file.Cache().Read(start, file.Cache().Size() - start);
        EXPECT_EQ(again.find(" w\r\n"), std::string::npos) << again;
        EXPECT_EQ(again.find(" RG\r\n"), std::string::npos) << again;
    }
}

TEST_F(PdfPageWriter, MemoWithShadowFillAndFrame) {
    TfrxMemoView memo;
    PlaceBox(memo);
    memo.Color = 0x0000FF;
    memo.Frame.Typ = kAllSides;
    memo.Frame.DropShadow = true; // 4 pixels, black
    page.AddObject(memo);
    // Clip to the box plus the frame width; shadow (black and width 1, as
    // the page starts); fill and frame on the box reduced by the shadow
    // (196 x 36).
    EXPECT_EQ(Content(), "q\r\n74.75 643.25 151.50 31.50 re\r\nW\r\nn\r\n"
                         "222.50 644.00 3.00 27.00 re\r\nB\r\n"
                         "78.50 644.00 147.00 3.00 re\r\nB\r\n"
                         "1.00 0.00 0.00 rg\r\n75.50 647.00 147.00 27.00 re\r\nf\r\n"
                         "0.75 w\r\n75.50 647.00 147.00 27.00 re\r\nS\r\n"
                         "Q\r\n");
}

TEST_F(PdfPageWriter, MemoWithoutColourFrameOrTextWritesNothing) {
    TfrxMemoView memo;
    PlaceBox(memo);
    page.AddObject(memo);
    EXPECT_EQ(Content(), "");
}

// Shapes and lines are drawn by the preview's drawing on the PDF canvas:
// vector paths in device pixels under one page transform, never an image.
TEST_F(PdfPageWriter, ShapesAndLinesAreVectorPaths) {
    struct Case {
        const char* what;
        TfrxShapeKind kind;
        std::vector<std::string> parts; // in this order
    };
    const Case cases[] = {
        {"rectangle", TfrxShapeKind::skRectangle, {"h\r\nf\r\n", " w 0 J 0 j [] 0 d\r\n"}},
        {"ellipse", TfrxShapeKind::skEllipse, {" c\r\n", "h\r\nf\r\n", "S\r\n"}},
        {"round rectangle", TfrxShapeKind::skRoundRectangle, {" l\r\n", " c\r\n", "f\r\n"}},
        {"triangle", TfrxShapeKind::skTriangle, {"1202.67 565.33 m", "h\r\nf\r\n"}},
        {"diamond", TfrxShapeKind::skDiamond, {"802.67 405.33 m", "h\r\nf\r\n"}},
        {"diagonal", TfrxShapeKind::skDiagonal2, {"402.67 405.33 m", "1202.67 565.33 l"}},
    };
    for (const Case& c : cases) {
        TfrxShapeView shape;
        PlaceBox(shape);
        shape.Shape = c.kind;
        shape.Color = 0xFFFFFF;
        const int64_t start = pdf.Cache().Size();
        page.AddObject(shape);
        const std::string content = Content().substr(static_cast<size_t>(start));
        // Report pixels × 4 to points: 0.1875, y turned, from the paper's
        // corner; the view at 100, 100 plus the margins (0.5 and 1 point).
        EXPECT_EQ(content.rfind("q\r\n0.187500 0 0 -0.187500 0 750.00 cm\r\n", 0), 0u)
            << c.what << content;
        size_t at = 0;
        for (const std::string& part : c.parts) {
            at = content.find(part, at);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << part << "\n" << content;
        }
        EXPECT_EQ(content.find(" Do\r\n"), std::string::npos) << c.what;
    }
}

TEST_F(PdfPageWriter, LineStylesAndArrowHeads) {
    struct Case {
        const char* what;
        TfrxFrameStyle style;
        double width;
        bool start, end, solid;
        std::string dash;
        int heads; // arrow head paths after the line
    };
    const Case cases[] = {
        {"solid, solid end", TfrxFrameStyle::fsSolid, 1, false, true, true, "[]", 1},
        {"dashed, both ends", TfrxFrameStyle::fsDash, 1, true, true, false, "[24.00 8.00]", 2},
        {"dotted, 2 px", TfrxFrameStyle::fsDot, 2, false, false, false, "[8.00 8.00]", 0},
        {"dash dot", TfrxFrameStyle::fsDashDot, 1, false, false, false, "[24.00 8.00 4.00 8.00]",
         0},
    };
    for (const Case& c : cases) {
        TfrxLineView line;
        PlaceBox(line, 200, 0);
        line.Frame.SetStyle(c.style);
        line.Frame.SetWidth(c.width);
        line.ArrowStart = c.start;
        line.ArrowEnd = c.end;
        line.ArrowSolid = c.solid;
        const int64_t start = pdf.Cache().Size();
        page.AddObject(line);
        const std::string content = Content().substr(static_cast<size_t>(start));
        // A straight line covers whole pixels of the page: from x 404 (the
        // view's 402.67 snapped to 4 device pixels) to 1204, centred on a
        // band of its width.
        const std::string y = c.width == 1 ? "406.00" : "404.00";
        EXPECT_NE(
            content.find(" " + c.dash + " 0 d\r\n404.00 " + y + " m\r\n1204.00 " + y + " l\r\nS"),
            std::string::npos)
            << c.what << "\n"
            << content;
        EXPECT_EQ(content.find("h\r\nf\r\n") != std::string::npos, c.solid) << c.what;
    }
}

TEST_F(PdfPageWriter, ZeroLengthLineWithArrowsStaysFinite) {
    TfrxLineView line;
    PlaceBox(line, 0, 0);
    line.ArrowStart = line.ArrowEnd = true;
    line.ArrowLength = 0;
    page.AddObject(line);
    EXPECT_EQ(Content().find("nan"), std::string::npos);
    EXPECT_EQ(Content().find("inf"), std::string::npos);
}

TEST_F(PdfPageWriter, WhichPathAViewTakes) {
    TfrxMemoView plain, hatched, html, htmlNoTag;
    hatched.BrushStyle = TBrushStyle::bsCross;
    html.AllowHTMLTags = htmlNoTag.AllowHTMLTags = true;
    html.SetText(u"<b>tučně</b>");
    htmlNoTag.SetText(u"a > b");
    TfrxLineView line;
    TfrxShapeView rect, ellipse, diagonal;
    ellipse.Shape = TfrxShapeKind::skEllipse;
    diagonal.Shape = TfrxShapeKind::skDiagonal2;
    TfrxPictureView picture, empty, background;
    picture.SetBounds(0, 0, 100, 50);
    empty.SetBounds(0, 0, 0, 50);
    background.SetName("_pagebackground");
    background.SetBounds(0, 0, 100, 50);
    struct Case {
        const TfrxView* view;
        bool htmlTags, background;
        PdfViewPath path;
    };
    TfrxMemoView rotated, justified;
    rotated.SetRotation(90);
    justified.HAlign = TfrxHAlign::haBlock;
    const Case cases[] = {
        {&plain, true, false, PdfViewPath::Text},
        {&hatched, true, false, PdfViewPath::Canvas},
        {&html, true, false, PdfViewPath::Canvas},
        {&html, false, false, PdfViewPath::Text},
        {&htmlNoTag, true, false, PdfViewPath::Text},
        {&rotated, true, false, PdfViewPath::Canvas},
        {&justified, true, false, PdfViewPath::Canvas},
        {&line, true, false, PdfViewPath::Canvas},
        {&rect, true, false, PdfViewPath::Canvas},
        {&ellipse, true, false, PdfViewPath::Canvas},
        {&diagonal, true, false, PdfViewPath::Canvas},
        {&picture, true, false, PdfViewPath::Canvas},
        {&empty, true, false, PdfViewPath::None},
        {&background, true, false, PdfViewPath::None},
        {&background, true, true, PdfViewPath::Canvas},
    };
    int i = 0;
    for (const Case& c : cases) {
        pdf.HTMLTags = c.htmlTags;
        pdf.Background = c.background;
        EXPECT_EQ(page.ViewPath(*c.view), c.path) << "case " << i++;
    }
}

// A report page with a band of a framed memo, a line, a rectangle shape and a
// memo that is not printable, prepared once and exported to a file.
TEST(PdfExportRun, PreparedPagesBecomeAPdfWithTheirGraphics) {
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
    test::OneBandReport r;
    TfrxReport& report = r.report;
    TfrxBand* band = r.band;
    r.page->SetColor(0x00FF00); // page background: not written with Background off
    auto* memo = TfrxComponent::Create<TfrxMemoView>(band);
    memo->SetName("Memo1");
    memo->SetBounds(100, 40, 200, 40);
    memo->SetText(u"Smlouva");
    memo->Frame.Typ = kAllSides;
    auto* line = TfrxComponent::Create<TfrxLineView>(band);
    line->SetName("Line1");
    line->SetBounds(100, 120, 200, 0);
    line->ArrowEnd = line->ArrowSolid = true;
    auto* shape = TfrxComponent::Create<TfrxShapeView>(band);
    shape->SetName("Shape1");
    shape->SetBounds(350, 40, 100, 60);
    shape->Color = 0x0000FF;
    auto* hidden = TfrxComponent::Create<TfrxMemoView>(band);
    hidden->SetName("Memo2");
    hidden->SetBounds(0, 200, 50, 20);
    hidden->Color = 0xFF0000;
    hidden->Printable = false;

    TfrxPreviewPages& pages =
        r.Prepare([](TfrxPreviewPages& p) { p.Outline().AddItem("Smlouva", 40); });

    test::TempFolder dir("pdf-export-run");
    TfrxPDFExport pdf;
    pdf.ShowDialog = pdf.ShowProgress = false;
    pdf.Compressed = false;
    pdf.Outline = true;
    pdf.FileName = (dir.Path() / "akt.pdf").string();
    ASSERT_TRUE(pages.ExportTo(pdf)) << report.ErrorText();
    EXPECT_TRUE(report.Errors.empty()) << report.ErrorText();
    EXPECT_EQ(pdf.Pages, &pages);
    ASSERT_EQ(pdf.FileNames.size(), 1u);

    auto check = test::RunProcess("/usr/bin/qpdf", {"--check", pdf.FileName});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    std::ifstream in(pdf.FileName, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string file = bytes.str();
    auto has = [&](const std::string& part) { return file.find(part) != std::string::npos; };
    // Memo: its text lies inside the box, so no clip; the frame as one
    // stroked rectangle. Its left edge: page margin (10 mm = 37.7953 px) +
    // 100 px, at 0.75 points per pixel, + 0.5 points.
    EXPECT_TRUE(has("q\r\n")) << file;
    EXPECT_FALSE(has("W\r\nn\r\n"));
    EXPECT_TRUE(has(FormatNumber(137.7953 * 0.75 + 0.5) + " ")) << file;
    EXPECT_TRUE(has(" re\r\nS\r\n"));
    // Line with a solid arrow head (a filled path), rectangle with a fill.
    EXPECT_TRUE(has("0.000 0.000 0.000 rg\r\n"));
    EXPECT_TRUE(has("1.000 0.000 0.000 rg\r\n"));
    EXPECT_TRUE(has("h\r\nf\r\n"));
    // Neither the hidden memo's fill nor the page colour.
    EXPECT_FALSE(has("0.00 0.00 1.00 rg"));
    EXPECT_FALSE(has("0.000 0.000 1.000 rg"));
    EXPECT_FALSE(has("0.00 1.00 0.00"));
    EXPECT_FALSE(has("0.000 1.000 0.000"));
    // The prepared pages' outline.
    EXPECT_TRUE(has("/Outlines 3 0 R"));
    EXPECT_TRUE(has("/Title <FEFF0053006D006C006F007500760061>"));
}

} // namespace
} // namespace kanvo
