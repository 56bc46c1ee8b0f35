// The body of the fuzz targets of one picture reader: the bytes are loaded as a file holding
// them would be, asked for what the file holds, for grey and for colour. A loaded picture has
// a positive size and every byte of its rows readable; a failure has its reason.
#ifndef KIV_FUZZ_PICTURE_BYTES_TARGET_H
#define KIV_FUZZ_PICTURE_BYTES_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/core_internal.h"
#include "io/io_internal.h"

inline int kivFuzzPictureBytes(const uint8_t* data, size_t size) {
    for (int color = -1; color <= 1; ++color) {
        std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
        file->OpenBytes(data, size, "fuzzed");
        IplImage* image = kivLoadPicture(file, color);
        if (image == nullptr) {
            if (kivLastError() == kivErrorNone || kivLastErrorMessage()[0] == '\0') std::abort();
            continue;
        }
        if (image->width < 1 || image->height < 1) std::abort();
        volatile unsigned sum = 0;
        for (int i = 0; i < image->imageSize; i += 61)
            sum += static_cast<unsigned char>(image->imageData[i]);
        sum += static_cast<unsigned char>(image->imageData[image->imageSize - 1]);
        kivDeallocate(image, KIV_FREE_ALL);
    }
    return 0;
}

#endif  // KIV_FUZZ_PICTURE_BYTES_TARGET_H
