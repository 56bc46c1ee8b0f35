// Raw pixel files: the image rows without padding, nothing else.
#include <kiv/image.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <new>
#include <utility>

#include "core/core_internal.h"
#include "io/atomic_file.h"
#include "io/file_name.h"
#include "io/io_internal.h"

// Moves pixels between an image and a headerless file, row by row, leaving out the padding between
// rows in memory. The file records no dimensions, so the caller of the load gives width, height
// and channels, and the object's type sets the element size. Loading fills a separate image and
// swaps it in at the end; saving writes the rows through kivSaveThrough.
bool CKivImgBase::LoadRawFile(int width, int height, int channels, const char* format, ...) {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    // The rows are read into a new image of the object's type, which then becomes the object's
    // body (also when the file cannot be read: the object holds the zero image of the size).
    CKivImgBase fresh(type);
    try {
        fresh.Allocate(width, height, channels, true, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        return kivFailMemory(name);
    }
    // Null row pointers are a failure except for a 0 x 0 request, which is a valid empty image.
    bool complete = fresh.rowPtr != nullptr || (width == 0 && height == 0);
    if (!complete) {
        kivFail(kivErrorNotTaken, name, "no image of %d %s %d pixels of %d channels", width,
                "\u00d7", height, channels);
    }
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        kivFailOpen(name, errno);
        complete = false;
    } else {
        const IplImage* image = fresh.body->image;
        // Packed length, not widthStep: 5 pixels of 3 two-byte channels take 30 bytes.
        const size_t rowBytes =
            static_cast<size_t>(image->width) * image->nChannels * kivElementSize(image->depth);
        // Bytes after the last row are never read, so a longer file still loads.
        for (int r = 0; fresh.rowPtr != nullptr && rowBytes > 0 && r < image->height; ++r) {
            if (std::fread(fresh.rowPtr[r], 1, rowBytes, file) != rowBytes) {
                if (std::ferror(file) != 0) {
                    kivFailOpen(name, errno != 0 ? errno : EIO);
                } else {
                    kivFail(kivErrorTruncated, name, "the file ends inside row %d of %d", r,
                            image->height);
                }
                complete = false;
                break;
            }
        }
        std::fclose(file);
    }
    // After a short read the rows already read are kept. Only the memory failure above returns
    // before this point and leaves the object unchanged.
    std::swap(body, fresh.body);
    std::swap(rowPtr, fresh.rowPtr);
    std::swap(this->channels, fresh.channels);
    return complete;
}

bool CKivImgBase::SaveRawFile(const char* format, ...) const {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    return kivSaveThrough(name, [this](std::FILE* file) {
        bool ok = true;
        const IplImage* image = body->image;
        // Without row pointers nothing is written and the save still counts as good.
        if (rowPtr != nullptr) {
            const size_t rowBytes =
                static_cast<size_t>(image->width) * image->nChannels * kivElementSize(image->depth);
            for (int r = 0; r < image->height && ok && rowBytes > 0; ++r) {
                ok = std::fwrite(rowPtr[r], 1, rowBytes, file) == rowBytes;
            }
        }
        return ok;
    });
}
