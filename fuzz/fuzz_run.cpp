// A whole run: template bytes, prepared pages, a PDF. The run stops after a
// page budget and its script after a step budget; the PDF goes to a scratch
// file of this process.
#include "fuzz/fuzz_common.h"
#include "pdf/pdf_export.h"
#include "report/engine/engine.h"
#include "report/model/report.h"
#include "report/model/stream.h"
#include "report/rich/rich_view.h"

#include <cstdlib>
#include <unistd.h>

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = (RegisterRichClasses(), true);
    (void)registered;
    static const std::string pdfName = "/tmp/fuzz_run_" + std::to_string(getpid()) + ".pdf";
    TfrxReport report;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    report.OnLoadTemplate = [](TfrxReport&, const AnsiString&) { return false; };
    TMemoryStream in{std::string(fuzz::Bytes(data, size))};
    report.LoadFromStream(in);
    TfrxReportRun run(report);
    // The page budget: past it the run is asked to stop as a user would;
    // an engine that does not listen is stopped hard.
    run.PreparedPages().OnProgress = [&report](int kind, int step) {
        if (kind == 0 && step > 20)
            report.Terminated = true;
        if (kind == 0 && step > 40)
            throw Exception("page budget");
    };
    run.Expressions().Script().StepLimit = fuzz::kScriptSteps;
    run.Expressions().Cache().Script().StepLimit = fuzz::kScriptSteps;
    try {
        if (!run.BuildReport())
            return 0;
        // Seeds for the prepared-pages harness come from here.
        if (const char* keep = std::getenv("FUZZ_RUN_SAVE_PREPARED"))
            run.PreparedPages().SaveToFile(keep);
        TfrxPDFExport pdf;
        pdf.ShowDialog = false;
        pdf.ShowProgress = false;
        pdf.FileName = pdfName;
        run.PreparedPages().ExportTo(pdf);
    } catch (const Exception&) {
    }
    unlink(pdfName.c_str());
    return 0;
}
