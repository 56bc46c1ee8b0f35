// 16-bit Windows bitmaps, decoded by the library's own decoder.
#include "own_decoder_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzOwnDecoder(kivDecodeBmpBitfields, data, size);
}
