// Pictures through the format list: CKivImgBase::LoadImage and SaveImage, the generic loading
// and saving of 8u headers, and the header query.
#include <kiv/image.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/core_internal.h"
#include "io/file_name.h"
#include "io/io_internal.h"

namespace {

// Frees header and pixels together through kivDeallocate, so every early return and every
// exception below gives a half-made picture back. A picture that is to survive must leave its
// holder through release().
struct CImageDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};
typedef std::unique_ptr<IplImage, CImageDeleter> tImageHolder;

// The bytes of each row past its elements, which no reader or conversion writes.
void ClearRowPadding(IplImage* image) {
    const size_t rowBytes =
        static_cast<size_t>(image->width) * image->nChannels * kivElementSize(image->depth);
    // A row of 5 pixels with 3 channels of one byte fills 15 bytes, so a widthStep of 16 leaves 1
    // byte to clear. The step must be at least the row's own bytes: the subtraction is unsigned
    // and would wrap to a huge count.
    const size_t padding = static_cast<size_t>(image->widthStep) - rowBytes;
    if (padding == 0) return;
    char* pixels = image->imageData;
    for (int y = 0; y < image->height; ++y) {
        std::memset(pixels + static_cast<ptrdiff_t>(y) * image->widthStep + rowBytes, 0, padding);
    }
}

}  // namespace

// The gate between a parsed header and any allocation: readers pass the announced size here, and
// width, height and color are set only after each test has passed. CJpegReader::Failure also calls
// it, to tell a picture that is too large from a file that was cut.
bool CKivImageReader::Describe(long long w, long long h, bool isColor,
                               unsigned long long leastBytes, unsigned long long available) {
    if (w < 1 || h < 1) {
        return kivFail(kivErrorHeader, Name(),
                       "the header gives the picture a size of %lld %s %lld", w, "\u00d7", h);
    }
    // The sides are tested first, so the product is formed only from two values within
    // kKivMaxSide.
    if (w > kKivMaxSide || h > kKivMaxSide || w * h > kKivMaxPixels) {
        return kivFail(kivErrorTooLarge, Name(),
                       "the header announces %lld %s %lld pixels, more than the library takes", w,
                       "\u00d7", h);
    }
    // leastBytes is the reader's lower bound for the coded data. For a grey Huffman-coded JPEG of
    // 800 x 800, LeastBytes gives 10000 blocks at one bit each, 1250 bytes; with 1000 bytes left
    // the picture is refused here, before memory is taken for it.
    if (leastBytes > available) {
        return kivFail(kivErrorTooLarge, Name(),
                       "the header announces %lld %s %lld pixels, more than the file's %llu bytes "
                       "can hold",
                       w, "\u00d7", h, file->Size());
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    color = isColor;
    return true;
}

// Runs a reader in its required order, header, allocation, data, because the image is sized from
// what ReadHeader stored. The caller owns the returned image; null means that a step failed.
IplImage* kivReadPicture(CKivImageReader* reader, int color) {
    if (reader == nullptr || !reader->ReadHeader()) return nullptr;
    // A positive color forces three channels, 0 forces grey, and a negative one follows the file.
    const bool asColor = color > 0 || (color < 0 && reader->IsColor());
    // Not cleared: a reader that succeeds has written every row.
    tImageHolder image;
    try {
        image.reset(kivCreateImage(eIpl8u, reader->GetWidth(), reader->GetHeight(), asColor ? 3 : 1,
                                   false, nullptr, nullptr));
    } catch (const std::bad_alloc&) {
        kivFailMemory(reader->Name());
        return nullptr;
    }
    // A null image is reported as a size problem, while a thrown bad_alloc was reported above as
    // lack of memory.
    if (!image) {
        kivFail(kivErrorTooLarge, reader->Name(), "the picture is larger than an image can be");
        return nullptr;
    }
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image->imageData);
    if (!reader->ReadData(pixels, image->widthStep, asColor)) return nullptr;
    // The image was created uncleared, so without this the padding would keep whatever the memory
    // held before.
    ClearRowPadding(image.get());
    return image.release();
}

// The format is chosen by the leading bytes, not by the file's name. The caller owns the reader,
// which receives a share of the file.
CKivImageReader* kivReaderFor(std::shared_ptr<CKivPictureFile> file) {
    const CKivImageFormat* format = kivFormatOf(file->Head(), file->HeadSize());
    if (format == nullptr) {
        kivFail(kivErrorNoReader, file->Name(), "no reader recognises the file's first bytes");
        return nullptr;
    }
    return format->NewReader(std::move(file));
}

IplImage* kivLoadPicture(std::shared_ptr<CKivPictureFile> file, int color) {
    {
        // The reader gets a copy of the shared pointer, so the file outlives it and can serve the
        // fallback after this block has destroyed the reader.
        std::unique_ptr<CKivImageReader> reader(kivReaderFor(file));
        // Without a recognised signature the load ends here, and even a name ending in pgm does
        // not reach the fallback.
        if (!reader) return nullptr;
        IplImage* image = kivReadPicture(reader.get(), color);
        if (image != nullptr) return image;
    }
    // A chosen reader failed: a greymap by name gets the fallback reader, over the same bytes.
    if (!kivHasPgmExtension(file->Name())) return nullptr;
    size_t size = 0;
    const unsigned char* data = file->Bytes(&size);
    return data != nullptr ? kivParsePGM(data, size) : nullptr;
}

IplImage* kivLoadImage(const char* fileName, int color) {
    std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
    if (!file->Open(fileName)) return nullptr;
    return kivLoadPicture(std::move(file), color);
}

// Takes 8u images only and returns false without recording a reason for a null image or another
// depth; CKivImgBase::SaveImage converts before calling.
bool kivSaveImage(const IplImage* image, const char* fileName) {
    if (image == nullptr || image->depth != KIV_DEPTH_8U) return false;
    std::string extension = kivWriterExtension(fileName);
    // Only A to Z are lowered, by hand, so "JPG" finds the writer of "jpg" whatever the locale,
    // and other bytes stay as they are.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const CKivImageFormat* format = kivFormatOfExtension(extension);
    if (format == nullptr) {
        if (extension.empty()) {
            return kivFail(kivErrorNoWriter, fileName,
                           "the name has no extension to choose a writer");
        }
        return kivFail(kivErrorNoWriter, fileName, "no writer takes the extension '%s'",
                       extension.c_str());
    }
    const bool color = image->nChannels > 1;
    const int w = image->width, h = image->height;
    if (image->imageData == nullptr || w < 1 || h < 1) {
        return kivFail(kivErrorNotTaken, fileName, "the image is empty");
    }
    // Other channel counts go to the writer as colour rows when those fit the row step.
    const bool colourRowsFit = image->widthStep >= 3LL * w;
    // With a width of 10, four channels in a step of 40 pass as colour rows, which need 30 bytes,
    // while two channels in a step of 20 are refused.
    if (!format->WriterTakes(extension, color) || (color && !colourRowsFit)) {
        const bool takesColour = format->WriterTakes(extension, true);
        const bool takesGrey = format->WriterTakes(extension, false);
        return kivFail(kivErrorNotTaken, fileName, "the format takes %s, the image has %d",
                       takesColour && takesGrey ? "1 or 3 channels"
                       : takesColour            ? "3 channels"
                                                : "1 channel",
                       image->nChannels);
    }
    std::unique_ptr<CKivImageWriter> writer(format->NewWriter(fileName, extension));
    return writer->WriteImage(reinterpret_cast<const unsigned char*>(image->imageData),
                              image->widthStep, w, h, color);
}

// Fills info only on success; on failure the caller's structure stays untouched.
bool kivReadPictureInfo(const char* fileName, tKivPictureInfo* info) {
    if (fileName == nullptr || info == nullptr) return false;
    std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
    if (!file->Open(fileName)) return false;
    std::unique_ptr<CKivImageReader> reader(kivReaderFor(file));
    if (!reader) return false;
    // Cannot be null here: kivReaderFor has just found a format from the same leading bytes.
    const CKivImageFormat* format = kivFormatOf(file->Head(), file->HeadSize());
    reader->HeaderOnly();
    if (!reader->ReadHeader()) {
        // What the fallback greymap reader takes loads all the same.
        if (!kivHasPgmExtension(fileName)) return false;
        size_t size = 0;
        const unsigned char* data = file->Bytes(&size);
        // The fallback has no header-only mode, so the whole greymap is decoded for its size and
        // freed on return.
        tImageHolder image(data != nullptr ? kivParsePGM(data, size) : nullptr);
        if (!image) return false;
        *info = {image->width, image->height, 1, format->KindName(file->Head())};
        return true;
    }
    *info = {reader->GetWidth(), reader->GetHeight(), reader->IsColor() ? 3 : 1,
             format->KindName(file->Head())};
    return true;
}

bool CKivImgBase::LoadImage(const char* format, ...) {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    // The picture is decoded into a new header; the object changes only once it is complete.
    tImageHolder image;
    try {
        // The -1 keeps the file's own choice of grey or colour.
        image.reset(kivLoadImage(name, -1));
        if (!image) return false;
        if (type != eIpl8u) {
            // Not cleared: the conversion writes every element once, the padding is cleared.
            tImageHolder converted(kivCreateImage(type, image->width, image->height,
                                                  image->nChannels, false, nullptr, nullptr));
            if (!converted) {
                return kivFail(kivErrorTooLarge, name,
                               "the picture is larger than an image can be");
            }
            kivConvert(converted.get(), image.get());
            ClearRowPadding(converted.get());
            // After the swap, converted holds the 8u picture and frees it at the end of this
            // block.
            image.swap(converted);
        }
        // The holder keeps the image during this call, so an exception still frees it; release()
        // follows only once the object has taken it over.
        _ReplaceBody(image.get());
    } catch (const std::bad_alloc&) {
        return kivFailMemory(name);
    }
    image.release();
    return true;
}

bool CKivImgBase::SaveImage(const char* format, ...) const {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    try {
        if (type == eIpl8u) return kivSaveImage(body->image, name);
        // The conversion goes into a temporary, so this object keeps its type and values, and the
        // temporary lives until the file is written.
        CKivImgBase bytes(eIpl8u);
        bytes = *this;  // converts: floats round and saturate to 0 ... 255
        return kivSaveImage(bytes.body->image, name);
    } catch (const std::bad_alloc&) {
        return kivFailMemory(name);
    }
}
