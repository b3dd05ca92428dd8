// The rich text object in the PDF: native text per laid-out piece, one font
// object per face and charset, clipped to the object, nothing rasterised.
#include "pdf/pdf_file.h"
#include "report/rich/rich_view.h"
#include "tests/pdf/pdf_test_report.h"

#include <gtest/gtest.h>

#include <regex>

namespace kanvo {
namespace {

TEST(PdfRichText, PiecesAreTextInTheirOwnFonts) {
    RegisterReportModelClasses();
    TfrxPDFFile pdf{false, ""};
    test::Page geometry;
    TfrxPDFPage& page = pdf.AddPage(geometry);
    TfrxRichView rich;
    rich.SetBounds(100, 100, 300, 60);
    rich.SetContent("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset238 Arial;}}\\f0\\fs20 "
                    "{\\b Tu\\'e8n\\'e9} a {\\i kurz\\'edva} \\u1046?\\u1041? "
                    "{\\ul podtr\\'9een\\'e9}\\par druh\\'fd \\'f8\\'e1dek\\par "
                    "t\\'f8et\\'ed\\par \\'e8tvrt\\'fd\\par p\\'e1t\\'fd}");
    EXPECT_EQ(page.ViewPath(rich), PdfViewPath::Rich);
    page.AddObject(rich);
    const std::string content = pdf.Cache().Read(0, pdf.Cache().Size());
    EXPECT_EQ(content.find("BI"), std::string::npos); // no inline image
    // Bold, italic and the plain face, and a separate font for the
    // Cyrillic piece (its characters are not in Windows-1250).
    ASSERT_GE(pdf.Fonts().size(), 4u);
    int bold = 0, italic = 0, cyrillic = 0;
    for (const auto& font : pdf.Fonts()) {
        bold += font->Font.Style == 1;
        italic += font->Font.Style == 2;
        cyrillic += font->Font.Charset == 204;
    }
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(italic, 1);
    EXPECT_EQ(cyrillic, 1);
    // "Tučné" in Windows-1250 bytes, the underline as a stroked line.
    EXPECT_NE(content.find("<5475E86EE9> Tj"), std::string::npos) << content;
    EXPECT_NE(content.find(" l\r\nS\r\n"), std::string::npos);
    // 60 pixels hold four lines of 10 pt; the fifth is clipped away, and
    // every text position lies inside the object.
    EXPECT_NE(content.find("<E874767274FD> Tj"), std::string::npos);
    EXPECT_EQ(content.find("<70E174FD> Tj"), std::string::npos);
    const std::regex td("([0-9.]+) ([0-9.]+) Td");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), td);
         it != std::sregex_iterator(); ++it) {
        const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
        EXPECT_GE(x, page.X(100));
        EXPECT_LE(x, page.X(400));
        EXPECT_LE(y, page.Y(100));
        EXPECT_GE(y, page.Y(160));
    }
}

} // namespace
} // namespace kanvo
