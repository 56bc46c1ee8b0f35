// Sun rasters the codec misreads: type 3 (colour bytes in red, green, blue order), type 2
// (run-length encoded) and 1-bit ones without a colour map (bit 1 is black). Header: eight
// big-endian words (magic, width, height, depth, length, type, map type, map length), then
// the colour map as planes of red, green and blue, then rows padded to 16 bits.
#include <utility>
#include <vector>

#include "core/core_internal.h"
#include "io/own_decoders.h"
#include "io/picture_headers.h"

namespace {

constexpr size_t kHeader = 32;
// Raster types 0 (old) and 1 (standard) are plain rows.
constexpr unsigned long kEncoded = 2, kRgb = 3;
constexpr unsigned kEscape = 0x80;

// Expands a run-length stream (0x80 0 is one 0x80, 0x80 n v is n + 1 copies of v, any other
// byte stands for itself) into exactly out.size() bytes; false when the stream ends first.
// Bytes past the end of the picture are dropped.
bool Expand(const unsigned char* s, size_t n, std::vector<unsigned char>* out) {
    size_t o = 0;
    const size_t total = out->size();
    size_t p = 0;
    while (o < total) {
        if (p >= n) return false;
        const unsigned c = s[p++];
        if (c != kEscape) {
            (*out)[o++] = static_cast<unsigned char>(c);
            continue;
        }
        if (p >= n) return false;
        const unsigned count = s[p++];
        if (count == 0) {
            (*out)[o++] = static_cast<unsigned char>(kEscape);
            continue;
        }
        if (p >= n) return false;
        const unsigned char value = s[p++];
        for (unsigned i = 0; i <= count && o < total; ++i) (*out)[o++] = value;
    }
    return true;
}

}  // namespace

eKivOwnResult kivDecodeSunRaster(const unsigned char* data, size_t size, tKivOwnPicture* out) {
    if (size < 4 || kivBe32(data) != 0x59A66A95UL) return kivOwnNotMine;
    if (size < kHeader) return kivOwnRefused;
    const unsigned long rawWidth = kivBe32(data + 4);
    const unsigned long rawHeight = kivBe32(data + 8);
    const unsigned long depth = kivBe32(data + 12);
    const unsigned long length = kivBe32(data + 16);
    const unsigned long type = kivBe32(data + 20);
    const unsigned long mapType = kivBe32(data + 24);
    const unsigned long mapLength = kivBe32(data + 28);
    if (type > kRgb) return kivOwnNotMine;
    const bool plainBits = depth == 1 && (mapType == 0 || mapLength == 0);
    if (type != kEncoded && type != kRgb && !plainBits) return kivOwnNotMine;

    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return kivOwnRefused;
    if (rawWidth == 0 || rawHeight == 0 || rawWidth > 0x7FFFFFFF || rawHeight > 0x7FFFFFFF) {
        return kivOwnRefused;
    }
    if (mapType > 1 || mapLength > size - kHeader) return kivOwnRefused;
    const long long width = rawWidth;
    const long long height = rawHeight;

    // A colour map serves 1- and 8-bit rasters (a map beside colour pixels is skipped); 8-bit
    // ones without a map are grey levels, 1-bit ones white and black.
    const unsigned char* map = data + kHeader;
    const size_t entries = mapType == 1 ? mapLength / 3 : 0;
    const bool indexed = depth <= 8 && entries > 0;
    bool color = depth >= 24;
    if (indexed) {
        for (size_t i = 0; i < entries; ++i) {
            if (map[i] != map[entries + i] || map[i] != map[2 * entries + i]) color = true;
        }
    }

    int rowBytes = 0, total = 0;
    if (!kivCheckedSizes((width * static_cast<long long>(depth) + 7) / 8, height, 2, &rowBytes,
                         &total)) {
        return kivOwnRefused;
    }
    int outStep = 0, outSize = 0;
    if (!kivCheckedSizes(width * (color ? 3 : 1), height, 4, &outStep, &outSize)) {
        return kivOwnRefused;
    }

    // The raster: in the file as stored, or expanded from its run-length stream, which needs
    // at least three bytes for every 256 raster bytes.
    const size_t start = kHeader + mapLength;
    size_t available = size - start;
    if (type == kEncoded && length != 0 && length < available) available = length;
    const unsigned char* raster = data + start;
    std::vector<unsigned char> expanded;
    if (type == kEncoded) {
        if (static_cast<unsigned long long>(total) >
            static_cast<unsigned long long>(available / 3) * 256 + available % 3) {
            return kivOwnRefused;
        }
        expanded.resize(static_cast<size_t>(total));
        if (!Expand(raster, available, &expanded)) return kivOwnRefused;
        raster = expanded.data();
    } else if (static_cast<size_t>(total) > available) {
        return kivOwnRefused;
    }

    tKivOwnPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.color = color;
    const size_t channels = color ? 3 : 1;
    picture.pixels.resize(static_cast<size_t>(width) * channels * static_cast<size_t>(height));
    const bool rgbOrder = type == kRgb;
    for (long long y = 0; y < height; ++y) {
        const unsigned char* in = raster + static_cast<size_t>(y) * rowBytes;
        unsigned char* row = picture.pixels.data() + static_cast<size_t>(y * width) * channels;
        for (long long x = 0; x < width; ++x) {
            if (depth >= 24) {
                // 32-bit pixels carry their extra byte first.
                const unsigned char* p = in + x * (depth / 8) + (depth == 32 ? 1 : 0);
                row[3 * x + 0] = rgbOrder ? p[2] : p[0];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = rgbOrder ? p[0] : p[2];
                continue;
            }
            const unsigned index =
                depth == 8 ? in[x] : (in[x / 8] >> (7 - static_cast<unsigned>(x % 8))) & 1;
            if (!indexed) {
                row[x] = depth == 8 ? static_cast<unsigned char>(index) : index ? 0 : 255;
                continue;
            }
            if (index >= entries) return kivOwnRefused;
            const unsigned char r = map[index];
            const unsigned char g = map[entries + index];
            const unsigned char b = map[2 * entries + index];
            if (color) {
                row[3 * x + 0] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            } else {
                row[x] = r;
            }
        }
    }
    *out = std::move(picture);
    return kivOwnDecoded;
}
