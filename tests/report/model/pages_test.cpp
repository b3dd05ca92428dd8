/*
 * Checks the report page model: a new page starts as A4 portrait with zero margins, and
 * orientation, paper size, columns, child alignment and printer defaults keep paper dimensions,
 * pixel size and margins consistent. Each test works on the page the fixture creates inside its
 * report, after the test classes are registered and load errors are made silent, under C number
 * formatting so saved numbers carry a point. Saved XML is checked by cutting out the single line
 * of the page element. Templates are loaded from text into fresh reports to see how stored paper
 * attributes agree with the paper-size table. A dialog page is saved, loaded into a second report
 * and saved again to compare its element.
 */
#include "report/model/pages.h"

#include "platform/format_settings.h"
#include "report/model/bands.h"
#include "test_classes.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

// Fixture giving each test one report that owns a page named Page1.
class Pages : public ::testing::Test {
protected:
    // Registration comes first so the test classes exist before any page or template refers to
    // them.
    void SetUp() override {
        test::RegisterTestClasses();
        // Silent mode keeps load errors in the report's error list instead of showing a box or
        // throwing.
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        // The report owns the page, so the fixture keeps only a raw pointer to it.
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
    }
    // Sets all four margins in millimetres, in the order left, right, top, bottom.
    void SetMargins(double l, double r, double t, double b) {
        page->LeftMargin = l;
        page->RightMargin = r;
        page->TopMargin = t;
        page->BottomMargin = b;
    }
    TfrxReport report;
    TfrxReportPage* page = nullptr;
    // Forces a point as decimal separator for every saved number while the fixture lives.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
};

// A4 is paper code 9, 210 by 297 mm, and its pixel size 794 by 1123 follows from those
// millimetres.
TEST_F(Pages, NewPageIsA4Portrait) {
    EXPECT_DOUBLE_EQ(page->PaperWidth(), 210);
    EXPECT_DOUBLE_EQ(page->PaperHeight(), 297);
    EXPECT_EQ(page->PaperSize(), 9);
    EXPECT_DOUBLE_EQ(page->Width(), 794);
    EXPECT_DOUBLE_EQ(page->Height(), 1123);
    EXPECT_EQ(page->LeftMargin + page->RightMargin + page->TopMargin + page->BottomMargin, 0);
    EXPECT_EQ(page->Bin, 7);
    EXPECT_EQ(page->BinOtherPages, 7);
    // Width and height follow from the paper and are not written.
    std::string xml = test::SaveReport(report);
    // Only the first line of the page element is examined, from its opening tag up to the next
    // line break.
    auto at = xml.find("<TfrxReportPage");
    ASSERT_NE(at, std::string::npos);
    std::string line = xml.substr(at, xml.find('\n', at) - at);
    EXPECT_EQ(line.find(" Width="), std::string::npos) << line;
    EXPECT_EQ(line.find("Orientation"), std::string::npos) << line;
    // The three paper attributes must appear together and in this order.
    EXPECT_NE(line.find("PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\""),
              std::string::npos)
        << line;
}

// Turning to landscape rotates the margins a quarter turn: old top 20 becomes left, old bottom 15
// becomes right, old right 5 becomes top and old left 10 becomes bottom.
TEST_F(Pages, OrientationTurnsPaperAndMarginsAndBack) {
    SetMargins(10, 5, 20, 15);
    page->SetOrientation(TPrinterOrientation::poLandscape);
    EXPECT_DOUBLE_EQ(page->PaperWidth(), 297);
    EXPECT_DOUBLE_EQ(page->PaperHeight(), 210);
    EXPECT_EQ(page->LeftMargin, 20);
    EXPECT_EQ(page->RightMargin, 15);
    EXPECT_EQ(page->TopMargin, 5);
    EXPECT_EQ(page->BottomMargin, 10);
    EXPECT_DOUBLE_EQ(page->Width(), 1123);
    // Setting the orientation the page already has must not rotate the margins a second time.
    page->SetOrientation(TPrinterOrientation::poLandscape); // no change
    EXPECT_EQ(page->LeftMargin, 20);
    // Turning back restores the original margins 10, 5, 20, 15 exactly.
    page->SetOrientation(TPrinterOrientation::poPortrait);
    EXPECT_DOUBLE_EQ(page->PaperWidth(), 210);
    EXPECT_EQ(page->LeftMargin, 10);
    EXPECT_EQ(page->RightMargin, 5);
    EXPECT_EQ(page->TopMargin, 20);
    EXPECT_EQ(page->BottomMargin, 15);
}

// Code 256 keeps the stored size, a code in the table replaces it with the table's size, turned
// for landscape, and any width is rounded to eight decimals.
TEST_F(Pages, PaperSizeFromTemplate) {
    struct Case {
        const char* attrs;
        double width, height;
        int size;
    } cases[] = {
        {"PaperWidth=\"100\" PaperHeight=\"100\" PaperSize=\"256\"", 100, 100, 256},
        {"PaperWidth=\"100\" PaperHeight=\"100\" PaperSize=\"9\"", 210, 297, 9},
        {"Orientation=\"poLandscape\" PaperWidth=\"297\" PaperHeight=\"210\" PaperSize=\"11\"", 210,
         148, 11},
        // A code the table lacks keeps the stored dimensions.
        {"PaperWidth=\"120\" PaperHeight=\"80\" PaperSize=\"49\"", 120, 80, 49},
        {"PaperWidth=\"210.123456789\" PaperHeight=\"297\" PaperSize=\"256\"", 210.12345679, 297,
         256},
    };
    // Each case loads into its own silent report so that one case's page cannot affect the next.
    for (const Case& c : cases) {
        std::string xml = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") +
                          "<TfrxReport><TfrxReportPage Name=\"Page1\" " + c.attrs +
                          "/></TfrxReport>";
        TfrxReport r;
        r.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        test::LoadReport(r, xml);
        auto* p = dynamic_cast<TfrxReportPage*>(r.FindObject("Page1"));
        ASSERT_NE(p, nullptr) << c.attrs;
        EXPECT_DOUBLE_EQ(p->PaperWidth(), c.width) << c.attrs;
        EXPECT_DOUBLE_EQ(p->PaperHeight(), c.height) << c.attrs;
        EXPECT_EQ(p->PaperSize(), c.size) << c.attrs;
    }
    // Saving rounds the width to eight decimals as loading does, so 210.123456789 is written as
    // 210.12345679.
    page->SetPaperWidth(210.123456789);
    EXPECT_NE(test::SaveReport(report).find("PaperWidth=\"210.12345679\""), std::string::npos);
}

// With 10 mm margins on 210 mm paper the printable width is 190 mm, so two columns are 95 mm wide
// and start at 0 and 95.
TEST_F(Pages, ColumnsSplitThePrintableWidth) {
    SetMargins(10, 10, 0, 0);
    page->SetColumns(2);
    EXPECT_DOUBLE_EQ(page->ColumnWidth, 95);
    EXPECT_EQ(page->ColumnPositions, (std::vector<AnsiString>{"0", "95"}));
    page->SetColumns(0);
    EXPECT_TRUE(page->ColumnPositions.empty());
    // The largest allowed count yields one position string per column, 1000 in all.
    page->SetColumns(TfrxReportPage::kMaxColumns);
    EXPECT_EQ(page->ColumnPositions.size(), 1000u);
    // From a broken template: refused, the page keeps its columns.
    EXPECT_THROW(page->SetColumns(2000000000), Exception);
    // After the refused count the column count and positions are those of the earlier call.
    EXPECT_EQ(page->Columns(), TfrxReportPage::kMaxColumns);
    EXPECT_EQ(page->ColumnPositions.size(), 1000u);
}

// Bands take their size from the printable area inside the margins, which is 190 by 277 mm here.
TEST_F(Pages, AlignmentSizesBandsFromThePrintableArea) {
    SetMargins(10, 10, 10, 10);
    auto* title = TfrxComponent::Create<TfrxReportTitle>(page);
    auto* shifted = TfrxComponent::Create<TfrxMasterData>(page);
    // A band moved right by 18.1107 pixels keeps its right edge at 718.1107, so its width becomes
    // 700.
    shifted->SetLeft(18.1107);
    auto* vertical = TfrxComponent::Create<TfrxMasterData>(page);
    vertical->Vertical = true;
    vertical->SetTop(100);
    // Alignment is applied only on this explicit call, after all three bands exist.
    page->ApplyChildAlignment();
    EXPECT_NEAR(title->Width(), 718.1107, 1e-9);
    EXPECT_NEAR(shifted->Width(), 700, 1e-9);
    // A vertical band starting at Top 100 stretches down to the bottom of the printable height.
    EXPECT_NEAR(vertical->Height(), 277 * kPixelsPerMm - 100, 1e-9);
    EXPECT_DOUBLE_EQ(page->Width(), 794); // back to the paper size
    EXPECT_DOUBLE_EQ(page->Height(), 1123);
}

TEST_F(Pages, ResetToPrinterDefaults) {
    page->SetOrientation(TPrinterOrientation::poLandscape);
    page->SetPaperSize(11);
    // The reset returns portrait, code 9 and 10 mm margins whatever was set before.
    page->ResetToPrinterDefaults();
    EXPECT_EQ(page->Orientation(), TPrinterOrientation::poPortrait);
    EXPECT_EQ(page->PaperSize(), 9);
    EXPECT_DOUBLE_EQ(page->Width(), 794);
    EXPECT_EQ(page->LeftMargin, 10);
    EXPECT_EQ(page->BottomMargin, 10);
}

// A dialog page must survive a save and load with its caption bytes, event name and default
// position unchanged.
TEST_F(Pages, DialogPageIsStoredAndReadBack) {
    auto* dialog = TfrxComponent::Create<TfrxDialogPage>(&report);
    dialog->SetName("DialogPage1");
    // The caption holds a single-byte code page character, so its bytes must come back unchanged.
    dialog->Caption = "Zak\xE1zka"; // Windows-1250
    dialog->OnShow = "DialogPage1OnShow";
    std::string xml = test::SaveReport(report);
    TfrxReport copy;
    copy.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    test::LoadReport(copy, xml);
    EXPECT_EQ(copy.ErrorText(), "");
    auto* d = dynamic_cast<TfrxDialogPage*>(copy.FindObject("DialogPage1"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption, dialog->Caption);
    EXPECT_EQ(d->OnShow, "DialogPage1OnShow");
    // Position is never set here, so 4 is the value the loaded page reports by default.
    EXPECT_EQ(d->Position, 4);
    // Returns the first line of the dialog page element, or an empty string when there is none.
    auto element = [](const std::string& text) {
        auto at = text.find("<TfrxDialogPage");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_FALSE(element(xml).empty());
    // Saving the loaded copy must give the same element line as the first save.
    EXPECT_EQ(element(test::SaveReport(copy)), element(xml));
}

} // namespace
} // namespace kanvo
