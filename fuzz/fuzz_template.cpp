// A template read from arbitrary bytes, written back and read again. A parent
// template the bytes name is these same bytes, so a template naming its own
// parent is met on every input that does.
#include "fuzz/fuzz_common.h"
#include "report/model/report.h"
#include "report/model/stream.h"
#include "report/rich/rich_view.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = (RegisterRichClasses(), true);
    (void)registered;
    const std::string bytes(fuzz::Bytes(data, size));
    TfrxReport report;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    report.OnLoadTemplate = [&bytes](TfrxReport& r, const AnsiString&) {
        TMemoryStream parent{bytes};
        r.LoadFromStream(parent);
        return true;
    };
    TMemoryStream in{bytes};
    report.LoadFromStream(in);
    TMemoryStream saved;
    try {
        report.SaveToStream(saved);
    } catch (const Exception&) {
        return 0;
    }
    saved.Seek(0);
    TfrxReport again;
    again.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    again.OnLoadTemplate = report.OnLoadTemplate;
    again.LoadFromStream(saved);
    return 0;
}
