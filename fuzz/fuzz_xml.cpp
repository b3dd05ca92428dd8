// The XML document reader over arbitrary bytes, then its writer.
#include "fuzz/fuzz_common.h"
#include "report/model/xml.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TfrxXMLDocument doc;
    TMemoryStream in{std::string(fuzz::Bytes(data, size))};
    try {
        doc.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream out;
    doc.SaveToStream(out);
    return 0;
}
