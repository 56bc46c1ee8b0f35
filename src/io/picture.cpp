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

IplImage* kivReadPicture(CKivImageReader* reader, int color) {
    if (reader == nullptr || !reader->ReadHeader()) return nullptr;
    const bool asColor = color > 0 || (color < 0 && reader->IsColor());
    // Not cleared: a reader that succeeds has written every row.
    tImageHolder image(kivCreateImage(eIpl8u, reader->GetWidth(), reader->GetHeight(),
                                      asColor ? 3 : 1, false, nullptr, nullptr));
    if (!image) return nullptr;
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image->imageData);
    if (!reader->ReadData(pixels, image->widthStep, asColor)) return nullptr;
    // The padding of each row is cleared so that no stale heap bytes remain.
    const int rowBytes = image->width * image->nChannels;
    const size_t padding = static_cast<size_t>(image->widthStep - rowBytes);
    for (int y = 0; padding > 0 && y < image->height; ++y) {
        std::memset(pixels + static_cast<ptrdiff_t>(y) * image->widthStep + rowBytes, 0, padding);
    }
    return image.release();
}

IplImage* kivLoadImage(const char* fileName, int color) {
    std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
    if (!file->Open(fileName)) return nullptr;
    const CKivImageFormat* format = kivFormatOf(file->Head(), file->HeadSize());
    if (format == nullptr) return nullptr;
    {
        std::unique_ptr<CKivImageReader> reader(format->NewReader(file));
        IplImage* image = kivReadPicture(reader.get(), color);
        if (image != nullptr) return image;
    }
    // A chosen reader failed: a greymap by name gets the fallback reader, over the same bytes.
    if (!kivHasPgmExtension(fileName)) return nullptr;
    size_t size = 0;
    const unsigned char* data = file->Bytes(&size);
    return data != nullptr ? kivParsePGM(data, size) : nullptr;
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
    try {
        image.reset(kivLoadImage(name, -1));
        if (!image) return false;
        if (type != eIpl8u) {
            tImageHolder converted(kivCreateImage(type, image->width, image->height,
                                                  image->nChannels, true, nullptr, nullptr));
            if (!converted) return false;
            kivConvert(converted.get(), image.get());
            image.swap(converted);
        }
        _ReplaceBody(image.get());
    } catch (const std::bad_alloc&) {
        return false;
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
