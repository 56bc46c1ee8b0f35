// Run-length-encoded Windows bitmaps: RLE8 (8-bit indices) and RLE4 (4-bit indices, two to a
// byte), rows stored bottom-up. A run that passes the end of its row is clipped there, and
// pixels the stream never writes take palette entry 0.
#include <utility>
#include <vector>

#include "core/core_internal.h"
#include "io/own_decoders.h"
#include "io/picture_headers.h"

namespace {

constexpr size_t kFileHeader = 14;
constexpr unsigned kRle8 = 1;
constexpr unsigned kRle4 = 2;

// Writes palette indices into the rows of a picture held as indices, bottom row first.
class CIndexCanvas {
public:
    CIndexCanvas(long long width, long long height, unsigned entries)
        : width(width), height(height), entries(entries) {
        indices.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    }

    // Stores index at the current place and moves right; places past the end of the row, or
    // above the top row, take nothing. False for an index outside the palette.
    bool Put(unsigned index) {
        if (x < width && y < height) {
            if (index >= entries) return false;
            indices[static_cast<size_t>(y * width + x)] = static_cast<unsigned char>(index);
        }
        if (x < width) ++x;
        return true;
    }
    void EndOfLine() {
        x = 0;
        if (y < height) ++y;
    }
    void Move(unsigned dx, unsigned dy) {
        x = x + dx > width ? width : x + dx;
        y = y + dy > height ? height : y + dy;
    }
    // True when the stream has reached the end of the picture.
    bool Complete() const { return y >= height || (y == height - 1 && x >= width); }
    const std::vector<unsigned char>& Indices() const { return indices; }

private:
    long long width, height;
    unsigned entries;
    long long x = 0, y = 0;
    std::vector<unsigned char> indices;
};

// Runs the stream; false for a malformed or cut-short one.
bool Decode(const unsigned char* s, size_t n, bool four, CIndexCanvas* canvas) {
    size_t p = 0;
    for (;;) {
        if (n - p < 2) return canvas->Complete();
        const unsigned count = s[p];
        const unsigned value = s[p + 1];
        p += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                const unsigned index = four ? (i % 2 == 0 ? value >> 4 : value & 15) : value;
                if (!canvas->Put(index)) return false;
            }
        } else if (value == 0) {
            canvas->EndOfLine();
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (n - p < 2) return false;
            canvas->Move(s[p], s[p + 1]);
            p += 2;
        } else {
            // Absolute run: value indices, in bytes padded to a whole word.
            size_t bytes = four ? (value + 1) / 2 : value;
            const size_t padded = bytes + (bytes & 1);
            if (n - p < padded) return false;
            for (unsigned i = 0; i < value; ++i) {
                const unsigned index =
                    four ? (i % 2 == 0 ? s[p + i / 2] >> 4 : s[p + i / 2] & 15) : s[p + i];
                if (!canvas->Put(index)) return false;
            }
            p += padded;
        }
    }
}

}  // namespace

eKivOwnResult kivDecodeBmpRle(const unsigned char* data, size_t size, tKivOwnPicture* out) {
    if (size < kFileHeader + 4 || data[0] != 'B' || data[1] != 'M') return kivOwnNotMine;
    const unsigned long headerSize = kivLe32(data + kFileHeader);
    if (headerSize < 40 || headerSize >= 0x10000 || size < kFileHeader + 40) {
        return kivOwnNotMine;
    }
    const unsigned char* info = data + kFileHeader;
    const unsigned long compression = kivLe32(info + 16);
    if (compression != kRle8 && compression != kRle4) return kivOwnNotMine;
    const unsigned bits = kivLe16(info + 14);
    if (bits != (compression == kRle8 ? 8u : 4u)) return kivOwnRefused;

    const long long width = kivSigned32(kivLe32(info + 4));
    const long long height = kivSigned32(kivLe32(info + 8));
    if (width <= 0 || height <= 0) return kivOwnRefused;  // no top-down run-length bitmaps
    const unsigned long used = kivLe32(info + 32);
    const unsigned long entries = used != 0 && used < (1UL << bits) ? used : 1UL << bits;
    const size_t table = kFileHeader + headerSize;
    const unsigned long offset = kivLe32(data + 10);
    if (table + 4 * entries > size || offset < table + 4 * entries || offset > size) {
        return kivOwnRefused;
    }

    const unsigned char* palette = data + table;  // blue, green, red, unused
    bool grey = true;
    for (unsigned long i = 0; i < entries; ++i) {
        const unsigned char* e = palette + 4 * i;
        if (e[0] != e[1] || e[0] != e[2]) grey = false;
    }
    const size_t channels = grey ? 1 : 3;
    int outStep = 0, outSize = 0;
    if (!kivCheckedSizes(width * static_cast<long long>(channels), height, 4, &outStep, &outSize)) {
        return kivOwnRefused;
    }

    // Least cost of a row: one run of two bytes per 255 pixels.
    const long long rowCost = 2 * ((width + 254) / 255);
    const size_t streamSize = size - offset;
    if (static_cast<unsigned long long>(rowCost) * static_cast<unsigned long long>(height) >
        streamSize) {
        return kivOwnRefused;
    }

    CIndexCanvas canvas(width, height, static_cast<unsigned>(entries));
    if (!Decode(data + offset, streamSize, compression == kRle4, &canvas)) return kivOwnRefused;

    tKivOwnPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.color = !grey;
    picture.pixels.resize(static_cast<size_t>(width) * channels * static_cast<size_t>(height));
    const std::vector<unsigned char>& indices = canvas.Indices();
    for (long long y = 0; y < height; ++y) {
        const unsigned char* in = indices.data() + static_cast<size_t>((height - 1 - y) * width);
        unsigned char* row = picture.pixels.data() + static_cast<size_t>(y * width) * channels;
        for (long long x = 0; x < width; ++x) {
            const unsigned char* e = palette + 4 * in[x];
            if (grey) {
                row[x] = e[0];
            } else {
                row[3 * x + 0] = e[0];
                row[3 * x + 1] = e[1];
                row[3 * x + 2] = e[2];
            }
        }
    }
    *out = std::move(picture);
    return kivOwnDecoded;
}
