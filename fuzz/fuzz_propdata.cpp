// Binary "PropData" streams of a report (its data sets and variables) as a
// template carries them: the bytes become the attribute's hex text, read
// twice (in one attribute and a second time on top).
#include "fuzz/fuzz_common.h"
#include "report/model/report.h"
#include "report/model/serializer.h"
#include "report/model/stream.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = (RegisterReportModelClasses(), true);
    (void)registered;
    const AnsiString hex = HexOf(fuzz::Bytes(data, size));
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             "<TfrxReport Version=\"6.0\" PropData=\"" +
                             hex + "\" PropData=\"" + hex +
                             "\"><TfrxDataPage Name=\"Data\"/></TfrxReport>";
    TfrxReport report;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    TMemoryStream in{text};
    report.LoadFromStream(in);
    TMemoryStream saved;
    try {
        report.SaveToStream(saved);
    } catch (const Exception&) {
    }
    return 0;
}
