// The binary image record: a 112-byte header in the 32-bit IPL layout, little-endian, with
// zero pointer slots, followed by the pixel block with its row padding.
#include <kiv/image.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <new>
#include <ostream>

#include "core/core_internal.h"
#include "io/atomic_file.h"
#include "io/file_name.h"
#include "io/io_internal.h"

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

// Channels accepted in a record, as many as OpenCV's matrices may have.
constexpr int kMaxChannels = 512;

// First room for a pixel block read from a stream of unknown length; it doubles as bytes arrive.
constexpr size_t kFirstRoom = 1 << 16;

// Rows accepted in a record whose pixel block is empty (zero width). Each costs a row-table
// entry that no byte of the record pays for: 65536 rows make a table of 512 KiB.
constexpr int kMaxEmptyRows = 1 << 16;

struct HeaderDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};

// The header a record describes, without a pixel block; null when the stored fields do not
// form an image.
std::unique_ptr<IplImage, HeaderDeleter> HeaderFromRecord(const unsigned char* record) {
    const int channels = Get(record, kChannels);
    const int depth = Get(record, kDepth);
    const int align = Get(record, kAlign);
    const int width = Get(record, kWidth);
    const int height = Get(record, kHeight);
    int widthStep = 0;
    int imageSize = 0;
    if (!kivIsKnownDepth(depth) || channels < 1 || channels > kMaxChannels || width < 0 ||
        height < 0) {
        return nullptr;
    }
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
    return std::unique_ptr<IplImage, HeaderDeleter>(kivCreateImageHeader(
        channels, Get(record, kAlpha), depth, colorModel, channelSeq, Get(record, kDataOrder),
        Get(record, kOrigin), align, width, height, nullptr, nullptr, nullptr, nullptr));
}

struct BlockDeleter {
    void operator()(char* block) const { std::free(block); }
};

// Reads size bytes into a new block. When the stream's length is unknown the block grows as
// bytes arrive, so that a record cannot make the reader allocate more than twice what the
// stream delivers. Null, with the stream failed, when the bytes are not all there.
char* ReadBlock(std::istream& stream, size_t size, bool lengthKnown) {
    size_t room = lengthKnown ? size : std::min(size, kFirstRoom);
    std::unique_ptr<char, BlockDeleter> block(static_cast<char*>(kivMalloc(room)));
    size_t got = 0;
    while (got < size) {
        if (got == room) {
            room = size - room > room ? room * 2 : size;
            char* grown = static_cast<char*>(std::realloc(block.get(), room));
            if (grown == nullptr) throw std::bad_alloc();
            block.release();
            block.reset(grown);
        }
        stream.read(block.get() + got, static_cast<std::streamsize>(room - got));
        got += static_cast<size_t>(stream.gcount());
        if (!stream) break;
    }
    if (got < size) {
        stream.setstate(std::ios::failbit);
        return nullptr;
    }
    return block.release();
}

// One record into the object; bytesLeft is what the stream still holds, or negative when that
// is unknown. On any failure the object is unchanged, the stream failed, and the code says why.
eKivError ReadRecord(std::istream& stream, CKivImgBase& image, long long bytesLeft) {
    unsigned char record[kRecordSize];
    if (!stream.read(reinterpret_cast<char*>(record), kRecordSize)) return kivErrorTruncated;
    // The record of an empty object (its header is all zeros) loads as an empty object.
    if (Get(record, kChannels) == 0 && Get(record, kDepth) == 0 && Get(record, kWidth) == 0 &&
        Get(record, kHeight) == 0 && Get(record, kImageSize) == 0) {
        image.Allocate(0, 0, 0, false, nullptr, nullptr);
        return kivErrorNone;
    }
    try {
        std::unique_ptr<IplImage, HeaderDeleter> header = HeaderFromRecord(record);
        if (header == nullptr) {
            stream.setstate(std::ios::failbit);
            return kivErrorHeader;
        }
        if (bytesLeft >= 0 && header->imageSize > bytesLeft - kRecordSize) {
            stream.setstate(std::ios::failbit);
            return kivErrorTooLarge;
        }
        char* block = ReadBlock(stream, static_cast<size_t>(header->imageSize), bytesLeft >= 0);
        if (block == nullptr) return kivErrorTruncated;
        header->imageData = block;
        header->imageDataOrigin = block;
        image.Attach(header.get());
        header.release();
    } catch (const std::bad_alloc&) {
        stream.setstate(std::ios::failbit);
        return kivErrorMemory;
    }
    return kivErrorNone;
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
    ReadRecord(stream, image, -1);
    return stream;
}

bool CKivImgBase::SaveBinary(const char* format, ...) const {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    CKivSaveFile file(name);
    if (file.Path() == nullptr) return kivFailOpen(name, file.Error());
    bool written;
    int error = 0;
    {
        std::ofstream stream(file.Path(), std::ios::out | std::ios::binary | std::ios::trunc);
        if (!stream.is_open()) return kivFailOpen(name, errno);
        stream << *this;
        stream.flush();
        stream.close();
        written = !stream.fail();
        if (!written) error = errno;
    }
    if (!file.Commit(written)) return kivFailWrite(name, error != 0 ? error : file.Error());
    return true;
}

bool CKivImgBase::LoadBinary(const char* format, ...) {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    try {
        std::ifstream stream(name, std::ios::in | std::ios::binary);
        if (!stream.is_open()) return kivFailOpen(name, errno);
        // A file's length bounds the pixel block it can hold.
        const long long bytes =
            stream.seekg(0, std::ios::end) ? static_cast<long long>(stream.tellg()) : -1LL;
        stream.clear();
        if (!stream.seekg(0, std::ios::beg)) stream.clear();  // not seekable: nothing was read
        switch (ReadRecord(stream, *this, bytes)) {
            case kivErrorNone:
                return !stream.fail() || kivFailOpen(name, EIO);
            case kivErrorTruncated:
                return kivFail(kivErrorTruncated, name, "the file ends inside the record");
            case kivErrorHeader:
                return kivFail(kivErrorHeader, name, "the record's header describes no image");
            case kivErrorTooLarge:
                return kivFail(kivErrorTooLarge, name,
                               "the record announces more pixel bytes than the file holds");
            default:
                return kivFailMemory(name);
        }
    } catch (const std::bad_alloc&) {
        return kivFailMemory(name);
    }
}
