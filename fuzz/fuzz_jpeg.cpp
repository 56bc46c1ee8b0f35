// JPEG files, through libjpeg-turbo behind the library's source and error managers.
#include "picture_bytes_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kivFuzzPictureBytes(data, size);
}
