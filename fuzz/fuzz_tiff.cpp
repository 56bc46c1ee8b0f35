// TIFF files, through libtiff behind the library's memory client and per-handle handlers.
#include "picture_bytes_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzPictureBytes(data, size);
}
