// Prepared pages (the stored form of a finished run) read from arbitrary
// bytes, then each page built as the preview and export would.
#include "fuzz/fuzz_common.h"
#include "report/engine/prepared_pages.h"
#include "report/model/report.h"
#include "report/model/stream.h"
#include "report/rich/rich_view.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = (RegisterRichClasses(), true);
    (void)registered;
    TfrxReport report;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    TfrxPreviewPages pages(&report);
    TMemoryStream in{std::string(fuzz::Bytes(data, size))};
    try {
        pages.LoadFromStream(in);
        for (int i = 0; i < pages.Count() && i < 50; ++i)
            (void)pages.BuildPage(i);
    } catch (const Exception&) {
    }
    return 0;
}
