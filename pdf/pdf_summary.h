// What `pruh info` tells of a PDF file: its page count, title and outline.
//
// The file is scanned object by object ("N 0 obj" ... "endobj") as this
// program's writer lays it out; it is not a general PDF reader, so a file
// from another writer (objects inside object streams, say) may show fewer
// pages or no outline. Any bytes are safe to give: the scan is one pass over
// the file and every number it reads is bounded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kanvo {

struct PdfSummary {
    int PageCount = 0;
    std::string Title; // UTF-8; empty when the file has none
    struct OutlineItem {
        int Depth = 0; // 0 for a top-level item
        std::string Title;
    };
    std::vector<OutlineItem> Outline; // in the order of the file
};

PdfSummary SummarizePdf(std::string_view bytes);

} // namespace kanvo
