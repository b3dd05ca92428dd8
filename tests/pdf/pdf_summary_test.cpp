// The page count, title and outline `pruh info` reads from a PDF, over files
// as the writer lays them out and over broken ones.
#include "pdf/pdf_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace kanvo {
namespace {

// "Kapitola 1" / "Oddíl ž" as UTF-16BE hexadecimal with its byte order mark.
constexpr const char* kChapter = "FEFF004B0061007000690074006F006C006100200031";
constexpr const char* kSection = "FEFF004F0064006400ED006C0020017E";

std::string Written() {
    return std::string("%PDF-1.5\n") +
           "1 0 obj\n<< /Type /Catalog /Pages 3 0 R /Outlines 6 0 R >>\nendobj\n" +
           "2 0 obj\n<< /Title <FEFF0053006D006C006F0075007600610020010D002E00200031> "
           "/Producer <FEFF> >>\nendobj\n" +
           "3 0 obj\n<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>\nendobj\n" +
           "4 0 obj\n<< /Type /Page /Parent 3 0 R /Contents 9 0 R >>\nendobj\n" +
           "9 0 obj\n<< /Length 20 >>\nstream\n/Type /Page 7 0 obj\nendstream\nendobj\n" +
           "5 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n" +
           "6 0 obj\n<< /Type /Outlines /First 7 0 R >>\nendobj\n" + "7 0 obj\n<< /Title <" +
           kChapter + "> /Parent 6 0 R /Dest [4 0 R /XYZ 0 0 0] >>\nendobj\n" +
           "8 0 obj\n<< /Title <" + kSection +
           "> /Parent 7 0 R /Dest [5 0 R /XYZ 0 0 0] >>\nendobj\n" + "trailer\n%%EOF\n";
}

TEST(PdfSummary, ReadsPagesTitleAndOutlineOfAWrittenFile) {
    PdfSummary s = SummarizePdf(Written());
    EXPECT_EQ(s.PageCount, 2); // the content stream's text is not a page
    EXPECT_EQ(s.Title, "Smlouva č. 1");
    ASSERT_EQ(s.Outline.size(), 2u);
    EXPECT_EQ(s.Outline[0].Title, "Kapitola 1");
    EXPECT_EQ(s.Outline[0].Depth, 0);
    EXPECT_EQ(s.Outline[1].Title, "Oddíl ž");
    EXPECT_EQ(s.Outline[1].Depth, 1);
}

TEST(PdfSummary, BrokenFilesGiveWhatCanBeRead) {
    struct Case {
        const char* name;
        std::string bytes;
        int pages;
        size_t outline;
    } cases[] = {
        {"empty", "", 0, 0},
        {"no objects", "%PDF-1.5\n/Type /Page\n", 0, 0},
        {"no endobj", "%PDF-1.5\n1 0 obj << /Type /Page >>", 1, 0},
        {"object number too long",
         "99999999999999999999 0 obj << /Title <FEFF0041> /Parent 1 0 R /Dest [] >> endobj", 0, 0},
        {"unterminated title", "3 0 obj << /Title <FEFF0041 /Parent 1 0 R /Dest", 0, 1},
        {"odd hex and lone surrogate", "3 0 obj << /Title <D800zz1> /Parent 1 0 R /Dest >>", 0, 1},
        {"parent number too long", "3 0 obj << /Title <> /Parent 123456789012 0 R /Dest >>", 0, 1},
        {"the same object twice",
         "3 0 obj << /Title <> /Parent 3 0 R /Dest >> endobj 3 0 obj << /Title <> /Parent 3 0 R "
         "/Dest >> endobj",
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfSummary s = SummarizePdf(c.bytes);
        EXPECT_EQ(s.PageCount, c.pages);
        EXPECT_EQ(s.Outline.size(), c.outline);
    }
}

TEST(PdfSummary, ParentCyclesEndAtABoundedDepth) {
    std::string bytes = "1 0 obj << /Title <> /Parent 2 0 R /Dest >> endobj "
                        "2 0 obj << /Title <> /Parent 1 0 R /Dest >> endobj";
    PdfSummary s = SummarizePdf(bytes);
    ASSERT_EQ(s.Outline.size(), 2u);
    EXPECT_EQ(s.Outline[0].Depth, 100);
}

// Objects without streams once made every object search to the end of the
// file: 200,000 of them (7 MB) took more than half a minute; read in one pass
// they take milliseconds.
TEST(PdfSummary, ManyObjectsWithoutStreamsAreReadInOnePass) {
    std::string bytes = "%PDF-1.5\n";
    for (int i = 1; i <= 200000; ++i)
        bytes += std::to_string(i) + " 0 obj << /Type /Page >> endobj\n";
    EXPECT_EQ(SummarizePdf(bytes).PageCount, 200000);
}

} // namespace
} // namespace kanvo
