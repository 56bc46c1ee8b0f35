// The body of the fuzz targets of the library's own decoders: a decoded picture must hold
// exactly the pixels its size announces.
#ifndef KIV_FUZZ_OWN_DECODER_TARGET_H
#define KIV_FUZZ_OWN_DECODER_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "io/own_decoders.h"

inline int kivFuzzOwnDecoder(eKivOwnResult (*decode)(const unsigned char*, size_t,
                                                     tKivOwnPicture*),
                             const uint8_t* data, size_t size) {
    tKivOwnPicture picture;
    if (decode(data, size, &picture) == kivOwnDecoded) {
        const size_t expected =
            static_cast<size_t>(picture.width) * picture.height * (picture.color ? 3 : 1);
        if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != expected) {
            std::abort();
        }
    }
    return 0;
}

#endif  // KIV_FUZZ_OWN_DECODER_TARGET_H
