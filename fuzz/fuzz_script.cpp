// A script compiled from arbitrary text and, when it compiles, run under the
// interpreter's step budget and recursion bound.
#include "fuzz/fuzz_common.h"
#include "script/script.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TfsScript script;
    script.StepLimit = fuzz::kScriptSteps;
    script.SetLines(AnsiString(fuzz::Bytes(data, size)));
    if (!script.Compile())
        return 0;
    try {
        script.Execute();
    } catch (const Exception&) {
    }
    return 0;
}
