// pruh preview: a template's run shown in the preview window.
#include "data/text_table.h"
#include "pdf/pdf_export.h"
#include "pdf/pdf_raster.h"
#include "pdf/preview_actions.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/graphics/canvas.h"
#include "platform/gui/preview_window.h"
#include "report/engine/engine.h"
#include "report/engine/page_drawing.h"
#include "report/model/dataset.h"
#include "report/rich/rich_view.h"
#include "tools/pruh_commands.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kanvo::pruh {
namespace {

// Runs a template with stand-ins for the kanvo form's data sources (no rows).
struct TemplateRun {
    // Rich classes are registered, and the two user data sets are added as host components, before
    // LoadFromFile. References in the template can then find them by name.
    explicit TemplateRun(const std::string& path) {
        RegisterRichClasses();
        for (auto [ds, name] : {std::pair{&company, "frxDBDataset1"}, {&order, "frxDBDataset2"}}) {
            ds->SetName(name);
            ds->SetUserName(name);
            ds->RangeEnd = TfrxRangeEnd::reCount;
            report.AddHostComponent(ds);
        }
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        report.LoadFromFile(path, true);
        // The load errors (classes we do not have, attributes that do not
        // apply); the run clears the list for its own.
        PrintErrors();
    }
    void PrintErrors() const {
        for (const AnsiString& e : report.Errors)
            PrintMessage(e);
    }
    // Declaration order matters. report is built before run, which holds a reference to it, and
    // run is destroyed first. company and order outlive report, which has them as host components.
    TfrxUserDataSet company, order;
    TfrxReport report;
    TfrxReportRun run{report};
};

PruhCommand pagePng{
    "page-png", "TEMPLATE PAGE OUT.png [SCALE]",
    "run a report template and draw prepared page PAGE (from 1) into a PNG as the preview does",
    [](const std::vector<std::string>& args) {
        // Takes three or four arguments; the fourth is the scale.
        if (args.size() < 3 || args.size() > 4)
            return UsageError("page-png");
        try {
            TemplateRun t(args[0]);
            // The constructor has already printed the load errors.
            if (t.report.LoadFailed) // a template that could not be read is no report
                return 1;
            if (!t.run.BuildReport()) {
                t.PrintErrors();
                return 1;
            }
            // PAGE counts from 1 on the command line, so "1" becomes index 0. A non-numeric PAGE
            // or SCALE throws from stoi or stod and ends in exit status 1 below.
            const int page = std::stoi(args[1]) - 1;
            const double scale = args.size() == 4 ? std::stod(args[3]) : 1.0;
            TfrxPreviewPages& pages = t.run.PreparedPages();
            // Checked after the build, because only then is the page count known.
            if (page < 0 || page >= pages.Count()) {
                std::fprintf(stderr, "the report has %d pages\n", pages.Count());
                return 1;
            }
            auto [w, h] = pages.PagePixelSize(page);
            // The scaled size is truncated: 1123 at scale 1.5 gives 1684.5, which becomes 1684.
            auto bitmap = Bitmap::Create(static_cast<int>(w * scale), static_cast<int>(h * scale));
            {
                CairoCanvas canvas(*bitmap);
                DrawPreparedPage(*pages.BuildPage(page), canvas, scale, 0, 0, pages.Count(),
                                 PaintPreviewView);
                canvas.Finish();
            }
            bitmap->SavePng(args[2]);
            return 0;
        } catch (const std::exception& e) {
            PrintMessage(e.what());
            return 1;
        }
    }};

PruhCommand reportPdf{
    "report-pdf", "TEMPLATE OUT.pdf",
    "run a report template the same way and export its prepared pages to a PDF (with the outline)",
    [](const std::vector<std::string>& args) {
        if (args.size() != 2)
            return UsageError("report-pdf");
        try {
            TemplateRun t(args[0]);
            if (t.report.LoadFailed) // a template that could not be read is no report
                return 1;
            if (!t.run.BuildReport()) {
                t.PrintErrors();
                return 1;
            }
            TfrxPDFExport pdf;
            pdf.ShowDialog = false;
            pdf.ShowProgress = false;
            pdf.Outline = true;
            pdf.FileName = args[1];
            // Any recorded report error counts as failure, even when ExportTo returned true.
            if (!t.run.PreparedPages().ExportTo(pdf) || !t.report.Errors.empty()) {
                t.PrintErrors();
                return 1;
            }
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }};

PruhCommand pdf{
    "pdf",
    "TEMPLATE OUT.pdf [--embed] [--pdfa] [--no-compress] [--user-password P] [--deterministic]",
    "run a report template and export its prepared pages through the PDF filter as the job does "
    "(--embed: EmbeddedFonts on; --pdfa: PDF/A-2b)",
    [](const std::vector<std::string>& args) {
        if (args.size() < 2)
            return UsageError("pdf");
        try {
            TemplateRun t(args[0]);
            if (t.report.LoadFailed) // a template that could not be read is no report
                return 1;
            TfrxPDFExport filter;
            // The chained assignment clears all three flags.
            filter.ShowDialog = filter.ShowProgress = filter.OverwritePrompt = false;
            filter.UseFileCache = true;
            filter.FileName = args[1];
            for (size_t i = 2; i < args.size(); ++i) {
                if (args[i] == "--embed")
                    filter.EmbeddedFonts = true;
                else if (args[i] == "--pdfa")
                    filter.PdfA = true;
                else if (args[i] == "--no-compress")
                    filter.Compressed = false;
                else if (args[i] == "--deterministic") {
                    // Constant date and GUID for --deterministic, as in pdf-sample.
                    filter.FixedDate = TDateTime(46000.5);
                    filter.FixedGuid = "{00000000-0000-0000-0000-000000000000}";
                } else if (args[i] == "--user-password" && i + 1 < args.size())
                    filter.UserPassword = args[++i];
                else
                    return UsageError("pdf");
            }
            // Options are checked first, so a usage error never builds the report.
            if (!t.run.BuildReport()) {
                t.PrintErrors();
                return 1;
            }
            // Only the export step runs with simReThrow; the build ran with simSilent, as set in
            // TemplateRun.
            t.report.EngineOptions.NewSilentMode = TfrxSilentMode::simReThrow;
            if (!t.run.PreparedPages().ExportTo(filter)) {
                t.PrintErrors();
                return 1;
            }
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }};

PruhCommand preview{
    "preview", "TEMPLATE [--data NAME=FILE.csv]...",
    "run a report template (the kanvo form's data sources stand in without rows; --data adds a "
    "data source from a UTF-8 CSV file) and show its pages in the preview window; exit status 2 "
    "without a display",
    [](const std::vector<std::string>& args) {
        if (args.empty())
            return UsageError("preview");
        std::vector<std::pair<std::string, std::string>> data;
        for (size_t i = 1; i < args.size(); ++i) {
            // Each option must be "--data NAME=FILE", and the split is at the first '='.
            // "sales=s.csv" gives name "sales" and file "s.csv", and "a=b=c" gives "a" and "b=c".
            // eq == 0 rejects an empty name.
            const size_t eq = i + 1 < args.size() ? args[i + 1].find('=') : std::string::npos;
            if (args[i] != "--data" || eq == std::string::npos || eq == 0)
                return UsageError("preview");
            data.emplace_back(args[i + 1].substr(0, eq), args[i + 1].substr(eq + 1));
            ++i;
        }
        try {
            // The CSV files are read before the template, so a read error throws before loading.
            // tables is declared before t, so the data sets outlive the report that points at
            // them.
            std::vector<std::unique_ptr<TfrxTableDataSet>> tables;
            for (const auto& [name, file] : data) {
                tables.push_back(std::make_unique<TfrxTableDataSet>(
                    std::make_shared<const TTextTable>(ReadCsvTable(file))));
                tables.back()->SetUserName(Utf8ToAnsi(name));
            }
            TemplateRun t(args[0]);
            if (t.report.LoadFailed) // a template that could not be read is no report
                return 1;
            // A name the report already has is skipped, so a --data name that matches an existing
            // data set adds no second entry.
            for (auto& table : tables)
                if (!t.report.DataSets.Find(table->UserName()))
                    t.report.DataSets.Add().DataSet.Set(table.get());
            bool shown = false;
            // Called from within ShowReport. shown stays false if the window is never opened or
            // ShowPreviewWindow returns false.
            t.run.OnShowPreview = [&](TfrxReportRun& r, const std::function<bool()>& build) {
                // Quick export writes into the working folder.
                shown = ShowPreviewWindow(PreviewOfReport(r, "", build));
            };
            if (!t.run.ShowReport(true)) {
                t.PrintErrors();
                return 1;
            }
            // A run that succeeded but showed no window exits with status 2.
            return shown ? 0 : 2;
        } catch (const std::exception& e) {
            PrintMessage(e.what());
            return 1;
        }
    }};

} // namespace
} // namespace kanvo::pruh
