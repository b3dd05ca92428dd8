// Picture recognition, pixel size and loading over arbitrary bytes, as a
// picture property of a template meets them.
#include "fuzz/fuzz_common.h"
#include "report/model/picture.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::Bytes(data, size);
    TGraphicKind kind{};
    size_t offset = 0;
    try {
        if (RecognizeGraphic(bytes, kind, offset)) {
            if (offset > bytes.size())
                __builtin_trap();
            int w = 0, h = 0;
            GraphicPixelSize(kind, bytes.substr(offset), w, h);
        }
    } catch (const Exception&) {
    }
    return 0;
}
