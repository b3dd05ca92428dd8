// The PDF summary of `pruh info` (page count, title, outline) over arbitrary
// bytes.
#include "fuzz/fuzz_common.h"
#include "pdf/pdf_summary.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PdfSummary summary = SummarizePdf(fuzz::Bytes(data, size));
    size_t length = summary.Title.size();
    for (const PdfSummary::OutlineItem& item : summary.Outline)
        length += item.Title.size() + static_cast<size_t>(item.Depth);
    return length == SIZE_MAX ? 1 : 0;
}
