// Sun rasters of the kinds the library decodes itself, decoded by the library's own decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "io/own_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tKivOwnPicture picture;
    if (kivDecodeSunRaster(data, size, &picture) == kivOwnDecoded) {
        const size_t expected =
            static_cast<size_t>(picture.width) * picture.height * (picture.color ? 3 : 1);
        if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != expected) {
            std::abort();
        }
    }
    return 0;
}
