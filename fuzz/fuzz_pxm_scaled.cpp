// Greymaps and pixmaps with other maximum values, decoded by the library's own decoder.
#include "own_decoder_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzOwnDecoder(kivDecodePxmScaled, data, size);
}
