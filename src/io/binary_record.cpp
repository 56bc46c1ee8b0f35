// The binary image record: a 112-byte header in the 32-bit IPL layout, little-endian, with
// zero pointer slots, followed by the pixel block with its row padding.
#include <kiv/image.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>

#include "core/core_internal.h"
#include "io/file_name.h"

namespace {

constexpr int kRecordSize = 112;

// Field offsets of the stored header. The pointer slots (roi 48, maskROI 52, imageId 56,
// tileInfo 60, imageData 68, imageDataOrigin 108) stay zero.
enum {
    kNSize = 0,
    kID = 4,
    kChannels = 8,
    kAlpha = 12,
    kDepth = 16,
    kColorModel = 20,
    kChannelSeq = 24,
    kDataOrder = 28,
    kOrigin = 32,
    kAlign = 36,
    kWidth = 40,
    kHeight = 44,
    kImageSize = 64,
    kWidthStep = 72,
    kBorderMode = 76,
    kBorderConst = 92
};

void Put(unsigned char* record, int offset, int value) {
    const uint32_t v = static_cast<uint32_t>(value);
    record[offset] = static_cast<unsigned char>(v);
    record[offset + 1] = static_cast<unsigned char>(v >> 8);
    record[offset + 2] = static_cast<unsigned char>(v >> 16);
    record[offset + 3] = static_cast<unsigned char>(v >> 24);
}

int Get(const unsigned char* record, int offset) {
    const uint32_t v = static_cast<uint32_t>(record[offset]) |
                       static_cast<uint32_t>(record[offset + 1]) << 8 |
                       static_cast<uint32_t>(record[offset + 2]) << 16 |
                       static_cast<uint32_t>(record[offset + 3]) << 24;
    return static_cast<int>(v);
}

// Rows accepted in a record whose pixel block is empty (zero width): as many as a picture side
// may have.
constexpr int kMaxEmptyRows = 1 << 20;

struct HeaderDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};

// The header a record describes, with a zero-filled pixel block; null when the stored fields
// do not form an image.
std::unique_ptr<IplImage, HeaderDeleter> HeaderFromRecord(const unsigned char* record) {
    const int channels = Get(record, kChannels);
    const int depth = Get(record, kDepth);
    const int align = Get(record, kAlign);
    const int width = Get(record, kWidth);
    const int height = Get(record, kHeight);
    int widthStep = 0;
    int imageSize = 0;
    if (!kivIsKnownDepth(depth) || channels < 1 || width < 0 || height < 0) return nullptr;
    // Bounded by int before the row size is formed, so that the product cannot overflow.
    const long long pixelBytes = static_cast<long long>(channels) * kivElementSize(depth);
    if (width > 0 && pixelBytes > 0x7FFFFFFF / width) return nullptr;
    if (!kivCheckedSizes(pixelBytes * width, height, align, &widthStep, &imageSize)) {
        return nullptr;
    }
    // A record's pixel block must be present in full, which bounds its rows by the input; a
    // record without pixel bytes carries no such bound, yet each row costs a row-table entry.
    if (imageSize == 0 && height > kMaxEmptyRows) return nullptr;
    char colorModel[4];
    char channelSeq[4];
    std::memcpy(colorModel, record + kColorModel, 4);
    std::memcpy(channelSeq, record + kChannelSeq, 4);
    std::unique_ptr<IplImage, HeaderDeleter> header(kivCreateImageHeader(
        channels, Get(record, kAlpha), depth, colorModel, channelSeq, Get(record, kDataOrder),
        Get(record, kOrigin), align, width, height, nullptr, nullptr, nullptr, nullptr));
    if (depth == KIV_DEPTH_32F) {
        kivAllocateImageFP(header.get(), 1, 0.0f);
    } else {
        kivAllocateImage(header.get(), 1, 0);
    }
    return header;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const CKivImgBase& image) {
    const IplImage* header = image.GetIplImageConst();
    unsigned char record[kRecordSize] = {};
    Put(record, kNSize, kRecordSize);
    Put(record, kID, header->ID);
    Put(record, kChannels, header->nChannels);
    Put(record, kAlpha, header->alphaChannel);
    Put(record, kDepth, header->depth);
    std::memcpy(record + kColorModel, header->colorModel, 4);
    std::memcpy(record + kChannelSeq, header->channelSeq, 4);
    Put(record, kDataOrder, header->dataOrder);
    Put(record, kOrigin, header->origin);
    Put(record, kAlign, header->align);
    Put(record, kWidth, header->width);
    Put(record, kHeight, header->height);
    Put(record, kImageSize, header->imageSize);
    Put(record, kWidthStep, header->widthStep);
    for (int i = 0; i < 4; ++i) {
        Put(record, kBorderMode + 4 * i, header->BorderMode[i]);
        Put(record, kBorderConst + 4 * i, header->BorderConst[i]);
    }
    stream.write(reinterpret_cast<const char*>(record), kRecordSize);
    if (header->imageSize > 0) {
        if (header->imageData == nullptr) {
            stream.setstate(std::ios::failbit);
        } else {
            stream.write(header->imageData, header->imageSize);
        }
    }
    return stream;
}

std::istream& operator>>(std::istream& stream, CKivImgBase& image) {
    unsigned char record[kRecordSize];
    if (!stream.read(reinterpret_cast<char*>(record), kRecordSize)) return stream;
    // The record of an empty object (its header is all zeros) loads as an empty object.
    if (Get(record, kChannels) == 0 && Get(record, kDepth) == 0 && Get(record, kWidth) == 0 &&
        Get(record, kHeight) == 0 && Get(record, kImageSize) == 0) {
        image.Allocate(0, 0, 0, false, nullptr, nullptr);
        return stream;
    }
    std::unique_ptr<IplImage, HeaderDeleter> header = HeaderFromRecord(record);
    if (header == nullptr) {
        stream.setstate(std::ios::failbit);
        return stream;
    }
    if (header->imageSize > 0 && !stream.read(header->imageData, header->imageSize)) {
        return stream;
    }
    image.Attach(header.get());
    header.release();
    return stream;
}

bool CKivImgBase::SaveBinary(const char* format, ...) const {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    std::ofstream stream(name, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) return false;
    stream << *this;
    stream.flush();
    stream.close();
    return !stream.fail();
}

bool CKivImgBase::LoadBinary(const char* format, ...) {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    std::ifstream stream(name, std::ios::in | std::ios::binary);
    if (!stream.is_open()) return false;
    stream >> *this;
    return !stream.fail();
}
