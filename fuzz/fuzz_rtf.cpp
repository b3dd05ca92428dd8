// The rich text reader over arbitrary bytes: read, write back and read again,
// then lay the document out at a page width, so the writer and the layout see
// every document the reader can make.
#include "fuzz/fuzz_common.h"
#include "platform/exception.h"
#include "report/rich/rich_document.h"
#include "report/rich/rich_layout.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const RichDocument doc = RichDocument::FromRtf(fuzz::Bytes(data, size));
        const RichDocument again = RichDocument::FromRtf(doc.ToRtf());
        (void)LayoutRichDocument(again, 9000);
    } catch (const Exception&) {
    }
    return 0;
}
