// pruh page-png, report-pdf and pdf: a template run as the job runs it, its
// pages drawn to PNG or exported to PDF.
#include "data/text_table.h"
#include "pdf/pdf_export.h"
#include "pdf/pdf_raster.h"
#include "pdf/preview_actions.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/graphics/canvas.h"
#include "report/engine/engine.h"
#include "report/engine/page_drawing.h"
#include "report/model/dataset.h"
#include "report/rich/rich_view.h"
#include "tools/pruh_commands.h"
#include "tools/pruh_template_run.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kanvo::pruh {
namespace {

PruhCommand pagePng{
    "page-png", "TEMPLATE PAGE OUT.png [SCALE]",
    "run a report template and draw prepared page PAGE (from 1) into a PNG as the preview does",
    [](const std::vector<std::string>& args) {
        if (args.size() < 3 || args.size() > 4)
            return UsageError("page-png");
        try {
            TemplateRun t(args[0]);
            if (!t.Build())
                return 1;
            const int page = std::stoi(args[1]) - 1;
            const double scale = args.size() == 4 ? std::stod(args[3]) : 1.0;
            TfrxPreviewPages& pages = t.run.PreparedPages();
            if (page < 0 || page >= pages.Count()) {
                std::fprintf(stderr, "the report has %d pages\n", pages.Count());
                return 1;
            }
            auto [w, h] = pages.PagePixelSize(page);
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
            if (!t.Build())
                return 1;
            TfrxPDFExport pdf;
            pdf.ShowDialog = false;
            pdf.ShowProgress = false;
            pdf.Outline = true;
            pdf.FileName = args[1];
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
            TfrxPDFExport filter;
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
                    filter.FixedDate = TDateTime(46000.5);
                    filter.FixedGuid = "{00000000-0000-0000-0000-000000000000}";
                } else if (args[i] == "--user-password" && i + 1 < args.size())
                    filter.UserPassword = args[++i];
                else
                    return UsageError("pdf");
            }
            if (!t.Build())
                return 1;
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

// The preview window lives in its own program, pruh-preview, so that pruh
// itself does not load the GUI libraries on every run.
PruhCommand preview{"preview", "TEMPLATE [--data NAME=FILE.csv]...",
                    "run a report template (the kanvo form's data sources stand in without "
                    "rows; --data adds a data source from a UTF-8 CSV file) and show its pages "
                    "in the preview window (pruh-preview); exit status 2 without a display",
                    [](const std::vector<std::string>& args) {
                        const AnsiString self = ExecutablePath();
                        const AnsiString program =
                            self.substr(0, self.rfind(kPathDelim) + 1) + "pruh-preview";
                        // Named pruh still: the window and the desktop's
                        // accessibility tree know the program by that name.
                        std::vector<std::string> all{"pruh", "preview"};
                        all.insert(all.end(), args.begin(), args.end());
                        ReplaceProcess(program, all);
                        return 1;
                    }};

} // namespace
} // namespace kanvo::pruh
