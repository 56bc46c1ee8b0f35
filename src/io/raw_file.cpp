// Raw pixel files: the image rows without padding, nothing else.
#include <kiv/image.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "core/core_internal.h"
#include "io/file_name.h"

bool CKivImgBase::LoadRawFile(int width, int height, int channels, const char* format, ...) {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    // An attached header of another depth keeps its rows when the size matches; the file holds
    // elements of the object's type.
    if (body->image->depth != static_cast<int>(static_cast<unsigned>(type) & 0xBFFFFFFFu)) {
        Allocate(0, 0, 1, true, nullptr, nullptr);
    }
    Allocate(width, height, channels, true, nullptr, nullptr);
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    const IplImage* image = body->image;
    bool complete = rowPtr != nullptr || (width == 0 && height == 0);
    if (rowPtr != nullptr) {
        const size_t rowBytes =
            static_cast<size_t>(image->width) * image->nChannels * kivElementSize(image->depth);
        for (int r = 0; r < image->height; ++r) {
            if (std::fread(rowPtr[r], 1, rowBytes, file) != rowBytes) {
                complete = false;
                break;
            }
        }
    }
    std::fclose(file);
    return complete;
}

bool CKivImgBase::SaveRawFile(const char* format, ...) const {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    bool ok = true;
    const IplImage* image = body->image;
    if (rowPtr != nullptr) {
        const size_t rowBytes =
            static_cast<size_t>(image->width) * image->nChannels * kivElementSize(image->depth);
        for (int r = 0; r < image->height && ok; ++r) {
            ok = std::fwrite(rowPtr[r], 1, rowBytes, file) == rowBytes;
        }
    }
    if (std::fflush(file) != 0) ok = false;
    if (std::fclose(file) != 0) ok = false;
    return ok;
}
