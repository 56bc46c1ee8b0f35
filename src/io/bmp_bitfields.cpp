// Windows bitmaps with 16 bits per pixel: each pixel a little-endian word whose red, green and
// blue fields are given by masks (those of the header, or 555 when the file has none).
#include <utility>

#include "core/core_internal.h"
#include "io/own_decoders.h"
#include "io/picture_headers.h"

namespace {

constexpr size_t kFileHeader = 14;
constexpr unsigned kRgb = 0;
constexpr unsigned kBitfields = 3;

// One colour field: its position and width, and the table that widens its values to 8 bits
// by repeating their bits, as 5-bit v becomes (v << 3) | (v >> 2).
struct tField {
    unsigned shift = 0;
    unsigned bits = 0;
    unsigned char widen[256] = {};
};

// False for a mask whose set bits are not contiguous.
bool MakeField(unsigned long mask, tField* field) {
    mask &= 0xFFFF;
    if (mask == 0) return true;  // the channel stays 0
    unsigned shift = 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    unsigned bits = 0;
    while ((mask & 1) != 0) {
        mask >>= 1;
        ++bits;
    }
    if (mask != 0) return false;
    // Fields wider than 8 bits keep their top 8 bits.
    const unsigned kept = bits > 8 ? 8 : bits;
    field->shift = shift + (bits - kept);
    field->bits = kept;
    for (unsigned v = 0; v < (1u << kept); ++v) {
        unsigned out = 0;
        for (int filled = 0; filled < 8; filled += kept) {
            out |= (8 - filled >= static_cast<int>(kept)) ? v << (8 - filled - kept)
                                                          : v >> (kept - (8 - filled));
        }
        field->widen[v] = static_cast<unsigned char>(out);
    }
    return true;
}

unsigned char Channel(const tField& f, unsigned word) {
    if (f.bits == 0) return 0;
    return f.widen[(word >> f.shift) & ((1u << f.bits) - 1)];
}

}  // namespace

eKivOwnResult kivDecodeBmpBitfields(const unsigned char* data, size_t size, tKivOwnPicture* out) {
    if (size < kFileHeader + 4 || data[0] != 'B' || data[1] != 'M') return kivOwnNotMine;
    const unsigned long headerSize = kivLe32(data + kFileHeader);
    // Core headers (12 bytes) know no 16-bit pictures; other sizes are not bitmaps.
    if (headerSize < 40 || headerSize >= 0x10000) return kivOwnNotMine;
    if (size < kFileHeader + 40) return kivOwnNotMine;
    const unsigned char* info = data + kFileHeader;
    if (kivLe16(info + 14) != 16) return kivOwnNotMine;

    const long long width = kivSigned32(kivLe32(info + 4));
    long long height = kivSigned32(kivLe32(info + 8));
    const unsigned long compression = kivLe32(info + 16);
    const unsigned long offset = kivLe32(data + 10);
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return kivOwnRefused;
    if (compression != kRgb && compression != kBitfields) return kivOwnRefused;

    // The masks: inside headers of 52 bytes or more, right after a 40-byte header when the
    // pixels start behind them; the 555 default when there are none.
    unsigned long masks[3] = {0x7C00, 0x03E0, 0x001F};
    const size_t at = kFileHeader + 40;
    if (compression == kBitfields && (headerSize >= 52 || offset >= at + 12)) {
        if (size < at + 12) return kivOwnRefused;
        const unsigned long r = kivLe32(data + at), g = kivLe32(data + at + 4),
                            b = kivLe32(data + at + 8);
        // Three empty masks are no masks.
        if ((r | g | b) != 0) {
            masks[0] = r;
            masks[1] = g;
            masks[2] = b;
        }
    }
    tField red, green, blue;
    if (!MakeField(masks[0], &red) || !MakeField(masks[1], &green) || !MakeField(masks[2], &blue)) {
        return kivOwnRefused;
    }

    // Rows of 2 bytes per pixel, padded to 4 bytes; every one must be in the file.
    int rowStep = 0, imageSize = 0;
    if (!kivCheckedSizes(width * 2, height, 4, &rowStep, &imageSize)) return kivOwnRefused;
    int outStep = 0, outSize = 0;
    if (!kivCheckedSizes(width * 3, height, 4, &outStep, &outSize)) return kivOwnRefused;
    if (offset < kFileHeader + headerSize || offset > size ||
        static_cast<size_t>(imageSize) > size - offset) {
        return kivOwnRefused;
    }

    tKivOwnPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.color = true;
    picture.pixels.resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    for (long long y = 0; y < height; ++y) {
        const long long stored = topDown ? y : height - 1 - y;
        const unsigned char* in = data + offset + static_cast<size_t>(stored) * rowStep;
        unsigned char* row = picture.pixels.data() + static_cast<size_t>(y * width * 3);
        for (long long x = 0; x < width; ++x, in += 2, row += 3) {
            const unsigned word = kivLe16(in);
            row[0] = Channel(blue, word);
            row[1] = Channel(green, word);
            row[2] = Channel(red, word);
        }
    }
    *out = std::move(picture);
    return kivOwnDecoded;
}
