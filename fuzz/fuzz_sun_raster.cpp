// Sun rasters, read by the library's own reader (every type and depth).
#include "picture_bytes_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzPictureBytes(data, size);
}
