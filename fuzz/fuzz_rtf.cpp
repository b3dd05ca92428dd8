// The rich text reader over arbitrary bytes. FUZZ_RTF_ENTRY is the one call
// that reads RTF; retarget it when the reader's entry point changes.
#include "fuzz/fuzz_common.h"
#include "report/rich/rich_view.h"

#ifndef FUZZ_RTF_ENTRY
#define FUZZ_RTF_ENTRY(rtf) (void)kanvo::RtfToPlainText(rtf)
#endif

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        FUZZ_RTF_ENTRY(fuzz::Bytes(data, size));
    } catch (const Exception&) {
    }
    return 0;
}
