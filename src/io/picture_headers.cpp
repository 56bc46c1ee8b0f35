// Header steps of the five picture formats. Each one checks that the leading records are
// complete and plausible, reports the picture's size and whether the codec delivers it as
// colour, and refuses a file too short to hold the picture at the least cost its format allows.
#include "io/picture_headers.h"

#include <cstring>

namespace {

// Largest picture handed to the codecs; OpenCV refuses larger ones by throwing.
constexpr long long kMaxSide = 1 << 20;
constexpr long long kMaxPixels = 1LL << 30;

bool IsSpace(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool Sane(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

bool kivPlausiblePicture(const tPictureInfo& info) {
    return Sane(info.width, info.height) && info.width * info.height <= kMaxPixels;
}

// ---------------------------------------------------------------------------------------------
// Windows bitmap: file header (14 bytes), then a core (12) or info (40 or more) header and the
// colour table of paletted pictures. A palette of greys gives a grey picture.

bool kivBmpHeader(const CByteView& b, tPictureInfo* info) {
    return kivBmpHeaderOf(b, b.Size(), info);
}

bool kivBmpHeaderOf(const CByteView& b, unsigned long long fileSize, tPictureInfo* info) {
    if (!b.Has(0, 18)) return false;
    const unsigned long offset = b.Le32(10);
    const unsigned long headerSize = b.Le32(14);
    long long width, height;
    unsigned bits;
    unsigned long used = 0, compression = 0;
    size_t entrySize;
    if (headerSize == 12) {
        if (!b.Has(14, 12)) return false;
        width = b.Le16(18);
        height = b.Le16(20);
        bits = b.Le16(24);
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize < 0x10000) {
        if (!b.Has(14, 40)) return false;
        width = kivSigned32(b.Le32(18));
        height = kivSigned32(b.Le32(22));
        bits = b.Le16(28);
        compression = b.Le32(30);
        used = b.Le32(46);
        entrySize = 4;
    } else {
        return false;
    }
    if (height < 0) height = -height;  // rows stored top-down
    info->width = width;
    info->height = height;
    if (!Sane(width, height)) return false;
    switch (bits) {
        case 1:
        case 4:
        case 8: {
            const unsigned long entries = used != 0 && used < (1UL << bits) ? used : 1UL << bits;
            const size_t table = 14 + headerSize;
            info->color = false;
            for (unsigned long i = 0; i < entries && b.Has(table + i * entrySize, 3); ++i) {
                const size_t e = table + i * entrySize;
                if (b.At(e) != b.At(e + 1) || b.At(e) != b.At(e + 2)) info->color = true;
            }
            break;
        }
        case 16:
        case 24:
        case 32:
            info->color = true;
            break;
        default:
            return false;
    }
    // Uncompressed rows (plain or with bit-field masks) are all stored; run-length and other
    // compressed pictures take at least an end-of-line code of two bytes for each row.
    const unsigned long long start =
        offset > 14 + headerSize ? offset : static_cast<unsigned long long>(14 + headerSize);
    const unsigned long long rowBytes =
        (static_cast<unsigned long long>(width) * bits + 31) / 32 * 4;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    const unsigned long long least = uncompressed
                                         ? rowBytes * static_cast<unsigned long long>(height)
                                         : 2ULL * static_cast<unsigned long long>(height);
    return start <= fileSize && fileSize - start >= least;
}

bool kivPlainBitmapLayout(const CByteView& b, unsigned long long fileSize, tBitmapLayout* layout) {
    if (!b.Has(0, 54)) return false;
    const unsigned long offset = b.Le32(10);
    const unsigned long headerSize = b.Le32(14);
    const long long w = kivSigned32(b.Le32(18));
    const long long h = kivSigned32(b.Le32(22));
    const unsigned bits = b.Le16(28);
    const unsigned long compression = b.Le32(30);
    // 16-bit pictures are left to the library's own decoder.
    const bool plain = compression == 0 || (compression == 3 && bits == 32);
    if (headerSize < 40 || headerSize >= 0x10000 || !plain || !Sane(w, h < 0 ? -h : h) ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        return false;
    }
    if (offset < 14 + headerSize) return false;
    layout->offset = offset;
    layout->rowBytes = static_cast<size_t>((w * bits + 31) / 32) * 4;
    layout->rows = static_cast<int>(h < 0 ? -h : h);
    layout->bottomUp = h > 0;
    return fileSize >= offset + static_cast<unsigned long long>(layout->rows) * layout->rowBytes;
}

// ---------------------------------------------------------------------------------------------
// JPEG: the markers up to the first start of frame, which holds the size and the components.

namespace {

bool IsJpegFrameMarker(unsigned m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// True when an end-of-image marker follows the first start of scan after from. The decoder
// gives no sign of the rows it could not decode from a cut scan, so such files are refused.
bool HasCompleteScan(const CByteView& b, size_t from) {
    const unsigned char* data = b.Data();
    const size_t size = b.Size();
    size_t p = from;
    // Markers between the frame and the first scan (tables, restart interval).
    for (;;) {
        while (p < size && data[p] != 0xFF) ++p;
        while (p < size && data[p] == 0xFF) ++p;
        if (p >= size) return false;
        const unsigned marker = data[p++];
        if (marker == 0xD9) return false;
        if (marker == 0xDA) break;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (!b.Has(p, 2)) return false;
        p += b.Be16(p);
    }
    // Inside entropy-coded data a 0xFF is followed by a stuffed zero or by a restart or frame
    // marker of a later scan, so 0xFF 0xD9 after the scan starts is the end of the image. It is
    // sought from the end of the file, where a complete file has it.
    for (size_t q = size; q >= p + 2; --q) {
        if (data[q - 1] == 0xD9 && data[q - 2] == 0xFF) return true;
    }
    return false;
}

}  // namespace

bool kivJpegHeader(const CByteView& b, tPictureInfo* info) {
    size_t p = 2;
    for (;;) {
        while (b.Has(p, 1) && b.At(p) != 0xFF) ++p;  // stray bytes before a marker
        while (b.Has(p, 1) && b.At(p) == 0xFF) ++p;  // fill bytes
        if (!b.Has(p, 1)) return false;
        const unsigned marker = b.At(p++);
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA || !b.Has(p, 2)) return false;
        const unsigned length = b.Be16(p);
        if (length < 2) return false;
        if (!IsJpegFrameMarker(marker)) {
            p += length;
            continue;
        }
        if (length < 8 || !b.Has(p, 8)) return false;
        info->height = b.Be16(p + 3);
        info->width = b.Be16(p + 5);
        const unsigned components = b.At(p + 7);
        info->color = components != 1;
        if (components < 1 || !b.Has(p + 8, 3 * components) || length < 8 + 3 * components) {
            return false;
        }
        if (!Sane(info->width, info->height)) return false;
        // Every 8 x 8 block of every component costs at least one bit of Huffman-coded data;
        // arithmetic coding (frames 0xC9 and up) is allowed 1/8 bit.
        unsigned hMax = 1, vMax = 1;
        for (unsigned c = 0; c < components; ++c) {
            const unsigned h = b.At(p + 9 + 3 * c) >> 4, v = b.At(p + 9 + 3 * c) & 15;
            if (h < 1 || v < 1) return false;
            if (h > hMax) hMax = h;
            if (v > vMax) vMax = v;
        }
        unsigned long long blocks = 0;
        for (unsigned c = 0; c < components; ++c) {
            const unsigned h = b.At(p + 9 + 3 * c) >> 4, v = b.At(p + 9 + 3 * c) & 15;
            const unsigned long long cols = (info->width * h + hMax - 1) / hMax;
            const unsigned long long rows = (info->height * v + vMax - 1) / vMax;
            blocks += ((cols + 7) / 8) * ((rows + 7) / 8);
        }
        const unsigned long long bitsPerBlock8 = marker >= 0xC9 ? 1 : 8;  // in eighths of a bit
        const unsigned long long available = b.Size() - p;
        if (available * 64 < blocks * bitsPerBlock8) return false;
        return HasCompleteScan(b, p + length);
    }
}

// ---------------------------------------------------------------------------------------------
// Sun raster: eight big-endian words (magic, width, height, depth, length, type, map type,
// map length), then the colour map as planes of red, green and blue.

namespace {
enum { kSunHeader = 32, kSunType = 20, kSunMapType = 24, kSunMapLength = 28 };
}

bool kivSunRasterHeader(const CByteView& b, tPictureInfo* info) {
    if (!b.Has(0, kSunHeader)) return false;
    info->width = kivSigned32(b.Be32(4));
    info->height = kivSigned32(b.Be32(8));
    const unsigned long depth = b.Be32(12);
    const unsigned long type = b.Be32(kSunType);
    const unsigned long mapType = b.Be32(kSunMapType);
    const unsigned long mapLength = b.Be32(kSunMapLength);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return false;
    if (type > 3 || mapType > 1 || !b.Has(kSunHeader, mapLength)) return false;
    if (!Sane(info->width, info->height)) return false;
    info->needsGreyMap = depth == 8 && mapType == 0 && mapLength == 0;
    info->color = depth >= 24;
    if (depth <= 8 && mapType == 1) {
        const size_t n = mapLength / 3;
        for (size_t i = 0; i < n; ++i) {
            const unsigned r = b.At(kSunHeader + i);
            if (r != b.At(kSunHeader + n + i) || r != b.At(kSunHeader + 2 * n + i)) {
                info->color = true;
            }
        }
    }
    // Rows are padded to 16 bits. A run-length-encoded raster takes at least three bytes for
    // each 256 bytes of rows (its runs may cross rows).
    const unsigned long long rowBytes =
        (static_cast<unsigned long long>(info->width) * depth + 15) / 16 * 2;
    const unsigned long long total = rowBytes * static_cast<unsigned long long>(info->height);
    const unsigned long long least = type == 2 ? (total + 255) / 256 * 3 : total;
    return b.Size() - kSunHeader - mapLength >= least;
}

void kivCopyWithGreyMap(const unsigned char* in, size_t size, unsigned char* out) {
    std::memcpy(out, in, kSunHeader);
    out[kSunMapType + 3] = 1;  // equal-RGB map
    out[kSunMapLength + 0] = 0;
    out[kSunMapLength + 1] = 0;
    out[kSunMapLength + 2] = static_cast<unsigned char>(kKivGreyMapBytes >> 8);
    out[kSunMapLength + 3] = static_cast<unsigned char>(kKivGreyMapBytes & 0xFF);
    for (size_t i = 0; i < kKivGreyMapBytes; ++i) {
        out[kSunHeader + i] = static_cast<unsigned char>(i % 256);
    }
    std::memcpy(out + kSunHeader + kKivGreyMapBytes, in + kSunHeader, size - kSunHeader);
}

// ---------------------------------------------------------------------------------------------
// Portable bitmap, greymap and pixmap: magic, then width, height and (except bitmaps) the
// maximum value, separated by white space and comments.

namespace {

bool PxmNumber(const CByteView& b, size_t* p, long long* value) {
    for (;;) {
        while (b.Has(*p, 1) && IsSpace(b.At(*p))) ++*p;
        if (!b.Has(*p, 1) || b.At(*p) != '#') break;
        while (b.Has(*p, 1) && b.At(*p) != '\n' && b.At(*p) != '\r') ++*p;
    }
    long long v = 0;
    size_t digits = 0;
    while (b.Has(*p, 1) && b.At(*p) >= '0' && b.At(*p) <= '9') {
        v = v * 10 + (b.At(*p) - '0');
        if (v > 0x7FFFFFFF) return false;
        ++*p;
        ++digits;
    }
    *value = v;
    return digits > 0;
}

}  // namespace

bool kivPxmHeader(const CByteView& b, tPictureInfo* info) {
    if (!b.Has(0, 3)) return false;
    const unsigned kind = b.At(1) - '0';
    size_t p = 2;
    if (!PxmNumber(b, &p, &info->width) || !PxmNumber(b, &p, &info->height)) return false;
    long long maximum = 1;
    if (kind != 1 && kind != 4) {
        if (!PxmNumber(b, &p, &maximum) || maximum < 1 || maximum > 65535) return false;
    }
    info->color = kind == 3 || kind == 6;
    if (!Sane(info->width, info->height)) return false;
    // Binary samples are all stored; a text sample takes at least one digit, and text
    // greymaps and pixmaps a separator between samples.
    const unsigned long long pixels = static_cast<unsigned long long>(info->width) *
                                      static_cast<unsigned long long>(info->height);
    const unsigned long long sampleBytes = maximum > 255 ? 2 : 1;
    unsigned long long least = 0;
    switch (kind) {
        case 1:
            least = pixels;
            break;
        case 2:
            least = 2 * pixels - 1;
            break;
        case 3:
            least = 6 * pixels - 1;
            break;
        case 4:
            least = (static_cast<unsigned long long>(info->width) + 7) / 8 *
                    static_cast<unsigned long long>(info->height);
            break;
        case 5:
            least = pixels * sampleBytes;
            break;
        case 6:
            least = 3 * pixels * sampleBytes;
            break;
        default:
            return false;
    }
    ++p;  // the single white-space character before the samples
    return p <= b.Size() && b.Size() - p >= least;
}

// ---------------------------------------------------------------------------------------------
// TIFF: the first image file directory, read for its size, samples, compression and
// photometric tags.

bool kivTiffHeader(const CByteView& b, tPictureInfo* info) {
    if (!b.Has(0, 8)) return false;
    const bool little = b.At(0) == 'I';
    auto u16 = [&](size_t o) { return little ? b.Le16(o) : b.Be16(o); };
    auto u32 = [&](size_t o) { return little ? b.Le32(o) : b.Be32(o); };
    const unsigned long directory = u32(4);
    if (directory < 8 || !b.Has(directory, 2)) return false;
    const unsigned entries = u16(directory);
    long long samples = 1, photometric = -1, bits = 1, compression = 1;
    info->width = 0;
    info->height = 0;
    for (unsigned i = 0; i < entries; ++i) {
        const size_t e = directory + 2 + 12 * static_cast<size_t>(i);
        if (!b.Has(e, 12)) return false;
        const unsigned tag = u16(e);
        const unsigned kind = u16(e + 2);
        const unsigned long count = u32(e + 4);
        if (count < 1) continue;
        // SHORT values sit in the first two bytes of the value field, LONG values fill it.
        const long long value = kind == 3 ? u16(e + 8) : (kind == 4 ? u32(e + 8) : -1);
        switch (tag) {
            case 256:
                info->width = value;
                break;
            case 257:
                info->height = value;
                break;
            case 258:
                // Several samples store their sizes elsewhere; 8 bits is the usual size.
                bits = count == 1 ? value : 8;
                break;
            case 259:
                compression = value;
                break;
            case 262:
                photometric = value;
                break;
            case 277:
                samples = value;
                break;
            default:
                break;
        }
    }
    info->color = photometric >= 0 ? photometric > 1 : samples >= 3;
    if (!Sane(info->width, info->height)) return false;
    if (samples < 1 || samples > 64 || bits < 1 || bits > 64) return false;
    // Uncompressed strips hold every sample; no compression TIFF uses packs more than about
    // a thousand bytes into one.
    const unsigned long long rowBytes =
        (static_cast<unsigned long long>(info->width) * samples * bits + 7) / 8;
    const unsigned long long total = rowBytes * static_cast<unsigned long long>(info->height);
    const unsigned long long least = compression == 1 ? total : total / 4096;
    return b.Size() >= least;
}
