// Sun rasters of the kinds the library decodes itself, decoded by the library's own decoder.
#include "own_decoder_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzOwnDecoder(kivDecodeSunRaster, data, size);
}
