// The fallback reader of binary greymaps over arbitrary bytes: a picture it returns must be
// complete, every pixel and the row padding written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/core_internal.h"
#include "io/io_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that any read past it is caught.
    const std::vector<unsigned char> bytes(data, data + size);
    IplImage* image = kivParsePGM(bytes.data(), bytes.size());
    if (image == nullptr) return 0;
    if (image->width < 1 || image->height < 1 || image->nChannels != 1 ||
        image->depth != KIV_DEPTH_8U || image->widthStep < image->width ||
        image->imageSize != image->widthStep * image->height) {
        std::abort();
    }
    unsigned sum = 0;
    for (int i = 0; i < image->imageSize; ++i)
        sum += static_cast<unsigned char>(image->imageData[i]);
    volatile unsigned sink = sum;
    (void)sink;
    kivDeallocate(image, KIV_FREE_ALL);
    return 0;
}
