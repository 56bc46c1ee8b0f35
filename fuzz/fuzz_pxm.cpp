// Portable bitmaps, greymaps and pixmaps, read by the library's own reader.
#include "picture_bytes_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzPictureBytes(data, size);
}
