// Windows bitmaps, read and written by the library itself. The header is parsed in one place
// and serves the size check and the decoder: 1-, 4- and 8-bit pictures with a colour table
// (grey when every entry is grey), run-length-encoded ones (RLE8, RLE4), 24-bit ones, and 16-
// and 32-bit ones whose channels are bit fields of any position and width (the masks of the
// header or of the three words after it; 555 or 888 when there are none).
#include <cstring>
#include <vector>

#include "io/atomic_file.h"
#include "io/byte_cursor.h"
#include "io/io_internal.h"
#include "io/picture_rows.h"

namespace {

constexpr size_t kFileHeader = 14;
enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// One channel of a bit-field pixel: its position and width, and the table that brings its
// values to 8 bits (wider fields rounded, (v * 255 + m / 2) / m for the largest value m;
// narrower ones widened by repeating their bits, as 5-bit v becomes (v << 3) | (v >> 2)).
struct tField {
    unsigned shift = 0;
    unsigned long mask = 0;  // after the shift
    std::vector<unsigned char> scale;
};

bool MakeField(unsigned long mask, tField* field) {
    mask &= 0xFFFFFFFFUL;
    field->mask = 0;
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
    if (mask != 0) return false;  // set bits not contiguous
    // Fields wider than 16 bits keep their top 16 bits, which the rounding rule then scales.
    if (bits > 16) {
        shift += bits - 16;
        bits = 16;
    }
    field->shift = shift;
    field->mask = (1UL << bits) - 1;
    field->scale.resize(field->mask + 1);
    for (unsigned long v = 0; v <= field->mask; ++v) {
        unsigned out = 0;
        if (bits >= 8) {
            out = static_cast<unsigned>((v * 255 + field->mask / 2) / field->mask);
        } else {
            for (int filled = 0; filled < 8; filled += bits) {
                out |= (8 - filled >= static_cast<int>(bits)) ? v << (8 - filled - bits)
                                                              : v >> (bits - (8 - filled));
            }
        }
        field->scale[v] = static_cast<unsigned char>(out);
    }
    return true;
}

inline unsigned char Channel(const tField& f, unsigned long word) {
    return f.mask == 0 ? 0 : f.scale[(word >> f.shift) & f.mask];
}

// Everything the header says.
struct tBmpHeader {
    unsigned long offset = 0;
    unsigned long headerSize = 0;
    long long width = 0;
    long long height = 0;
    bool topDown = false;
    unsigned bits = 0;
    unsigned long compression = kRgb;
    unsigned long masks[3] = {0, 0, 0};  // red, green, blue
    size_t paletteAt = 0;
    size_t entrySize = 4;
    unsigned long entries = 0;
    bool grey = false;
};

class CBmpReader : public CKivImageReader {
public:
    using CKivImageReader::CKivImageReader;

    bool ReadHeader() override {
        return ParseHeader(&data, &size, &fileBytes, [this] { return Parse(); });
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        if (width == 0) return false;
        CKivPictureRows rows(buffer, step, width, color, asColor);
        if (header.compression == kRle8 || header.compression == kRle4) return DecodeRle(&rows);
        for (int y = 0; y < height; ++y) {
            const int stored = header.topDown ? y : height - 1 - y;
            const unsigned char* in = data + header.offset + static_cast<size_t>(stored) * rowBytes;
            DecodeRow(in, rows.Row(y));
            rows.Put(y);
        }
        return true;
    }

private:
    bool Parse() {
        CKivByteCursor in(data, size, 10);
        tBmpHeader& hd = header;
        hd.offset = in.Le32();
        hd.headerSize = in.Le32();
        if (hd.headerSize == 12) {
            hd.width = in.Le16();
            hd.height = in.Le16();
            in.Skip(2);
            hd.bits = in.Le16();
            hd.entrySize = 3;
        } else if (hd.headerSize >= 40 && hd.headerSize < 0x10000) {
            hd.width = in.LeSigned32();
            hd.height = in.LeSigned32();
            in.Skip(2);
            hd.bits = in.Le16();
            hd.compression = in.Le32();
            in.Skip(12);
            hd.entries = in.Le32();
            in.Skip(4);
        } else if (!in.Failed()) {
            return kivFail(kivErrorHeader, Name(), "the bitmap header has %lu bytes",
                           hd.headerSize);
        }
        if (in.Failed())
            return kivFail(kivErrorTruncated, Name(), "the file ends inside the header");
        if (hd.height < 0) {
            hd.height = -hd.height;
            hd.topDown = true;
        }
        const bool rle = hd.compression == kRle8 || hd.compression == kRle4;
        const bool fields = hd.compression == kBitfields || hd.compression == kAlphaBitfields;
        if ((hd.compression != kRgb && !rle && !fields) ||
            (hd.compression == kRle8 && hd.bits != 8) ||
            (hd.compression == kRle4 && hd.bits != 4) ||
            (fields && hd.bits != 16 && hd.bits != 32)) {
            return kivFail(kivErrorNotTaken, Name(),
                           "no reading of %u-bit bitmaps of compression %lu", hd.bits,
                           hd.compression);
        }
        if (rle && hd.topDown) {
            return kivFail(kivErrorHeader, Name(), "a run-length bitmap is stored top-down");
        }
        bool isColor = true;
        switch (hd.bits) {
            case 1:
            case 4:
            case 8:
                isColor = ReadPalette();
                if (hd.entries == 0) return false;
                break;
            case 16:
            case 24:
            case 32:
                if (!ReadMasks()) return false;
                break;
            default:
                return kivFail(kivErrorNotTaken, Name(), "no reading of %u-bit bitmaps", hd.bits);
        }
        if (hd.offset < kFileHeader + hd.headerSize || hd.offset > fileBytes) {
            return kivFail(kivErrorHeader, Name(), "the pixels start at byte %lu", hd.offset);
        }
        // Uncompressed rows are all stored; run-length pictures take at least one run of two
        // bytes for every 255 pixels of a row.
        const unsigned long long w = hd.width > 0 ? static_cast<unsigned long long>(hd.width) : 0;
        rowBytes = static_cast<size_t>((w * hd.bits + 31) / 32 * 4);
        const unsigned long long h = hd.height > 0 ? static_cast<unsigned long long>(hd.height) : 0;
        const unsigned long long least = rle ? 2 * ((w + 254) / 255) * h : rowBytes * h;
        return Describe(hd.width, hd.height, isColor, least, fileBytes - hd.offset);
    }

    // Reads the colour table; false (with entries 0) when it is cut short. True for colour.
    bool ReadPalette() {
        tBmpHeader& hd = header;
        const unsigned long most = 1UL << hd.bits;
        const unsigned long used = hd.entries != 0 && hd.entries < most ? hd.entries : most;
        hd.paletteAt = kFileHeader + hd.headerSize;
        hd.entries = 0;
        CKivByteCursor in(data, size, hd.paletteAt);
        if (!in.Has(used * hd.entrySize)) {
            kivFail(kivErrorTruncated, Name(), "the file ends inside the colour table");
            return false;
        }
        hd.entries = used;
        bool isColor = false;
        std::memset(palette, 0, sizeof palette);
        for (unsigned long i = 0; i < used; ++i) {
            const unsigned char* e = data + hd.paletteAt + i * hd.entrySize;
            palette[3 * i] = e[0];
            palette[3 * i + 1] = e[1];
            palette[3 * i + 2] = e[2];
            if (e[0] != e[1] || e[0] != e[2]) isColor = true;
        }
        if (!isColor) {
            for (unsigned long i = 0; i < 256; ++i) greys[i] = palette[3 * i];
        }
        return isColor;
    }

    bool ReadMasks() {
        tBmpHeader& hd = header;
        if (hd.bits == 24) return true;
        unsigned long* m = hd.masks;
        if (hd.bits == 16) {
            m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
        } else {
            m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF;
        }
        // The masks: inside headers of 52 bytes or more, else in the three words after a
        // 40-byte header when the pixels start behind them.
        const size_t at = kFileHeader + 40;
        if ((hd.compression == kBitfields || hd.compression == kAlphaBitfields) &&
            (hd.headerSize >= 52 || hd.offset >= at + 12)) {
            CKivByteCursor in(data, size, at);
            const unsigned long r = in.Le32(), g = in.Le32(), b = in.Le32();
            if (in.Failed())
                return kivFail(kivErrorTruncated, Name(), "the file ends inside the masks");
            // Three empty masks are no masks.
            if ((r | g | b) != 0) m[0] = r, m[1] = g, m[2] = b;
        }
        if (!MakeField(m[0], &fields[2]) || !MakeField(m[1], &fields[1]) ||
            !MakeField(m[2], &fields[0])) {
            return kivFail(kivErrorHeader, Name(), "a channel mask has gaps");
        }
        return true;
    }

    // One stored row into the picture's layout: grey indices, or blue, green, red.
    void DecodeRow(const unsigned char* in, unsigned char* out) const {
        const int w = width;
        switch (header.bits) {
            case 1:
            case 4:
            case 8: {
                const unsigned bits = header.bits;
                const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
                for (int x = 0; x < w; ++x) {
                    const unsigned shift = 8 - bits * (1 + static_cast<unsigned>(x) % perByte);
                    const unsigned index = (in[x / perByte] >> shift) & mask;
                    if (color) {
                        std::memcpy(out + 3 * x, palette + 3 * index, 3);
                    } else {
                        out[x] = greys[index];
                    }
                }
                break;
            }
            case 24:
                std::memcpy(out, in, static_cast<size_t>(w) * 3);
                break;
            case 16:
                for (int x = 0; x < w; ++x, in += 2, out += 3) {
                    const unsigned long word = in[0] | (in[1] << 8);
                    out[0] = Channel(fields[0], word);
                    out[1] = Channel(fields[1], word);
                    out[2] = Channel(fields[2], word);
                }
                break;
            case 32:
                for (int x = 0; x < w; ++x, in += 4, out += 3) {
                    const unsigned long word = in[0] | (in[1] << 8) | (in[2] << 16) |
                                               (static_cast<unsigned long>(in[3]) << 24);
                    out[0] = Channel(fields[0], word);
                    out[1] = Channel(fields[1], word);
                    out[2] = Channel(fields[2], word);
                }
                break;
        }
    }

    // Runs of indices, rows bottom-up. A run that passes the end of its row is clipped there,
    // and pixels the stream never writes take entry 0 of the table.
    bool DecodeRle(CKivPictureRows* rows) {
        const bool four = header.compression == kRle4;
        const unsigned long entries = header.entries;
        const unsigned char* s = data + header.offset;
        const size_t n = size - header.offset;
        size_t p = 0;
        long long x = 0, y = 0;  // y counts stored rows, from the bottom
        unsigned char* row = nullptr;
        auto begin = [&]() {
            row = rows->Row(static_cast<int>(height - 1 - y));
            for (int i = 0; i < width; ++i) Store(row, i, 0);
        };
        auto finish = [&]() { rows->Put(static_cast<int>(height - 1 - y)); };
        auto put = [&](unsigned index) {
            if (index >= entries) return false;
            if (x < width && y < height) Store(row, static_cast<int>(x), index);
            if (x < width) ++x;
            return true;
        };
        // Moves down to stored row target (at most the top), finishing every row passed.
        auto down = [&](long long target) {
            if (target > height) target = height;
            while (y < target) {
                finish();
                ++y;
                if (y < height) begin();
            }
        };
        begin();
        for (;;) {
            if (n - p < 2) {
                if (y >= height || (y == height - 1 && x >= width)) break;
                return kivFail(kivErrorTruncated, Name(),
                               "the file ends inside the picture's data");
            }
            const unsigned count = s[p], value = s[p + 1];
            p += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count; ++i) {
                    if (!put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value))
                        return BadIndex();
                }
            } else if (value == 0) {
                down(y + 1);
                x = 0;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (n - p < 2)
                    return kivFail(kivErrorTruncated, Name(), "the file ends inside a move");
                const unsigned dx = s[p], dy = s[p + 1];
                p += 2;
                x = x + dx > width ? width : x + dx;
                down(y + dy);
            } else {
                // Absolute run: value indices, in bytes padded to a whole word.
                const size_t bytes = four ? (value + 1) / 2 : value;
                const size_t padded = bytes + (bytes & 1);
                if (n - p < padded) {
                    return kivFail(kivErrorTruncated, Name(), "the file ends inside a run");
                }
                for (unsigned i = 0; i < value; ++i) {
                    const unsigned index =
                        four ? (i % 2 == 0 ? s[p + i / 2] >> 4 : s[p + i / 2] & 15) : s[p + i];
                    if (!put(index)) return BadIndex();
                }
                p += padded;
            }
        }
        down(height);
        return true;
    }

    void Store(unsigned char* row, int x, unsigned index) const {
        if (color) {
            std::memcpy(row + 3 * x, palette + 3 * index, 3);
        } else {
            row[x] = greys[index];
        }
    }

    bool BadIndex() {
        return kivFail(kivErrorData, Name(), "a pixel names an entry past the colour table's %lu",
                       header.entries);
    }

    const unsigned char* data = nullptr;
    size_t size = 0;
    unsigned long long fileBytes = 0;  // the size of the file the header is checked against
    tBmpHeader header;
    size_t rowBytes = 0;
    unsigned char palette[3 * 256];  // blue, green, red; entries past the table are black
    unsigned char greys[256];
    tField fields[3];  // blue, green, red
};

void PutLe(std::vector<unsigned char>* out, unsigned long v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Bottom-up rows of 8-bit indices into a grey table, or of 24-bit blue, green, red.
class CBmpWriter : public CKivImageWriter {
public:
    using CKivImageWriter::CKivImageWriter;

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        const int channels = asColor ? 3 : 1;
        const size_t fileStep = (static_cast<size_t>(w) * channels + 3) & ~size_t{3};
        const size_t paletteSize = asColor ? 0 : 1024;
        const size_t headerSize = kFileHeader + 40 + paletteSize;
        std::vector<unsigned char> head;
        head.reserve(headerSize);
        head.push_back('B');
        head.push_back('M');
        PutLe(&head, static_cast<unsigned long>(headerSize + fileStep * h), 4);
        PutLe(&head, 0, 4);
        PutLe(&head, static_cast<unsigned long>(headerSize), 4);
        PutLe(&head, 40, 4);
        PutLe(&head, static_cast<unsigned long>(w), 4);
        PutLe(&head, static_cast<unsigned long>(h), 4);
        PutLe(&head, 1, 2);
        PutLe(&head, static_cast<unsigned long>(channels * 8), 2);
        head.insert(head.end(), 4 * 6, 0);  // no compression, size, resolution or table counts
        for (unsigned i = 0; i < paletteSize / 4; ++i) {
            head.insert(head.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(i),
                                     static_cast<unsigned char>(i), 0});
        }
        const size_t used = static_cast<size_t>(w) * channels;
        return kivSaveThrough(fileName.c_str(), [&](std::FILE* stream) {
            return kivWriteRows(stream, head.data(), head.size(), buffer, step, h, used, fileStep,
                                true);
        });
    }
};

}  // namespace

CKivImageReader* kivNewBmpReader(std::shared_ptr<CKivPictureFile> file) {
    return new CBmpReader(std::move(file));
}

CKivImageWriter* kivNewBmpWriter(const char* fileName, const std::string&) {
    return new CBmpWriter(fileName);
}
