// PNG files, through libpng behind the library's read and error functions, and the direct path
// of the common kinds against libpng's own decoding: with the path allowed and not, each load
// ends alike (the same pixels, or the same reason). The bytes are tried as they are and with
// every chunk's check sum made right, so that mutations reach the image data behind them, and
// as the rows of a sound PNG built around them.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture_bytes_target.h"

namespace {

struct tOutcome {
    bool loaded = false;
    std::vector<unsigned char> pixels;
    int width = 0, height = 0, channels = 0;
    eKivError error = kivErrorNone;
    std::string message;
};

tOutcome Load(const unsigned char* data, size_t size, int color, bool direct) {
    kivPngSetDirect(direct);
    // A failure of its own first, so that a reason left by a successful load would show.
    kivFail(kivErrorOpen, "fuzz", "before the load");
    std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
    file->OpenBytes(data, size, "fuzzed");
    IplImage* image = kivLoadPicture(file, color);
    kivPngSetDirect(true);
    tOutcome out;
    out.error = kivLastError();
    out.message = kivLastErrorMessage();
    if (image == nullptr) return out;
    out.loaded = true;
    out.width = image->width;
    out.height = image->height;
    out.channels = image->nChannels;
    for (int y = 0; y < image->height; ++y) {
        const unsigned char* row =
            reinterpret_cast<const unsigned char*>(image->imageData) + y * image->widthStep;
        out.pixels.insert(out.pixels.end(), row, row + image->width * image->nChannels);
    }
    kivDeallocate(image, KIV_FREE_ALL);
    return out;
}

void Compare(const unsigned char* data, size_t size) {
    for (int color = -1; color <= 1; ++color) {
        const tOutcome direct = Load(data, size, color, true);
        const tOutcome libpng = Load(data, size, color, false);
        if (direct.loaded != libpng.loaded || direct.error != libpng.error ||
            direct.message != libpng.message || direct.width != libpng.width ||
            direct.height != libpng.height || direct.channels != libpng.channels ||
            direct.pixels != libpng.pixels) {
            std::abort();
        }
    }
}

// The bytes with the check sum of every whole chunk after the signature recomputed.
std::vector<unsigned char> WithRightCheckSums(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    size_t at = 8;
    while (size >= 8 && at + 12 <= size) {
        const size_t length = (static_cast<size_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
                              (bytes[at + 2] << 8) | bytes[at + 3];
        if (length > size - at - 12) break;
        const unsigned long sum = crc32(0, bytes.data() + at + 4, static_cast<uInt>(length + 4));
        unsigned char* out = bytes.data() + at + 8 + length;
        out[0] = static_cast<unsigned char>(sum >> 24);
        out[1] = static_cast<unsigned char>(sum >> 16);
        out[2] = static_cast<unsigned char>(sum >> 8);
        out[3] = static_cast<unsigned char>(sum);
        at += 12 + length;
    }
    return bytes;
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data,
              size_t size) {
    const unsigned char head[8] = {
        static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
        static_cast<unsigned char>(size >> 8),  static_cast<unsigned char>(size),
        static_cast<unsigned char>(type[0]),    static_cast<unsigned char>(type[1]),
        static_cast<unsigned char>(type[2]),    static_cast<unsigned char>(type[3])};
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), data, data + size);
    uLong sum = crc32(0, head + 4, 4);
    sum = crc32(sum, data, static_cast<uInt>(size));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(sum >> shift));
}

// A sound PNG around the bytes: the first two choose the width (1 to 64) and the kind, the
// rest are the filtered rows (filter types and samples as they come), packed by zlib into two
// image data chunks; a palette picture has a palette of 256 entries from the kind byte. So
// the direct path meets every filter and sample, and must unfilter them as libpng does.
std::vector<unsigned char> AroundRows(const uint8_t* data, size_t size) {
    std::vector<unsigned char> out;
    if (size < 3) return out;
    static const int kTypes[5] = {0, 2, 3, 4, 6};
    static const int kChannels[5] = {1, 3, 1, 2, 4};
    const int kind = data[1] % 5;
    const size_t width = 1 + data[0] % 64;
    const size_t rowBytes = width * kChannels[kind] + 1;
    const size_t height = (size - 2) / rowBytes;
    if (height == 0) return out;
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(height * rowBytes)));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &packedSize, data + 2, static_cast<uLong>(height * rowBytes), 6) !=
        Z_OK) {
        return out;
    }
    out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const unsigned char header[13] = {0,
                                      0,
                                      0,
                                      static_cast<unsigned char>(width),
                                      0,
                                      0,
                                      static_cast<unsigned char>(height >> 8),
                                      static_cast<unsigned char>(height),
                                      8,
                                      static_cast<unsigned char>(kTypes[kind]),
                                      0,
                                      0,
                                      0};
    PutChunk(out, "IHDR", header, sizeof header);
    if (kTypes[kind] == 3) {
        unsigned char palette[768];
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<unsigned char>(i * 7 + data[1]);
        PutChunk(out, "PLTE", palette, sizeof palette);
    }
    const size_t half = packedSize / 2;
    PutChunk(out, "IDAT", packed.data(), half);
    PutChunk(out, "IDAT", packed.data() + half, packedSize - half);
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivFuzzPictureBytes(data, size);
    Compare(data, size);
    const std::vector<unsigned char> repaired = WithRightCheckSums(data, size);
    Compare(repaired.data(), repaired.size());
    const std::vector<unsigned char> around = AroundRows(data, size);
    if (!around.empty()) Compare(around.data(), around.size());
    return 0;
}
