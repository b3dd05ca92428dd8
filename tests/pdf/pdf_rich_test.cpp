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

TEST(PdfRichText, PicturesAreInlineImagesAtTheirPlace) {
    RegisterReportModelClasses();
    TfrxPDFFile pdf{false, ""};
    test::Page geometry;
    TfrxPDFPage& page = pdf.AddPage(geometry);
    TfrxRichView rich;
    rich.SetBounds(100, 100, 300, 60);
    rich.SetContent("{\\rtf1 a{\\pict\\jpegblip\\picwgoal600\\pichgoal300 "
                    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e121110"
                    "1318281a181616183123251d283a333d3c3933383740485c4e404457453738506d51575f6267"
                    "68673e4d71797064785c656763ffc0000b080008000801011100ffc4001f0000010501010101"
                    "010100000000000000000102030405060708090a0bffc400b5100002010303020403050504040"
                    "000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f024336"
                    "27282090a161718191a25262728292a3435363738393a434445464748494a535455565758595"
                    "a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6"
                    "a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8"
                    "e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f0097c376df738affd9}b}");
    page.AddObject(rich);
    const std::string content = pdf.Cache().Read(0, pdf.Cache().Size());
    // 600 x 300 twips are 30 x 15 points; the text around it stays text.
    EXPECT_NE(content.find("30.00 0 0 15.00 "), std::string::npos) << content;
    EXPECT_NE(content.find("BI\r\n/W 8\r\n/H 8\r\n"), std::string::npos);
    EXPECT_NE(content.find("<61> Tj"), std::string::npos);
    EXPECT_NE(content.find("<62> Tj"), std::string::npos);
}

} // namespace
} // namespace kanvo
