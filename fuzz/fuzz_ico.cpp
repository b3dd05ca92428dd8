// The icon decoder over arbitrary bytes.
#include "fuzz/fuzz_common.h"
#include "platform/exception.h"
#include "platform/graphics/image_codecs.h"

using namespace kanvo;

// Decoding either returns an image, which is dropped, or raises an Exception, which is swallowed;
// anything else reaches the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)DecodeIco(fuzz::Bytes(data, size));
    } catch (const Exception&) {
    }
    return 0;
}
