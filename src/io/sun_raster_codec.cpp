// Sun rasters, read and written by the library itself. Header: eight big-endian words (magic,
// width, height, depth, length, type, map type, map length), then the colour map as planes of
// red, green and blue, then rows padded to 16 bits. Types 0 and 1 store blue, green, red; type
// 3 red, green, blue; type 2 is run-length encoded. 1- and 8-bit pictures use the map (grey
// when every entry is grey); 8-bit ones without a map are grey levels, 1-bit ones white and
// black (bit 1 is black). 32-bit pixels carry their extra byte first.
#include <cstring>
#include <vector>

#include "io/atomic_file.h"
#include "io/byte_cursor.h"
#include "io/io_internal.h"
#include "io/picture_rows.h"

namespace {

constexpr size_t kHeader = 32;
constexpr unsigned long kMagic = 0x59A66A95UL;
constexpr unsigned long kEncoded = 2, kRgb = 3;
constexpr unsigned kEscape = 0x80;

class CSunReader : public CKivImageReader {
public:
    using CKivImageReader::CKivImageReader;

    bool ReadHeader() override {
        return ParseHeader(&data, &size, &fileBytes, [this] { return Parse(); });
    }

    bool Parse() {
        CKivByteCursor in(data, size, 4);
        const long long w = in.Be32(), h = in.Be32();
        depth = in.Be32();
        length = in.Be32();
        type = in.Be32();
        const unsigned long mapType = in.Be32();
        mapLength = in.Be32();
        if (in.Failed())
            return kivFail(kivErrorTruncated, Name(), "the file ends inside the header");
        if (depth != 1 && depth != 8 && depth != 24 && depth != 32) {
            return kivFail(kivErrorNotTaken, Name(), "no reading of %lu-bit rasters", depth);
        }
        if (type > kRgb || mapType > 1) {
            return kivFail(kivErrorNotTaken, Name(),
                           "no reading of rasters of type %lu, map type %lu", type, mapType);
        }
        if (mapLength > size - kHeader) {
            return kivFail(kivErrorTruncated, Name(), "the file ends inside the colour map");
        }
        map = data + kHeader;
        entries = mapType == 1 ? mapLength / 3 : 0;
        indexed = depth <= 8 && entries > 0;
        bool isColor = depth >= 24;
        if (indexed) {
            for (size_t i = 0; i < entries; ++i) {
                if (map[i] != map[entries + i] || map[i] != map[2 * entries + i]) isColor = true;
            }
        }
        // Rows are padded to 16 bits. A run-length raster takes at least three bytes for
        // every 256 bytes of rows (its runs may cross rows).
        const unsigned long long wu = w > 0 ? static_cast<unsigned long long>(w) : 0;
        rowBytes = static_cast<size_t>((wu * depth + 15) / 16 * 2);
        const unsigned long long total = rowBytes * static_cast<unsigned long long>(h > 0 ? h : 0);
        start = kHeader + mapLength;
        const unsigned long long least = type == kEncoded ? (total + 255) / 256 * 3 : total;
        return Describe(w, h, isColor, least, fileBytes - start);
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        if (width == 0) return false;
        CKivPictureRows rows(buffer, step, width, color, asColor);
        const unsigned char* raster = data + start;
        size_t available = size - start;
        if (type == kEncoded) {
            if (length != 0 && length < available) available = length;
            stored.resize(rowBytes);
            p = 0;
        }
        for (int y = 0; y < height; ++y) {
            const unsigned char* in = raster + static_cast<size_t>(y) * rowBytes;
            if (type == kEncoded) {
                if (!Expand(raster, available)) {
                    return kivFail(kivErrorTruncated, Name(),
                                   "the file ends inside the picture's data");
                }
                in = stored.data();
            }
            if (!DecodeRow(in, rows.Row(y))) {
                return kivFail(kivErrorData, Name(),
                               "a pixel names an entry past the colour map's %zu", entries);
            }
            rows.Put(y);
        }
        return true;
    }

private:
    // The next stored row from the run-length stream (0x80 0 is one 0x80, 0x80 n v is n + 1
    // copies of v, any other byte stands for itself); a run may continue into the next row.
    bool Expand(const unsigned char* s, size_t n) {
        size_t o = 0;
        while (o < rowBytes) {
            if (pending > 0) {
                const size_t take = pending < rowBytes - o ? pending : rowBytes - o;
                std::memset(stored.data() + o, pendingValue, take);
                o += take;
                pending -= take;
                continue;
            }
            if (p >= n) return false;
            const unsigned c = s[p++];
            if (c != kEscape) {
                stored[o++] = static_cast<unsigned char>(c);
                continue;
            }
            if (p >= n) return false;
            const unsigned count = s[p++];
            if (count == 0) {
                stored[o++] = static_cast<unsigned char>(kEscape);
                continue;
            }
            if (p >= n) return false;
            pendingValue = s[p++];
            pending = count + 1;
        }
        return true;
    }

    bool DecodeRow(const unsigned char* in, unsigned char* row) const {
        const bool rgbOrder = type == kRgb;
        for (int x = 0; x < width; ++x) {
            if (depth >= 24) {
                const unsigned char* px = in + x * (depth / 8) + (depth == 32 ? 1 : 0);
                row[3 * x + 0] = rgbOrder ? px[2] : px[0];
                row[3 * x + 1] = px[1];
                row[3 * x + 2] = rgbOrder ? px[0] : px[2];
                continue;
            }
            const unsigned index =
                depth == 8 ? in[x] : (in[x / 8] >> (7 - static_cast<unsigned>(x % 8))) & 1;
            if (!indexed) {
                row[x] = depth == 8 ? static_cast<unsigned char>(index) : index ? 0 : 255;
                continue;
            }
            if (index >= entries) return false;
            if (color) {
                row[3 * x + 0] = map[2 * entries + index];
                row[3 * x + 1] = map[entries + index];
                row[3 * x + 2] = map[index];
            } else {
                row[x] = map[index];
            }
        }
        return true;
    }

    const unsigned char* data = nullptr;
    size_t size = 0;
    unsigned long long fileBytes = 0;  // the size of the file the header is checked against
    unsigned long depth = 0, length = 0, type = 0, mapLength = 0;
    const unsigned char* map = nullptr;
    size_t entries = 0;
    bool indexed = false;
    size_t rowBytes = 0;
    size_t start = 0;
    // Run-length decoding state.
    std::vector<unsigned char> stored;
    size_t p = 0;
    size_t pending = 0;
    unsigned char pendingValue = 0;
};

void PutBe32(unsigned char* p, unsigned long v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Standard rasters: 24-bit blue, green, red without a map, or 8-bit grey with an identity map.
class CSunWriter : public CKivImageWriter {
public:
    using CKivImageWriter::CKivImageWriter;

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        const int channels = asColor ? 3 : 1;
        const size_t used = static_cast<size_t>(w) * channels;
        const size_t fileStep = (used + 1) & ~size_t{1};
        const size_t mapBytes = asColor ? 0 : 3 * 256;
        std::vector<unsigned char> head(kHeader + mapBytes);
        PutBe32(&head[0], kMagic);
        PutBe32(&head[4], static_cast<unsigned long>(w));
        PutBe32(&head[8], static_cast<unsigned long>(h));
        PutBe32(&head[12], static_cast<unsigned long>(channels * 8));
        PutBe32(&head[16], static_cast<unsigned long>(fileStep * h));
        PutBe32(&head[20], 1);
        PutBe32(&head[24], asColor ? 0 : 1);
        PutBe32(&head[28], static_cast<unsigned long>(mapBytes));
        for (size_t i = 0; i < mapBytes; ++i)
            head[kHeader + i] = static_cast<unsigned char>(i % 256);
        return kivSaveThrough(fileName.c_str(), [&](std::FILE* stream) {
            return kivWriteRows(stream, head.data(), head.size(), buffer, step, h, used, fileStep,
                                false);
        });
    }
};

}  // namespace

CKivImageReader* kivNewSunRasterReader(std::shared_ptr<CKivPictureFile> file) {
    return new CSunReader(std::move(file));
}

CKivImageWriter* kivNewSunRasterWriter(const char* fileName, const std::string&) {
    return new CSunWriter(fileName);
}
