// Readers and writers over OpenCV's image codecs. KivLib opens, reads and writes the files;
// the codecs decode from and encode to memory. The header step is parsed here, so that sizes
// are validated before the codec sees the data and no decode is needed to learn them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <streambuf>

#include "core/core_internal.h"
#include "io/io_internal.h"

namespace {

// Largest picture handed to the codecs; OpenCV refuses larger ones by throwing.
constexpr int kMaxSide = 1 << 20;
constexpr long long kMaxPixels = 1LL << 30;

// Entries of the grey colour map given to 8-bit Sun rasters that have none.
constexpr int kGreyMapEntries = 256;

// ---------------------------------------------------------------------------------------------
// Silence: OpenCV reports failures on std::cerr and through its logger, and the JPEG and TIFF
// libraries beneath it print warnings with fprintf(stderr). While a codec runs, all three go
// nowhere; everything is restored afterwards.

class CNullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

ssize_t DiscardWrite(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

class CQuietCodec {
public:
    CQuietCodec()
        : level(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)),
          oldCerr(std::cerr.rdbuf(&sink)),
          oldClog(std::clog.rdbuf(&sink)),
          oldStderr(stderr),
          nullFile(nullptr) {
        cookie_io_functions_t functions = {nullptr, DiscardWrite, nullptr, nullptr};
        nullFile = fopencookie(nullptr, "w", functions);
        if (nullFile != nullptr) stderr = nullFile;
    }
    ~CQuietCodec() {
        if (nullFile != nullptr) {
            stderr = oldStderr;
            std::fclose(nullFile);
        }
        std::clog.rdbuf(oldClog);
        std::cerr.rdbuf(oldCerr);
        cv::utils::logging::setLogLevel(level);
    }
    CQuietCodec(const CQuietCodec&) = delete;
    CQuietCodec& operator=(const CQuietCodec&) = delete;

private:
    CNullBuffer sink;
    cv::utils::logging::LogLevel level;
    std::streambuf* oldCerr;
    std::streambuf* oldClog;
    std::FILE* oldStderr;
    std::FILE* nullFile;
};

// ---------------------------------------------------------------------------------------------
// Whole files in memory.

// A file's bytes. Held in a plain block: pictures are large, and a vector would clear it first.
struct tFreeBlock {
    void operator()(unsigned char* p) const { std::free(p); }
};
typedef std::unique_ptr<unsigned char, tFreeBlock> tBlock;

tBlock NewBlock(size_t size) { return tBlock(static_cast<unsigned char*>(kivMalloc(size))); }

struct tFileBytes {
    tBlock data;
    size_t size = 0;
};

// Files larger than the codecs take (their buffers are indexed by int) are refused unread.
constexpr size_t kMaxFileBytes = 0x7FFFFFFF - 3 * kGreyMapEntries;

bool ReadFile(const std::string& name, tFileBytes* bytes) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return false;
    long hint = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) hint = std::ftell(file);
    if (hint < 0 || std::fseek(file, 0, SEEK_SET) != 0) hint = 0;
    if (static_cast<unsigned long>(hint) > kMaxFileBytes) {
        std::fclose(file);
        return false;
    }
    // One byte more than the size, so that the first short read ends the loop.
    size_t capacity = static_cast<size_t>(hint) + 1;
    size_t size = 0;
    tBlock data;
    bool ok = true;
    for (;;) {
        tBlock grown = NewBlock(capacity);
        if (size > 0) std::memcpy(grown.get(), data.get(), size);
        data.swap(grown);
        size += std::fread(data.get() + size, 1, capacity - size, file);
        if (size < capacity) {
            ok = std::ferror(file) == 0;
            break;
        }
        if (size > kMaxFileBytes) {
            ok = false;
            break;
        }
        capacity *= 2;
    }
    std::fclose(file);
    if (!ok) return false;
    bytes->data.swap(data);
    bytes->size = size;
    return true;
}

bool WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Header steps. Each one checks that the leading record is complete and plausible and reports
// the picture's size and whether the codec delivers it as colour.

struct tPictureInfo {
    long long width = 0;
    long long height = 0;
    bool color = false;
};

class CByteView {
public:
    CByteView(const unsigned char* data, size_t size) : data(data), size(size) {}
    bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    unsigned At(size_t offset) const { return data[offset]; }
    unsigned Le16(size_t o) const { return data[o] | (data[o + 1] << 8); }
    unsigned long Le32(size_t o) const {
        return static_cast<unsigned long>(Le16(o)) |
               (static_cast<unsigned long>(Le16(o + 2)) << 16);
    }
    unsigned Be16(size_t o) const { return (data[o] << 8) | data[o + 1]; }
    unsigned long Be32(size_t o) const {
        return (static_cast<unsigned long>(Be16(o)) << 16) | Be16(o + 2);
    }
    size_t Size() const { return size; }

private:
    const unsigned char* data;
    size_t size;
};

long long Signed32(unsigned long v) {
    return v >= 0x80000000UL ? static_cast<long long>(v) - 0x100000000LL
                             : static_cast<long long>(v);
}

// Windows bitmap: file header (14 bytes), then a core (12) or info (40 or more) header and the
// colour table of paletted pictures. A palette of greys gives a grey picture.
bool BmpHeader(const CByteView& b, tPictureInfo* info) {
    if (!b.Has(14, 4)) return false;
    const unsigned long headerSize = b.Le32(14);
    long long width, height;
    unsigned bits;
    unsigned long used = 0;
    size_t entrySize;
    if (headerSize == 12) {
        if (!b.Has(14, 12)) return false;
        width = b.Le16(18);
        height = b.Le16(20);
        bits = b.Le16(24);
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize < 0x10000) {
        if (!b.Has(14, 40)) return false;
        width = Signed32(b.Le32(18));
        height = Signed32(b.Le32(22));
        bits = b.Le16(28);
        used = b.Le32(46);
        entrySize = 4;
    } else {
        return false;
    }
    if (height < 0) height = -height;  // rows stored top-down
    info->width = width;
    info->height = height;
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
            return true;
        }
        case 16:
        case 24:
        case 32:
            info->color = true;
            return true;
        default:
            return false;
    }
}

bool IsJpegFrameMarker(unsigned m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// JPEG: the markers up to the first start of frame, which holds the size and the number of
// components.
bool JpegHeader(const CByteView& b, tPictureInfo* info) {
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
        if (IsJpegFrameMarker(marker)) {
            if (length < 8 || !b.Has(p, 8)) return false;
            info->height = b.Be16(p + 3);
            info->width = b.Be16(p + 5);
            info->color = b.At(p + 7) != 1;
            return b.At(p + 7) >= 1;
        }
        p += length;
    }
}

// Sun raster: eight big-endian words (magic, width, height, depth, length, type, map type,
// map length), then the colour map as planes of red, green and blue.
enum { kSunHeader = 32, kSunMapType = 24, kSunMapLength = 28 };

bool SunRasterHeader(const CByteView& b, tPictureInfo* info, bool* needsGreyMap) {
    if (!b.Has(0, kSunHeader)) return false;
    info->width = Signed32(b.Be32(4));
    info->height = Signed32(b.Be32(8));
    const unsigned long depth = b.Be32(12);
    const unsigned long mapType = b.Be32(kSunMapType);
    const unsigned long mapLength = b.Be32(kSunMapLength);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return false;
    if (mapType > 1 || !b.Has(kSunHeader, mapLength)) return false;
    *needsGreyMap = depth == 8 && mapType == 0 && mapLength == 0;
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
    return true;
}

// Copies an 8-bit Sun raster without a colour map into out (size + kGreyMapBytes bytes) with an
// identity grey map, which is what such a file means; OpenCV decodes it as black otherwise.
constexpr size_t kGreyMapBytes = 3 * kGreyMapEntries;

void CopyWithGreyMap(const unsigned char* in, size_t size, unsigned char* out) {
    std::memcpy(out, in, kSunHeader);
    out[kSunMapType + 3] = 1;  // equal-RGB map
    out[kSunMapLength + 0] = 0;
    out[kSunMapLength + 1] = 0;
    out[kSunMapLength + 2] = static_cast<unsigned char>(kGreyMapBytes >> 8);
    out[kSunMapLength + 3] = static_cast<unsigned char>(kGreyMapBytes & 0xFF);
    for (size_t i = 0; i < kGreyMapBytes; ++i) {
        out[kSunHeader + i] = static_cast<unsigned char>(i % kGreyMapEntries);
    }
    std::memcpy(out + kSunHeader + kGreyMapBytes, in + kSunHeader, size - kSunHeader);
}

bool IsSpace(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Portable bitmap, greymap and pixmap: magic, then width, height and (except bitmaps) the
// maximum value, separated by white space and comments.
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

bool PxmHeader(const CByteView& b, tPictureInfo* info) {
    if (!b.Has(0, 3)) return false;
    const unsigned kind = b.At(1) - '0';
    size_t p = 2;
    if (!PxmNumber(b, &p, &info->width) || !PxmNumber(b, &p, &info->height)) return false;
    if (kind != 1 && kind != 4) {
        long long maximum = 0;
        if (!PxmNumber(b, &p, &maximum) || maximum < 1 || maximum > 65535) return false;
    }
    info->color = kind == 3 || kind == 6;
    return true;
}

// TIFF: the first image file directory, read for its size, samples and photometric tags.
bool TiffHeader(const CByteView& b, tPictureInfo* info) {
    if (!b.Has(0, 8)) return false;
    const bool little = b.At(0) == 'I';
    auto u16 = [&](size_t o) { return little ? b.Le16(o) : b.Be16(o); };
    auto u32 = [&](size_t o) { return little ? b.Le32(o) : b.Be32(o); };
    const unsigned long directory = u32(4);
    if (directory < 8 || !b.Has(directory, 2)) return false;
    const unsigned entries = u16(directory);
    long long samples = 1, photometric = -1;
    info->width = 0;
    info->height = 0;
    for (unsigned i = 0; i < entries; ++i) {
        const size_t e = directory + 2 + 12 * static_cast<size_t>(i);
        if (!b.Has(e, 12)) return false;
        const unsigned tag = u16(e);
        const unsigned kind = u16(e + 2);
        if (u32(e + 4) < 1) continue;
        // SHORT values sit in the first two bytes of the value field, LONG values fill it.
        const long long value = kind == 3 ? u16(e + 8) : (kind == 4 ? u32(e + 8) : -1);
        switch (tag) {
            case 256:
                info->width = value;
                break;
            case 257:
                info->height = value;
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
    return true;
}

// Sizes the codecs can deliver.
bool Plausible(const tPictureInfo& info) {
    return info.width >= 1 && info.height >= 1 && info.width <= kMaxSide &&
           info.height <= kMaxSide && info.width * info.height <= kMaxPixels;
}

// ---------------------------------------------------------------------------------------------
// Uncompressed bitmaps in bands. Their rows have a fixed size, so a band of rows with the file's
// own headers in front of it is a complete bitmap: the file is read and decoded one band at a
// time into the destination rows, and the bytes of a band are still in the cache when the
// codec reads them. Everything else (compressed or incomplete bitmaps) is decoded whole.

// Bytes of pixel rows per band.
constexpr size_t kBandBytes = size_t{1} << 18;
// Headers and colour table larger than this are left to the whole-file path.
constexpr size_t kBandPrefixLimit = 1 << 16;

class CBitmapBands {
public:
    ~CBitmapBands() {
        if (file != nullptr) std::fclose(file);
    }

    // Opens the file and reads its headers; true when it can be decoded in bands, and then info
    // describes the picture.
    bool Open(const std::string& name, tPictureInfo* info) {
        file = std::fopen(name.c_str(), "rb");
        if (file == nullptr) return false;
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        if (size < 54 || std::fseek(file, 0, SEEK_SET) != 0) return false;
        unsigned char head[54];
        if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
        const CByteView b(head, sizeof head);
        const unsigned long offset = b.Le32(10);
        const unsigned long headerSize = b.Le32(14);
        const long long w = Signed32(b.Le32(18));
        const long long h = Signed32(b.Le32(22));
        const unsigned bits = b.Le16(28);
        const unsigned long compression = b.Le32(30);
        const bool plain = compression == 0 || (compression == 3 && (bits == 16 || bits == 32));
        if (headerSize < 40 || !plain || w < 1 || h == 0 || h < -kMaxSide || h > kMaxSide ||
            w > kMaxSide ||
            (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
            return false;
        }
        if (offset < 14 + headerSize || offset > kBandPrefixLimit) return false;
        rowBytes = static_cast<size_t>((w * bits + 31) / 32) * 4;
        rows = static_cast<int>(h < 0 ? -h : h);
        bottomUp = h > 0;
        // Only complete files: a short one goes to the codec whole, which decides what it means.
        if (static_cast<unsigned long long>(size) <
            offset + static_cast<unsigned long long>(rows) * rowBytes) {
            return false;
        }
        prefix = offset;
        bandRows = static_cast<int>(std::max<size_t>(1, kBandBytes / rowBytes));
        if (bandRows > rows) bandRows = rows;
        band = NewBlock(prefix + static_cast<size_t>(bandRows) * rowBytes);
        std::memcpy(band.get(), head, sizeof head);
        const size_t rest = prefix - sizeof head;
        if (rest > 0 && std::fread(band.get() + sizeof head, 1, rest, file) != rest) return false;
        return BmpHeader(CByteView(band.get(), prefix), info);
    }

    // Decodes every band into the rows at buffer (width x height of the given type).
    bool Decode(unsigned char* buffer, int step, int width, int type, int flags) {
        CQuietCodec quiet;
        for (int done = 0; done < rows; done += bandRows) {
            const int count = std::min(bandRows, rows - done);
            const size_t pixels = static_cast<size_t>(count) * rowBytes;
            if (std::fread(band.get() + prefix, 1, pixels, file) != pixels) return false;
            const size_t total = prefix + pixels;
            PutLe32(2, total);
            PutLe32(22, static_cast<unsigned long>(bottomUp ? count : -count));
            PutLe32(34, pixels);
            // The first rows of a bottom-up file are the last rows of the picture.
            const int top = bottomUp ? rows - done - count : done;
            unsigned char* rowsStart = buffer + static_cast<ptrdiff_t>(top) * step;
            cv::Mat result(count, width, type, rowsStart, static_cast<size_t>(step));
            try {
                const cv::Mat encoded(1, static_cast<int>(total), CV_8UC1, band.get());
                cv::imdecode(encoded, flags, &result);
            } catch (...) {
                return false;
            }
            if (result.data != rowsStart || result.rows != count || result.cols != width ||
                result.type() != type) {
                return false;
            }
        }
        return true;
    }

private:
    void PutLe32(size_t at, unsigned long v) {
        for (int i = 0; i < 4; ++i) band.get()[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }

    std::FILE* file = nullptr;
    tBlock band;
    size_t prefix = 0;
    size_t rowBytes = 0;
    int rows = 0;
    int bandRows = 0;
    bool bottomUp = true;
};

// ---------------------------------------------------------------------------------------------

class CCodecReader : public CKivImageReader {
public:
    CCodecReader(eKivCodec codec, const char* fileName) : codec(codec), fileName(fileName) {}

    bool ReadHeader() override {
        valid = false;
        bands.reset();
        if (codec == kivCodecBmp) {
            std::unique_ptr<CBitmapBands> b(new CBitmapBands);
            tPictureInfo info;
            if (b->Open(fileName, &info) && Plausible(info)) {
                bands.swap(b);
                width = static_cast<int>(info.width);
                height = static_cast<int>(info.height);
                color = info.color;
                valid = true;
                return true;
            }
        }
        if (!ReadFile(fileName, &bytes)) return false;
        const CByteView view(bytes.data.get(), bytes.size);
        tPictureInfo info;
        bool greyMap = false;
        bool ok = false;
        switch (codec) {
            case kivCodecBmp:
                ok = BmpHeader(view, &info);
                break;
            case kivCodecJpeg:
                ok = JpegHeader(view, &info);
                break;
            case kivCodecSunRaster:
                ok = SunRasterHeader(view, &info, &greyMap);
                break;
            case kivCodecPxm:
                ok = PxmHeader(view, &info);
                break;
            case kivCodecTiff:
                ok = TiffHeader(view, &info);
                break;
        }
        if (!ok || !Plausible(info)) return false;
        if (greyMap) {
            tFileBytes mapped;
            mapped.data = NewBlock(bytes.size + kGreyMapBytes);
            mapped.size = bytes.size + kGreyMapBytes;
            CopyWithGreyMap(bytes.data.get(), bytes.size, mapped.data.get());
            bytes.data.swap(mapped.data);
            bytes.size = mapped.size;
        }
        width = static_cast<int>(info.width);
        height = static_cast<int>(info.height);
        color = info.color;
        valid = true;
        return true;
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        const int channels = asColor ? 3 : 1;
        if (!valid || buffer == nullptr || step < width * channels) return false;
        const int type = asColor ? CV_8UC3 : CV_8UC1;
        const int flags =
            (asColor ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION;
        if (bands) {
            const bool ok = bands->Decode(buffer, step, width, type, flags);
            bands.reset();
            valid = false;
            return ok;
        }
        // The decoder writes into the placeholder when the size and type match.
        cv::Mat result(height, width, type, buffer, static_cast<size_t>(step));
        {
            CQuietCodec quiet;
            try {
                const cv::Mat encoded(1, static_cast<int>(bytes.size), CV_8UC1, bytes.data.get());
                cv::imdecode(encoded, flags, &result);
            } catch (...) {
                return false;
            }
        }
        if (result.empty() || result.rows != height || result.cols != width ||
            result.type() != type) {
            return false;
        }
        if (result.data != buffer) {
            const size_t rowBytes = static_cast<size_t>(width) * channels;
            for (int y = 0; y < height; ++y) {
                std::memcpy(buffer + static_cast<ptrdiff_t>(y) * step, result.ptr(y), rowBytes);
            }
        }
        return true;
    }

private:
    eKivCodec codec;
    std::string fileName;
    tFileBytes bytes;
    std::unique_ptr<CBitmapBands> bands;
    bool valid = false;
};

class CCodecWriter : public CKivImageWriter {
public:
    CCodecWriter(eKivCodec codec, const char* fileName, const std::string& extension)
        : codec(codec), fileName(fileName), extension(extension) {}

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        const int channels = asColor ? 3 : 1;
        if (buffer == nullptr || w < 1 || h < 1 || step < static_cast<long long>(w) * channels) {
            return false;
        }
        // Bitmaps and greymaps take grey rows, pixmaps colour rows; nothing is converted.
        if (codec == kivCodecPxm && asColor != (extension == "ppm")) return false;
        const cv::Mat source(h, w, asColor ? CV_8UC3 : CV_8UC1, const_cast<unsigned char*>(buffer),
                             static_cast<size_t>(step));
        std::vector<unsigned char> encoded;
        {
            CQuietCodec quiet;
            try {
                if (!cv::imencode("." + extension, source, encoded)) return false;
            } catch (...) {
                return false;
            }
        }
        if (codec == kivCodecSunRaster && !asColor) {
            const CByteView view(encoded.data(), encoded.size());
            tPictureInfo info;
            bool greyMap = false;
            if (!SunRasterHeader(view, &info, &greyMap)) return false;
            if (greyMap) {
                std::vector<unsigned char> mapped(encoded.size() + kGreyMapBytes);
                CopyWithGreyMap(encoded.data(), encoded.size(), mapped.data());
                encoded.swap(mapped);
            }
        }
        return WriteFile(fileName, encoded);
    }

private:
    eKivCodec codec;
    std::string fileName;
    std::string extension;
};

}  // namespace

CKivImageReader* kivNewCodecReader(eKivCodec codec, const char* fileName) {
    return new CCodecReader(codec, fileName);
}

CKivImageWriter* kivNewCodecWriter(eKivCodec codec, const char* fileName,
                                   const std::string& extension) {
    return new CCodecWriter(codec, fileName, extension);
}
