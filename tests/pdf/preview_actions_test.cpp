// The preview window's view of a report run: its texts from the message
// table, and page setup applied to the report (or to printing only).
#include "pdf/preview_actions.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/views.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

// Every text the window shows comes from the table: a key missing there
// would show the key itself.
TEST(PreviewActions, TheWindowTextsComeFromTheMessageTable) {
    // A default-constructed PreviewTexts is the reference: every field read from the resource
    // table must equal it.
    const PreviewTexts table = PreviewTextsOfResources(), defaults;
    using B = PreviewTexts::Button;
    // Pointers to members let one loop check both the label and the tooltip of every button.
    for (B PreviewTexts::*b :
         {&PreviewTexts::Print, &PreviewTexts::Open, &PreviewTexts::Save, &PreviewTexts::Export,
          &PreviewTexts::QuickExport, &PreviewTexts::Find, &PreviewTexts::ZoomOut,
          &PreviewTexts::ZoomIn, &PreviewTexts::Outline, &PreviewTexts::Thumbnails,
          &PreviewTexts::PageSetup, &PreviewTexts::Edit, &PreviewTexts::Tools, &PreviewTexts::First,
          &PreviewTexts::Previous, &PreviewTexts::Next, &PreviewTexts::Last,
          &PreviewTexts::Close}) {
        EXPECT_EQ((table.*b).Label, (defaults.*b).Label);
        EXPECT_EQ((table.*b).Tooltip, (defaults.*b).Tooltip);
    }
    using S = std::string PreviewTexts::*;
    // The window's single strings, compared the same way one field at a time.
    for (S s : {&PreviewTexts::DefaultTitle,
                &PreviewTexts::Error,
                &PreviewTexts::Zoom,
                &PreviewTexts::ZoomWholePage,
                &PreviewTexts::ZoomPageWidth,
                &PreviewTexts::PageNumber,
                &PreviewTexts::PageOf,
                &PreviewTexts::FindLabel,
                &PreviewTexts::FindNext,
                &PreviewTexts::NotFound,
                &PreviewTexts::Preparing,
                &PreviewTexts::PreparingPage,
                &PreviewTexts::Cancel,
                &PreviewTexts::CancelBuild,
                &PreviewTexts::Ok,
                &PreviewTexts::SaveButton,
                &PreviewTexts::OpenButton,
                &PreviewTexts::SaveTitle,
                &PreviewTexts::OpenTitle,
                &PreviewTexts::PreparedFiles,
                &PreviewTexts::ExportTitle,
                &PreviewTexts::PdfFiles,
                &PreviewTexts::ExportOptionsTitle,
                &PreviewTexts::CopyPage,
                &PreviewTexts::Properties,
                &PreviewTexts::PageCount,
                &PreviewTexts::PageSize,
                &PreviewTexts::PageSetupTitle,
                &PreviewTexts::PaperSize,
                &PreviewTexts::PaperOwn,
                &PreviewTexts::PaperWidth,
                &PreviewTexts::PaperHeight,
                &PreviewTexts::Landscape,
                &PreviewTexts::MarginLeft,
                &PreviewTexts::MarginTop,
                &PreviewTexts::MarginRight,
                &PreviewTexts::MarginBottom})
        EXPECT_EQ(table.*s, defaults.*s);
}

TEST(PreviewActions, PageSetupMakesTheReportAgainOnThePaperWhenItMay) {
    struct Case {
        const char* name;
        bool allowEdit;
        bool openedFile; // the shown pages were read with Open
        bool reportTakesIt;
    };
    const Case cases[] = {
        {"a report of its own pages", true, false, true},
        {"edits not allowed", false, false, false},
        {"pages from a file", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registered again in each case, before building a fresh report.
        RegisterReportModelClasses();
        TfrxReport report;
        // Silent mode, so a build error does not stop the test to ask the user.
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        report.PreviewOptions.AllowEdit = c.allowEdit;
        auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        auto* title = TfrxComponent::Create<TfrxReportTitle>(page);
        title->SetName("Title");
        title->SetBounds(0, 0, 300, 40);
        TfrxReportRun run(report);
        ASSERT_TRUE(run.BuildReport());
        // A4 portrait at 96 pixels per inch: 210 mm / 25.4 × 96 ≈ 794 px wide and 1123 px high.
        ASSERT_EQ(run.PreparedPages().PagePixelSize(0), (std::pair<int, int>{794, 1123}));
        PreviewPages preview = PreviewOfReport(run, "");
        // Saving the built pages and opening them again makes the preview show pages from a file,
        // not from its own run.
        if (c.openedFile) {
            const AnsiString file = ::testing::TempDir() + "preview-actions.fp3";
            run.PreparedPages().SaveToFile(file);
            preview.Actions.Open(file);
        }
        const PaperSetup before = preview.Actions.Paper();
        EXPECT_EQ(before.Width, 210);
        EXPECT_FALSE(before.Landscape);

        // Landscape A4 of 297 × 210; the checks below read the margins back as left 15 and top 12.
        PaperSetup landscape{297, 210, true, 15, 12, 15, 12};
        // SetPaper returns true only when the report itself takes the new paper and must be built
        // again.
        const bool rebuild = preview.Actions.SetPaper(landscape);
        EXPECT_EQ(rebuild, c.reportTakesIt);
        if (rebuild) {
            // The callback always returns true, so the rebuild is never stopped.
            ASSERT_TRUE(preview.Rebuild([](int) { return true; }));
        }
        const std::pair<int, int> size = run.PreparedPages().PagePixelSize(0);
        // A run reloads the report's objects: the page is a new one.
        page = nullptr;
        // Takes the first page of the reloaded report that is a report page.
        for (int i = 0; i < report.PageCount() && !page; ++i)
            page = dynamic_cast<TfrxReportPage*>(report.Pages(i));
        ASSERT_NE(page, nullptr);
        if (c.reportTakesIt) {
            // After the rebuild the pixel sizes swap: 1123 × 794.
            EXPECT_EQ(size, (std::pair<int, int>{1123, 794}));
            EXPECT_EQ(page->Orientation(), TPrinterOrientation::poLandscape);
            EXPECT_EQ(page->LeftMargin, 15);
            EXPECT_EQ(page->TopMargin, 12);
            EXPECT_EQ(preview.Actions.Paper().Width, 297);
        } else {
            // Otherwise the built pages and the report page keep portrait A4.
            EXPECT_EQ(size, (std::pair<int, int>{794, 1123}));
            EXPECT_EQ(page->PaperWidth(), 210);
        }
    }
}

} // namespace
} // namespace kanvo
