// Pictures through the image codecs: CKivImgBase::LoadImage and SaveImage, and the generic
// loading and saving of 8u headers.
#include <kiv/image.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/core_internal.h"
#include "io/file_name.h"
#include "io/io_internal.h"

namespace {

struct CImageDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};
typedef std::unique_ptr<IplImage, CImageDeleter> tImageHolder;

}  // namespace

IplImage* kivReadPicture(CKivImageReader* reader, int color, bool clear) {
    if (reader == nullptr || !reader->ReadHeader()) return nullptr;
    const bool asColor = color > 0 || (color < 0 && reader->IsColor());
    tImageHolder image(kivCreateImage(eIpl8u, reader->GetWidth(), reader->GetHeight(),
                                      asColor ? 3 : 1, clear, nullptr, nullptr));
    if (!image) return nullptr;
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image->imageData);
    if (!reader->ReadData(pixels, image->widthStep, asColor)) return nullptr;
    if (!clear) {
        // The rows are written; their padding is cleared so that no stale heap bytes remain.
        const int rowBytes = image->width * image->nChannels;
        const size_t padding = static_cast<size_t>(image->widthStep - rowBytes);
        for (int y = 0; padding > 0 && y < image->height; ++y) {
            std::memset(pixels + static_cast<ptrdiff_t>(y) * image->widthStep + rowBytes, 0,
                        padding);
        }
    }
    return image.release();
}

IplImage* kivLoadImage(const char* fileName, int color) {
    IplImage* image;
    {
        std::unique_ptr<CKivImageReader> reader(kivFindReader(fileName));
        if (!reader) return nullptr;
        image = kivReadPicture(reader.get(), color, true);
    }
    if (image == nullptr) image = kivLoadPGM(fileName);
    return image;
}

bool kivSaveImage(const IplImage* image, const char* fileName) {
    if (image == nullptr || image->depth != KIV_DEPTH_8U) return false;
    std::unique_ptr<CKivImageWriter> writer(kivFindWriter(fileName));
    if (!writer) return false;
    return writer->WriteImage(reinterpret_cast<const unsigned char*>(image->imageData),
                              image->widthStep, image->width, image->height, image->nChannels > 1);
}

bool CKivImgBase::LoadImage(const char* format, ...) {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    // The picture is decoded into a new header; the object changes only once it is complete.
    tImageHolder image;
    if (type == eIpl8u) {
        std::unique_ptr<CKivImageReader> reader(kivFindReader(name));
        if (!reader) return false;
        image.reset(kivReadPicture(reader.get(), -1, false));
    }
    if (!image) image.reset(kivLoadImage(name, -1));
    if (!image) return false;

    if (type != eIpl8u) {
        tImageHolder converted(kivCreateImage(type, image->width, image->height, image->nChannels,
                                              true, nullptr, nullptr));
        if (!converted) return false;
        kivConvert(converted.get(), image.get());
        image.swap(converted);
    }
    void** rows = _AllocatePointer(image.get());
    _Release();
    try {
        _AllocateBody(image.get(), rows);
    } catch (...) {
        std::free(rows);
        throw;
    }
    image.release();
    return true;
}

bool CKivImgBase::SaveImage(const char* format, ...) const {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    if (type == eIpl8u) return kivSaveImage(body->image, name);
    CKivImgBase bytes(eIpl8u);
    bytes = *this;  // converts: floats round and saturate to 0 ... 255
    return kivSaveImage(bytes.body->image, name);
}
