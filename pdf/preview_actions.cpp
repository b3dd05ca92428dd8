/*
 * Turns a report run and its prepared pages into what the viewer shows. PreviewOfReport fills a
 * PreviewPages with the page view, settings from the report's preview options and texts from
 * resources. It also adds callbacks for saving, PDF export, quick export, find, outline,
 * drill-down clicks, page setup and opening a file. These callbacks hold references to the run,
 * its pages and its report, so those must outlive the preview. Building goes through
 * BuildWithProgress, which passes page progress to the viewer and lets the viewer cancel.
 */
#include "pdf/preview_actions.h"

#include "pdf/pdf_export.h"
#include "pdf/pdf_raster.h"
#include "platform/code_page.h"
#include "report/engine/page_drawing.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/resources.h"
#include "report/model/views.h"

#include <cmath>
#include <cstdlib>

namespace kanvo {
namespace {

// The PDF filter's settings the Export dialog offers, in this order, with
// their defaults.
enum PdfOption { kPages, kCompressed, kEmbedded, kOutline, kUserPassword, kOwnerPassword };

// Resource strings are looked up by key and converted from the ANSI code page to UTF-8.
std::string Text(std::string_view key) {
    return AnsiToUtf8(frxGet(key));
}

// Entries must stay in PdfOption order, because Option reads them by that index. Only compression
// starts checked and all texts start empty; quick export uses these defaults unchanged.
std::vector<PreviewOption> PdfOptions() {
    using K = PreviewOption::Kind;
    return {{Text("pvPdfPages"), K::Text, false, ""},
            {Text("pvPdfCompressed"), K::Check, true, ""},
            {Text("pvPdfEmbedded"), K::Check, false, ""},
            {Text("pvPdfOutline"), K::Check, false, ""},
            {Text("pvPdfUserPassword"), K::Password, false, ""},
            {Text("pvPdfOwnerPassword"), K::Password, false, ""}};
}

// Throws when the list is too short for the option asked for, rather than reading past its end.
const PreviewOption& Option(const std::vector<PreviewOption>& options, PdfOption which) {
    if (static_cast<size_t>(which) >= options.size())
        throw Exception("PDF options incomplete");
    return options[which];
}

// The drill-down group headers of a rebuilt prepared page, in page order.
std::vector<TfrxGroupHeader*> DrillDownHeaders(TfrxReportPage& page) {
    // Only group headers lying directly on the page with DrillDown set are listed. ClickAreas and
    // Click both index into this list, so an area number names the same header in both, as long as
    // the page builds the same way.
    std::vector<TfrxGroupHeader*> headers;
    for (TfrxComponent* c : page.Objects())
        if (auto* header = dynamic_cast<TfrxGroupHeader*>(c); header && header->DrillDown)
            headers.push_back(header);
    return headers;
}

// The report pages, whose paper the page setup changes.
std::vector<TfrxReportPage*> ReportPages(TfrxReport& report) {
    // Pages of other kinds are skipped, so the list can be empty even when the report has pages.
    std::vector<TfrxReportPage*> pages;
    for (int i = 0; i < report.PageCount(); ++i)
        if (auto* page = dynamic_cast<TfrxReportPage*>(report.Pages(i)))
            pages.push_back(page);
    return pages;
}

// Makes the pages with `build`, reporting each finished page; the user's
// Cancel or closing the window ends the run with the pages made so far.
bool BuildWithProgress(TfrxReportRun& run, const std::function<bool()>& build,
                       const PreviewProgress& progress) {
    TfrxPreviewPages& pages = run.PreparedPages();
    // The pages' own progress handler is swapped out for the build and restored on both the normal
    // and the exception path. The replacement captures locals by reference and must not outlive
    // this call.
    auto saved = pages.OnProgress;
    // Each new page means the one before it is finished.
    pages.OnProgress = [&](int kind, int step) {
        // Kind 0 with a positive step marks a new page, so all but the last page are finished:
        // when the third page starts, 2 is reported. A false answer sets Terminated, which ends
        // the build with the pages made so far.
        if (kind == 0 && step > 0 && !progress(std::max(pages.Count() - 1, 0)))
            run.Report().Terminated = true;
    };
    bool built = false;
    try {
        built = build();
    } catch (...) {
        pages.OnProgress = saved;
        throw;
    }
    pages.OnProgress = saved;
    // The final call counts every page, including the last one, which no later page closed.
    progress(pages.Count());
    return built;
}

void ExportPdf(TfrxPreviewPages& pages, const AnsiString& path,
               const std::vector<PreviewOption>& options) {
    // The filter runs without its own dialog, overwrite prompt or progress display; every setting
    // comes from the option list.
    TfrxPDFExport filter;
    filter.ShowDialog = false;
    filter.OverwritePrompt = false;
    filter.ShowProgress = false;
    filter.FileName = path;
    filter.PageNumbers = Option(options, kPages).Text;
    filter.Compressed = Option(options, kCompressed).Checked;
    filter.EmbeddedFonts = Option(options, kEmbedded).Checked;
    filter.Outline = Option(options, kOutline).Checked;
    filter.UserPassword = Option(options, kUserPassword).Text;
    filter.OwnerPassword = Option(options, kOwnerPassword).Text;
    // A file that cannot be written is reported by the filter itself.
    pages.ExportTo(filter);
}

// Walks the outline XML depth first and keeps the children's order; atoi turns a missing or
// non-numeric page or top into 0.
void AddOutline(const TfrxXMLItem& item, std::vector<OutlineNode>& nodes) {
    for (int i = 0; i < item.Count(); ++i) {
        const TfrxXMLItem& child = *item.Items(i);
        OutlineNode node;
        node.Text = child.Attribute("text");
        node.Page = std::atoi(child.Attribute("page").c_str());
        node.Top = std::atoi(child.Attribute("top").c_str());
        AddOutline(child, node.Children);
        nodes.push_back(std::move(node));
    }
}

} // namespace

PageTextHit FindInPreparedPages(TfrxPreviewPages& pages, const AnsiString& text,
                                const PageTextHit& after) {
    // Matching ignores case because both the wanted text and each memo's text are upper-cased.
    const AnsiString wanted = AnsiUpperCase(text);
    if (wanted.empty())
        return {};
    // The search resumes after the previous hit. On after.Page, memos up to after.Index are
    // skipped, and later pages start from their first memo. A negative after.Page starts at page
    // 0. With after = {2, 5}, the search begins at memo 6 of page 2.
    for (int index = std::max(after.Page, 0); index < pages.Count(); ++index) {
        TfrxReportPage* page = pages.BuildPage(index);
        if (!page)
            continue;
        // Bands sit in the printable area, as the page drawing places them.
        page->SetLeft(page->LeftMargin * fr01cm);
        page->SetTop(page->TopMargin * fr01cm);
        PageTextHit hit;
        // Indices count visible memos in visible bands over the whole page, in object order; this
        // is the Index a later search resumes from.
        int memoIndex = 0;
        for (TfrxComponent* c : page->Objects()) {
            auto* band = dynamic_cast<TfrxBand*>(c);
            // Once a hit is found the remaining bands are passed over, so the first match on the
            // page is kept.
            if (!band || !band->Visible() || hit.Page >= 0)
                continue;
            for (TfrxComponent* child : band->Objects()) {
                auto* memo = dynamic_cast<TfrxCustomMemoView*>(child);
                if (!memo || !memo->Visible())
                    continue;
                const int current = memoIndex++;
                if (index == after.Page && current <= after.Index)
                    continue;
                if (AnsiUpperCase(WideToAnsi(memo->Text())).find(wanted) == AnsiString::npos)
                    continue;
                hit = {index,          current,       memo->AbsLeft(),
                       memo->AbsTop(), memo->Width(), memo->Height()};
                break;
            }
        }
        // The origin goes back to 0 whether or not this page had a hit.
        page->SetLeft(0);
        page->SetTop(0);
        if (hit.Page >= 0)
            return hit;
    }
    return {};
}

std::vector<OutlineNode> OutlineOfPreparedPages(TfrxPreviewPages& pages) {
    std::vector<OutlineNode> nodes;
    // Each call reads the outline tree again from its root.
    AddOutline(pages.Outline().Root(), nodes);
    return nodes;
}

PreviewTexts PreviewTextsOfResources() {
    PreviewTexts t;
    using B = PreviewTexts::Button;
    // Each button takes its label from the key and its tooltip from the key with Hint added, such
    // as pvPrint and pvPrintHint.
    const std::pair<const char*, B PreviewTexts::*> buttons[] = {
        {"pvPrint", &PreviewTexts::Print},
        {"pvOpen", &PreviewTexts::Open},
        {"pvSave", &PreviewTexts::Save},
        {"pvExport", &PreviewTexts::Export},
        {"pvQuickExport", &PreviewTexts::QuickExport},
        {"pvFind", &PreviewTexts::Find},
        {"pvZoomOut", &PreviewTexts::ZoomOut},
        {"pvZoomIn", &PreviewTexts::ZoomIn},
        {"pvOutline", &PreviewTexts::Outline},
        {"pvThumbnails", &PreviewTexts::Thumbnails},
        {"pvPageSetup", &PreviewTexts::PageSetup},
        {"pvEdit", &PreviewTexts::Edit},
        {"pvTools", &PreviewTexts::Tools},
        {"pvFirst", &PreviewTexts::First},
        {"pvPrior", &PreviewTexts::Previous},
        {"pvNext", &PreviewTexts::Next},
        {"pvLast", &PreviewTexts::Last},
        {"pvClose", &PreviewTexts::Close},
    };
    for (const auto& [key, member] : buttons) {
        (t.*member).Label = Text(key);
        (t.*member).Tooltip = Text(std::string(key) + "Hint");
    }
    const std::pair<const char*, std::string PreviewTexts::*> texts[] = {
        {"pvTitle", &PreviewTexts::DefaultTitle},
        {"mbError", &PreviewTexts::Error},
        {"pvZoom", &PreviewTexts::Zoom},
        {"pvWholePage", &PreviewTexts::ZoomWholePage},
        {"pvPageWidth", &PreviewTexts::ZoomPageWidth},
        {"pvPageNumber", &PreviewTexts::PageNumber},
        {"pvPageOf", &PreviewTexts::PageOf},
        {"pvFindLabel", &PreviewTexts::FindLabel},
        {"pvFindNext", &PreviewTexts::FindNext},
        {"pvNotFound", &PreviewTexts::NotFound},
        {"pvPreparing", &PreviewTexts::Preparing},
        {"prRunning", &PreviewTexts::PreparingPage},
        {"pvCancel", &PreviewTexts::Cancel},
        {"pvCancelBuild", &PreviewTexts::CancelBuild},
        {"pvOk", &PreviewTexts::Ok},
        {"pvSaveButton", &PreviewTexts::SaveButton},
        {"pvOpenButton", &PreviewTexts::OpenButton},
        {"pvSaveTitle", &PreviewTexts::SaveTitle},
        {"pvOpenTitle", &PreviewTexts::OpenTitle},
        {"pvPreparedFiles", &PreviewTexts::PreparedFiles},
        {"pvExportTitle", &PreviewTexts::ExportTitle},
        {"pvPdfFiles", &PreviewTexts::PdfFiles},
        {"pvExportOptions", &PreviewTexts::ExportOptionsTitle},
        {"pvCopyPage", &PreviewTexts::CopyPage},
        {"pvProperties", &PreviewTexts::Properties},
        {"pvPageCount", &PreviewTexts::PageCount},
        {"pvPageSize", &PreviewTexts::PageSize},
        {"pvPageSetupTitle", &PreviewTexts::PageSetupTitle},
        {"pvPaperSize", &PreviewTexts::PaperSize},
        {"pvPaperOwn", &PreviewTexts::PaperOwn},
        {"pvPaperWidth", &PreviewTexts::PaperWidth},
        {"pvPaperHeight", &PreviewTexts::PaperHeight},
        {"pvLandscape", &PreviewTexts::Landscape},
        {"pvMarginLeft", &PreviewTexts::MarginLeft},
        {"pvMarginTop", &PreviewTexts::MarginTop},
        {"pvMarginRight", &PreviewTexts::MarginRight},
        {"pvMarginBottom", &PreviewTexts::MarginBottom},
    };
    for (const auto& [key, member] : texts)
        t.*member = Text(key);
    return t;
}

PreviewPages PreviewOfReport(TfrxReportRun& run, const AnsiString& quickExportFolder,
                             const std::function<bool()>& build) {
    TfrxPreviewPages& pages = run.PreparedPages();
    TfrxReport& report = run.Report();
    PreviewPages preview;
    preview.Title = report.ReportOptions.Name;
    preview.Pages = ViewOfPreparedPages(pages, PaintPreviewView);
    // The outline is read on request, so it follows pages that are loaded or rebuilt later.
    preview.Outline = [&pages] { return OutlineOfPreparedPages(pages); };
    preview.OutlineVisible = report.PreviewOptions.OutlineVisible;
    preview.ThumbnailVisible = report.PreviewOptions.ThumbnailVisible;
    preview.Maximized = report.PreviewOptions.Maximized;
    preview.Zoom = report.PreviewOptions.Zoom;
    preview.Actions.Save = [&pages](const AnsiString& path) { pages.SaveToFile(path); };
    // One option list is shared by the Export dialog, which edits it, and ExportPdf, so an export
    // uses the choices made last.
    auto options = std::make_shared<std::vector<PreviewOption>>(PdfOptions());
    preview.Actions.ExportOptions = options;
    preview.Actions.ExportPdf = [&pages, options](const AnsiString& path) {
        ExportPdf(pages, path, *options);
    };
    // Quick export asks nothing: the filter's own settings, all pages.
    preview.Actions.QuickExport = [&pages, &report, quickExportFolder] {
        // The path joins quickExportFolder directly to the name, so the folder must end with a
        // separator. A report without a name gets a fixed name.
        const AnsiString name =
            report.ReportOptions.Name.empty() ? AnsiString("sestava") : report.ReportOptions.Name;
        const AnsiString path = quickExportFolder + name + ".pdf";
        ExportPdf(pages, path, PdfOptions());
        return path;
    };
    // Without a build function the preview gets no Build, only the pages already prepared.
    if (build)
        preview.Build = [&run, build](const PreviewProgress& progress) {
            return BuildWithProgress(run, build, progress);
        };
    // Drill-down clicks and a new paper make the run's pages again; pages
    // read from a file have no run behind them.
    auto opened = std::make_shared<bool>(false);
    // Rebuild remakes the run's pages with BuildReport(true), with the same progress and cancel
    // handling as the first build.
    preview.Rebuild = [&run](const PreviewProgress& progress) {
        return BuildWithProgress(
            run, [&run] { return run.BuildReport(true); }, progress);
    };
    preview.Pages.ClickAreas = [&pages](int index) {
        std::vector<PageArea> areas;
        TfrxReportPage* page = pages.BuildPage(index);
        if (!page)
            return areas;
        // Bands sit in the printable area, as the page drawing places them.
        const double left = page->LeftMargin * fr01cm, top = page->TopMargin * fr01cm;
        for (TfrxGroupHeader* header : DrillDownHeaders(*page))
            areas.push_back(
                {left + header->Left(), top + header->Top(), header->Width(), header->Height()});
        return areas;
    };
    preview.Actions.Click = [&pages, &report](int index, int area) {
        TfrxReportPage* page = pages.BuildPage(index);
        if (!page)
            return false;
        const std::vector<TfrxGroupHeader*> headers = DrillDownHeaders(*page);
        if (area < 0 || area >= static_cast<int>(headers.size()))
            return false;
        // The header's key is toggled: erase returns 0 when the key was absent, and then it is
        // inserted. Clicking the same header twice leaves the list as it was.
        const AnsiString key = DrillDownKey(headers[area]->Name(), headers[area]->Tag());
        std::set<AnsiString>& toggled = report.DrillDownList;
        if (!toggled.erase(key))
            toggled.insert(key);
        return true;
    };
    preview.Actions.Paper = [&report] {
        // The first report page supplies paper and margins; with no report page the default
        // PaperSetup is returned.
        PaperSetup paper;
        const std::vector<TfrxReportPage*> all = ReportPages(report);
        TfrxReportPage* page = all.empty() ? nullptr : all.front();
        if (page) {
            paper.Width = page->PaperWidth();
            paper.Height = page->PaperHeight();
            paper.Landscape = page->Orientation() == TPrinterOrientation::poLandscape;
            paper.Left = page->LeftMargin;
            paper.Top = page->TopMargin;
            paper.Right = page->RightMargin;
            paper.Bottom = page->BottomMargin;
        }
        return paper;
    };
    // The report takes the paper when its pages are shown (not a file read
    // in their place), its preview options allow changes and it has report
    // pages; otherwise the paper is for printing.
    preview.Actions.SetPaper = [&report, opened](const PaperSetup& paper) {
        if (*opened || !report.PreviewOptions.AllowEdit)
            return false;
        const std::vector<TfrxReportPage*> all = ReportPages(report);
        if (all.empty())
            return false;
        // Every report page gets the same orientation, size and margins; nothing is rebuilt here.
        for (TfrxReportPage* page : all) {
            page->SetOrientation(paper.Landscape ? TPrinterOrientation::poLandscape
                                                 : TPrinterOrientation::poPortrait);
            page->SetPaperWidth(paper.Width);
            page->SetPaperHeight(paper.Height);
            page->LeftMargin = paper.Left;
            page->TopMargin = paper.Top;
            page->RightMargin = paper.Right;
            page->BottomMargin = paper.Bottom;
        }
        return true;
    };
    preview.Actions.Open = [&pages, opened](const AnsiString& path) {
        // Loading replaces the prepared pages, and a new view is made from them; the flag then
        // stops SetPaper from changing the report.
        pages.LoadFromFile(path);
        *opened = true;
        PageSource view = ViewOfPreparedPages(pages, PaintPreviewView);
        return view;
    };
    preview.Texts = PreviewTextsOfResources();
    // The caller passes the previous hit back in, so repeated calls step through the matches one
    // by one.
    preview.Actions.Find = [&pages](const AnsiString& text, const PageTextHit& after) {
        return FindInPreparedPages(pages, text, after);
    };
    return preview;
}

} // namespace kanvo
