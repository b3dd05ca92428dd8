#include "pdf/pdf_summary.h"

#include "platform/code_page.h"
#include "report/model/serializer.h"

#include <map>

namespace kanvo {
namespace {

// The body of a hexadecimal string of UTF-16BE ("FEFF...") as UTF-8; it
// ends at the first character that is no hexadecimal digit.
std::string HexUtf16ToUtf8(std::string_view hex) {
    const std::string bytes = BytesOfHex(hex);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) |
                                      static_cast<uint8_t>(bytes[i + 1]));
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    return WideToUtf8(text);
}

// The object number written just before `at` (the " 0 obj" of "N 0 obj"),
// or -1 when there is none or it has more than nine digits.
int ObjectNumberBefore(std::string_view bytes, size_t at) {
    size_t start = at;
    while (start > 0 && at - start < 10 && bytes[start - 1] >= '0' && bytes[start - 1] <= '9')
        --start;
    if (start == at || at - start > 9 ||
        (start > 0 && bytes[start - 1] >= '0' && bytes[start - 1] <= '9'))
        return -1;
    int number = 0;
    for (size_t i = start; i < at; ++i)
        number = number * 10 + (bytes[i] - '0');
    return number;
}

// The number at the start of `text` (leading blanks skipped), at most nine
// digits; -1 when there is none.
int LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    int number = -1;
    for (size_t digits = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9;
         ++i, ++digits)
        number = (number < 0 ? 0 : number * 10) + (text[i] - '0');
    return number;
}

} // namespace

PdfSummary SummarizePdf(std::string_view bytes) {
    struct Item {
        int Parent = -1;
        std::string Title;
    };
    std::map<int, Item> items;
    std::vector<int> order;
    PdfSummary summary;
    constexpr std::string_view kObj = " 0 obj";
    size_t at = 0;
    while ((at = bytes.find(kObj, at)) != std::string_view::npos) {
        const int number = ObjectNumberBefore(bytes, at);
        size_t end = bytes.find("endobj", at + kObj.size());
        if (end == std::string_view::npos)
            end = bytes.size();
        // The dictionary ends where the object's stream starts; both are
        // looked for inside this object only, so the scan stays one pass.
        std::string_view body = bytes.substr(at, end - at);
        body = body.substr(0, body.find("stream"));
        at = end;

        constexpr std::string_view kPage = "/Type /Page";
        for (size_t p = 0; (p = body.find(kPage, p)) != std::string_view::npos; p += kPage.size())
            if (p + kPage.size() >= body.size() || body[p + kPage.size()] != 's')
                ++summary.PageCount;

        const size_t title = body.find("/Title <");
        if (title == std::string_view::npos)
            continue;
        const size_t textStart = title + 8;
        const size_t textEnd = body.find('>', textStart);
        std::string text = HexUtf16ToUtf8(body.substr(textStart, textEnd == std::string_view::npos
                                                                     ? std::string_view::npos
                                                                     : textEnd - textStart));
        const size_t parent = body.find("/Parent ");
        if (parent != std::string_view::npos && body.find("/Dest") != std::string_view::npos) {
            if (number >= 0 && !items.count(number)) {
                items[number] = {LeadingNumber(body.substr(parent + 8)), std::move(text)};
                order.push_back(number);
            }
        } else if (number == 2) {
            summary.Title = std::move(text);
        }
    }
    for (int n : order) {
        int depth = 0;
        for (auto p = items.find(items[n].Parent); p != items.end() && depth < 100;
             p = items.find(p->second.Parent))
            ++depth;
        summary.Outline.push_back({depth, items[n].Title});
    }
    return summary;
}

} // namespace kanvo
