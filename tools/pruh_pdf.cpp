// pruh pdf-sample: prepared pages of a small report exported through the PDF
// filter, so real PDF readers can check the file structure, the graphics and
// the protection.
#include "pdf/pdf_export.h"
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/views.h"
#include "tools/pruh_commands.h"

#include <iostream>

namespace kanvo::pruh {
namespace {

// A report of one page whose band holds a framed, filled memo with a drop
// shadow, a line with a solid arrow head, a rectangle shape and a diagonal.
struct SampleReport {
    // page and band point into the component tree that the constructor builds under report.
    TfrxReport report;
    TfrxReportPage* page = nullptr;
    TfrxBand* band = nullptr;

    SampleReport() {
        // The model classes are registered before any component is created.
        RegisterReportModelClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        // Dimensions are updated after the printer defaults are set, so they are computed from
        // those defaults.
        page->ResetToPrinterDefaults();
        page->UpdateDimensions();
        band = TfrxComponent::Create<TfrxMasterData>(page);
        band->SetName("MasterData1");
        band->SetBounds(0, 60, 718, 400);
        auto* memo = TfrxComponent::Create<TfrxMemoView>(band);
        memo->SetName("Memo1");
        memo->SetBounds(100, 40, 300, 150);
        memo->SetText(u"Ukázka");
        memo->Color = 0xFFE6E6; // light blue
        memo->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
        memo->Frame.DropShadow = true;
        auto* line = TfrxComponent::Create<TfrxLineView>(band);
        line->SetName("Line1");
        line->SetBounds(100, 240, 300, 150);
        line->ArrowEnd = true;
        line->ArrowSolid = true;
        auto* shape = TfrxComponent::Create<TfrxShapeView>(band);
        shape->SetName("Shape1");
        shape->SetBounds(450, 40, 200, 100);
        shape->Color = 0x00CCFF; // orange
        shape->Frame.SetColor(0x0000C0);
        shape->Frame.SetWidth(2);
        auto* diagonal = TfrxComponent::Create<TfrxShapeView>(band);
        diagonal->SetName("Shape2");
        diagonal->SetBounds(450, 160, 200, 100);
        diagonal->Shape = TfrxShapeKind::skDiagonal1;
    }

    // Prepared pages of `count` copies of the page; with `outline` each page
    // gets an entry with one sub-entry.
    void Prepare(TfrxPreviewPages& pages, int count, bool outline) {
        // The run state lives on this stack frame. pages.Engine points at it only between BeginRun
        // and EndRun and is reset to nullptr before it goes out of scope.
        TfrxRunState run{true, true, false, 0, 0};
        pages.Engine = &run;
        pages.BeginRun();
        // The source page is registered once, before the first OpenPage.
        pages.RegisterSourcePage(*page);
        for (int p = 0; p < count; ++p) {
            pages.OpenPage(*page);
            pages.PutObject(*band);
            if (outline) {
                TfrxOutline& o = pages.Outline();
                // AddItem takes ANSI text, so the UTF-8 label goes through wide text into the
                // process code page.
                o.AddItem(WideToAnsi(Utf8ToWide("Strana " + std::to_string(p + 1))), 0);
                o.AddItem(WideToAnsi(Utf8ToWide("Rámeček (strana " + std::to_string(p + 1) + ")")),
                          100);
                // Two LevelUp calls climb back from the sub-entry to the root, so the next page's
                // entry is top-level again.
                o.LevelUp();
                o.LevelUp();
            }
        }
        // Running is cleared before EndRun.
        run.Running = false;
        pages.EndRun();
        pages.Engine = nullptr;
    }
};

// args[0] is the output file, and options follow it.
int Sample(const std::vector<std::string>& args) {
    if (args.empty())
        return UsageError("pdf-sample");
    TfrxPDFExport pdf;
    pdf.ShowDialog = false;
    pdf.ShowProgress = false;
    int pageCount = 1;
    pdf.FileName = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--pages" && hasValue) {
            // 0 to 10000000 pages are accepted, and anything else exits with status 2.
            pageCount = std::atoi(args[++i].c_str());
            if (pageCount < 0 || pageCount > 10000000) {
                std::cerr << "pdf-sample: bad page count\n";
                return 2;
            }
        } else if (a == "--outline") {
            pdf.Outline = true;
        } else if (a == "--user-password" && hasValue) {
            pdf.UserPassword = args[++i];
        } else if (a == "--owner-password" && hasValue) {
            pdf.OwnerPassword = args[++i];
        } else if (a == "--flags" && hasValue) {
            // The appended ',' lets the loop see the last item: "print,copy" becomes "print,copy,"
            // and yields "print" and "copy". Empty items, as in ",,", are skipped. Clearing
            // ProtectionFlags first makes the list replace the filter's flags, so an empty list
            // sets none.
            std::string list = args[++i] + ",";
            pdf.ProtectionFlags = 0;
            for (size_t p = 0, c; (c = list.find(',', p)) != std::string::npos; p = c + 1) {
                std::string f = list.substr(p, c - p);
                if (f == "print")
                    pdf.ProtectionFlags |= ePrint;
                else if (f == "modify")
                    pdf.ProtectionFlags |= eModify;
                else if (f == "copy")
                    pdf.ProtectionFlags |= eCopy;
                else if (f == "annot")
                    pdf.ProtectionFlags |= eAnnot;
                else if (!f.empty()) {
                    std::cerr << "pdf-sample: unknown flag \"" << f << "\"\n";
                    return 2;
                }
            }
        } else if (a == "--no-compress") {
            pdf.Compressed = false;
        } else if (a == "--deterministic") {
            // Pins the filter's FixedDate and FixedGuid to constants, so these fields do not vary
            // from run to run.
            pdf.FixedDate = EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0);
            pdf.FixedGuid = "{00000000-0000-0000-0000-000000000000}";
        } else {
            return UsageError("pdf-sample");
        }
    }
    pdf.Title = Utf8ToWide("Ukázka");
    SampleReport sample;
    TfrxPreviewPages pages(&sample.report);
    // pdf.Outline is passed so that outline entries are built only when --outline asked for them.
    sample.Prepare(pages, pageCount, pdf.Outline);
    bool written = pages.ExportTo(pdf);
    // Fails if the export returns false, if the report recorded any error, or if the filter
    // recorded no file name.
    if (!written || !sample.report.Errors.empty() || pdf.FileNames.empty()) {
        PrintMessage(sample.report.ErrorText());
        return 1;
    }
    return 0;
}

PruhCommand pdfSample{"pdf-sample",
                      "OUT.pdf [--pages N] [--outline] [--user-password P] [--owner-password P] "
                      "[--flags print,modify,copy,annot] [--no-compress] [--deterministic]",
                      "write a sample PDF of framed pages, lines and shapes", Sample};

} // namespace
} // namespace kanvo::pruh
