#include "pdf/preview_actions.h"

#include "pdf/pdf_export.h"
#include "pdf/pdf_raster.h"
#include "platform/code_page.h"
#include "report/engine/page_drawing.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/views.h"

#include <cstdlib>

namespace kanvo {
namespace {

// The PDF filter's settings the Export dialog offers, with its defaults.
const char* const kPages = "Stránky (např. 1,3-5; prázdné = všechny):";
const char* const kCompressed = "Komprimovat";
const char* const kEmbedded = "Vložit písma";
const char* const kOutline = "Osnova";
const char* const kUserPassword = "Heslo pro otevření:";
const char* const kOwnerPassword = "Heslo vlastníka:";

std::vector<PreviewOption> PdfOptions() {
    using K = PreviewOption::Kind;
    return {{kPages, K::Text, false, ""},
            {kCompressed, K::Check, true, ""},
            {kEmbedded, K::Check, false, ""},
            {kOutline, K::Check, false, ""},
            {kUserPassword, K::Password, false, ""},
            {kOwnerPassword, K::Password, false, ""}};
}

const PreviewOption& Option(const std::vector<PreviewOption>& options, const char* label) {
    for (const PreviewOption& o : options)
        if (o.Label == label)
            return o;
    throw Exception(std::string("no option ") + label);
}

void ExportPdf(TfrxPreviewPages& pages, const AnsiString& path,
               const std::vector<PreviewOption>& options) {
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
    const AnsiString wanted = AnsiUpperCase(text);
    if (wanted.empty())
        return {};
    for (int index = std::max(after.Page, 0); index < pages.Count(); ++index) {
        TfrxReportPage* page = pages.BuildPage(index);
        if (!page)
            continue;
        // Bands sit in the printable area, as the page drawing places them.
        page->SetLeft(page->LeftMargin * fr01cm);
        page->SetTop(page->TopMargin * fr01cm);
        PageTextHit hit;
        int memoIndex = 0;
        for (TfrxComponent* c : page->Objects()) {
            auto* band = dynamic_cast<TfrxBand*>(c);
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
        page->SetLeft(0);
        page->SetTop(0);
        if (hit.Page >= 0)
            return hit;
    }
    return {};
}

std::vector<OutlineNode> OutlineOfPreparedPages(TfrxPreviewPages& pages) {
    std::vector<OutlineNode> nodes;
    AddOutline(pages.Outline().Root(), nodes);
    return nodes;
}

PreviewPages PreviewOfReport(TfrxReportRun& run, const AnsiString& quickExportFolder,
                             const std::function<bool()>& build) {
    TfrxPreviewPages& pages = run.PreparedPages();
    const TfrxReport& report = run.Report();
    PreviewPages preview;
    preview.Title = report.ReportOptions.Name;
    preview.Pages = ViewOfPreparedPages(pages, PaintPreviewView);
    preview.Outline = [&pages] { return OutlineOfPreparedPages(pages); };
    preview.OutlineVisible = report.PreviewOptions.OutlineVisible;
    preview.Maximized = report.PreviewOptions.Maximized;
    preview.Zoom = report.PreviewOptions.Zoom;
    preview.Actions.Save = [&pages](const AnsiString& path) { pages.SaveToFile(path); };
    preview.Actions.Open = [&pages](const AnsiString& path) {
        pages.LoadFromFile(path);
        return ViewOfPreparedPages(pages, PaintPreviewView);
    };
    auto options = std::make_shared<std::vector<PreviewOption>>(PdfOptions());
    preview.Actions.ExportOptions = options;
    preview.Actions.ExportPdf = [&pages, options](const AnsiString& path) {
        ExportPdf(pages, path, *options);
    };
    // Quick export asks nothing: the filter's own settings, all pages.
    preview.Actions.QuickExport = [&pages, &report, quickExportFolder] {
        const AnsiString name =
            report.ReportOptions.Name.empty() ? AnsiString("sestava") : report.ReportOptions.Name;
        const AnsiString path = quickExportFolder + name + ".pdf";
        ExportPdf(pages, path, PdfOptions());
        return path;
    };
    if (build)
        preview.Build = [&run, &pages, build](const PreviewProgress& progress) {
            // Each new page means the one before it is finished.
            auto saved = pages.OnProgress;
            pages.OnProgress = [&](int kind, int step) {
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
            progress(pages.Count());
            return built;
        };
    preview.Actions.Find = [&pages](const AnsiString& text, const PageTextHit& after) {
        return FindInPreparedPages(pages, text, after);
    };
    return preview;
}

} // namespace kanvo
