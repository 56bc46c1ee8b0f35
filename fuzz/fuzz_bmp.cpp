// Windows bitmaps, read by the library's own reader (every depth, run-length and bit-field kinds).
#include "picture_bytes_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzPictureBytes(data, size);
}
