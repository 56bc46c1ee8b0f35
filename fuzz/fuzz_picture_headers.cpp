// The header parsers of the picture formats over arbitrary bytes, without any codec: every
// parser on every input, the bitmap band layout, and the fallback greymap reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/core_internal.h"
#include "io/io_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that any read past it is caught.
    const std::vector<unsigned char> bytes(data, data + size);
    const CByteView view(bytes.data(), bytes.size());
    bool (*const parsers[])(const CByteView&, tPictureInfo*) = {
        kivBmpHeader, kivJpegHeader, kivSunRasterHeader, kivPxmHeader, kivTiffHeader};
    for (auto parse : parsers) {
        tPictureInfo info;
        if (parse(view, &info) && !kivPlausiblePicture(info)) {
            volatile long long sink = info.width * info.height;
            (void)sink;
        }
    }
    tBitmapLayout layout;
    kivPlainBitmapLayout(view, size, &layout);
    kivDeallocate(kivParsePGM(bytes.data(), bytes.size()), KIV_FREE_ALL);
    return 0;
}
