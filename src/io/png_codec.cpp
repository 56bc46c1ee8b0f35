// PNG through libpng: read from the file's bytes with the read struct's own error and warning
// functions (nothing printed; an error's text kept for the reason). libpng's transforms bring
// every kind of PNG to 8-bit grey or blue, green, red rows, decoded straight into the
// destination.
//
// The common kinds (8 bits, not interlaced, no palette smaller than its indices) take a direct
// path after libpng has read the header: the chunks after it are walked here, their check sums
// verified, the image data inflated at once with libdeflate and the rows unfiltered into the
// destination. Anything that path does not expect of a plain, sound file (another chunk, a
// wrong check sum, a stream that ends early or late, bytes after the end) makes it step aside
// without a word, and libpng reads the same bytes and decides.
//
// Saves are written here: the rows filtered with the Paeth predictor and packed at once by
// libdeflate's fastest level into a plain PNG. Pictures wider or taller than libpng takes go to
// libpng's writer, which refuses them.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/core_internal.h"
#include "io/atomic_file.h"
#include "io/io_internal.h"
#include "io/picture_rows.h"
#include "io/png_rows.h"

namespace {

std::atomic<bool> gDirectEnabled{true};
thread_local unsigned long gDirectLoads = 0;

constexpr png_uint_32 kChunkIdat = 0x49444154;
constexpr png_uint_32 kChunkIend = 0x49454E44;

inline png_uint_32 BigEndian32(const unsigned char* p) {
    return (static_cast<png_uint_32>(p[0]) << 24) | (static_cast<png_uint_32>(p[1]) << 16) |
           (static_cast<png_uint_32>(p[2]) << 8) | p[3];
}

struct tFreeBlock {
    void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<unsigned char, tFreeBlock> tBlock;

struct tFreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

constexpr char kTruncated[] = "the file ends inside the picture's data";

// The one-call paths hold the picture's filtered rows and their packed form whole, beside the
// image; pictures whose rows pass this size go through libpng a row at a time instead, so that
// a save or load never needs more than about twice this beside the image.
constexpr size_t kMostOneCallRows = size_t{64} << 20;

// Deflate packs at most about 1032 bytes into one.
constexpr unsigned long long kBestRatio = 1032;

// The bytes read: the file's leading bytes first, which hold the header, then the whole file
// once the decoder asks for more (so that a header query reads only the head).
struct tPngState {
    CKivPictureFile* file = nullptr;
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    bool whole = true;
    bool unreadable = false;  // the rest of the file could not be read (reason recorded)
    std::FILE* stream = nullptr;
    bool ended = false;
    char message[256] = {0};
};

void OnError(png_structp png, png_const_charp message) {
    tPngState* state = static_cast<tPngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromBytes(png_structp png, png_bytep out, png_size_t count) {
    tPngState* state = static_cast<tPngState*>(png_get_io_ptr(png));
    if (count > state->size - state->at && !state->whole) {
        state->whole = true;
        size_t total = 0;
        const unsigned char* all = state->file->Bytes(&total);
        if (all == nullptr) {
            state->unreadable = true;
            png_error(png, "unreadable");
        }
        state->data = all;
        state->size = total;
    }
    if (count > state->size - state->at) {
        state->ended = true;
        png_error(png, kTruncated);
    }
    std::memcpy(out, state->data + state->at, count);
    state->at += count;
}

void WriteToStream(png_structp png, png_bytep bytes, png_size_t count) {
    tPngState* state = static_cast<tPngState*>(png_get_io_ptr(png));
    if (std::fwrite(bytes, 1, count, state->stream) != count) png_error(png, "write failed");
}

void FlushStream(png_structp png) {
    tPngState* state = static_cast<tPngState*>(png_get_io_ptr(png));
    std::fflush(state->stream);
}

class CPngReader : public CKivImageReader {
public:
    using CKivImageReader::CKivImageReader;
    ~CPngReader() override {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }

    bool ReadHeader() override {
        state.file = file.get();
        state.data = file->Head();
        state.size = file->HeadSize();
        state.whole = state.size >= file->Size();
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
        if (png == nullptr) return kivFailMemory(Name());
        info = png_create_info_struct(png);
        if (info == nullptr) return kivFailMemory(Name());
        if (setjmp(png_jmpbuf(png)) != 0) return Failure(kivErrorHeader);
        png_set_read_fn(png, &state, ReadFromBytes);
        png_read_info(png, info);
        png_uint_32 w = 0, h = 0;
        int compression = 0, filter = 0;
        png_get_IHDR(png, info, &w, &h, &bits, &type, &interlace, &compression, &filter);
        // A palette of greys gives a grey picture.
        bool isColor = (type & PNG_COLOR_MASK_COLOR) != 0;
        if (type == PNG_COLOR_TYPE_PALETTE) {
            png_colorp palette = nullptr;
            int entries = 0;
            isColor = false;
            if (png_get_PLTE(png, info, &palette, &entries) != 0) {
                for (int i = 0; i < entries; ++i) {
                    if (palette[i].red != palette[i].green || palette[i].red != palette[i].blue) {
                        isColor = true;
                    }
                }
            }
        }
        const unsigned long long rowBytes =
            (static_cast<unsigned long long>(w) * png_get_channels(png, info) * bits + 7) / 8;
        const unsigned long long raw = (rowBytes + 1) * h;
        const unsigned long long left = file->Size() > state.at ? file->Size() - state.at : 0;
        return Describe(w, h, isColor, (raw + kBestRatio - 1) / kBestRatio, left);
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        if (png == nullptr || width == 0) return false;
        if (bits == 8 && interlace == PNG_INTERLACE_NONE &&
            gDirectEnabled.load(std::memory_order_relaxed)) {
            switch (ReadDirect(buffer, step, asColor)) {
                case kDirectDone:
                    ++gDirectLoads;
                    return true;
                case kDirectFailed:
                    return false;
                case kDirectDeclined:
                    break;
            }
        }
        if (setjmp(png_jmpbuf(png)) != 0) return Failure(kivErrorData);
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (bits == 16) png_set_scale_16(png);
        png_set_strip_alpha(png);
        const bool rgb = (type & PNG_COLOR_MASK_COLOR) != 0;
        if (asColor && !rgb) png_set_gray_to_rgb(png);
        if (!asColor && rgb) png_set_rgb_to_gray_fixed(png, 1, 29900, 58700);
        if (asColor) png_set_bgr(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * (asColor ? 3 : 1)) {
            return kivFail(kivErrorData, Name(), "the decoder gives rows of another size");
        }
        rowPointers.resize(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) rowPointers[y] = buffer + static_cast<ptrdiff_t>(y) * step;
        png_read_image(png, rowPointers.data());
        // The chunks after the pixels are read too: an error in them fails the load.
        png_read_end(png, nullptr);
        return true;
    }

private:
    enum eDirect { kDirectDone, kDirectDeclined, kDirectFailed };

    // Makes the bytes up to end available as libpng's reads would (the whole file once the
    // head is passed); false when the file has fewer, or cannot be read (libpng then meets the
    // same failure when it gets there).
    bool Reach(size_t end) {
        if (end <= state.size) return true;
        if (state.whole) return false;
        size_t total = 0;
        const unsigned char* all = file->Bytes(&total);
        if (all == nullptr) return false;
        state.whole = true;
        state.data = all;
        state.size = total;
        return end <= total;
    }

    // The direct path: done (every row written), declined (nothing recorded, libpng reads on
    // from where the header left it) or failed for want of memory (reason recorded).
    eDirect ReadDirect(unsigned char* buffer, int step, bool asColor) {
        eKivPngLayout layout;
        int channels;
        switch (type) {
            case PNG_COLOR_TYPE_GRAY:
                layout = kivPngGrey;
                channels = 1;
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                layout = kivPngGreyAlpha;
                channels = 2;
                break;
            case PNG_COLOR_TYPE_RGB:
                layout = kivPngRgb;
                channels = 3;
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                layout = kivPngRgba;
                channels = 4;
                break;
            case PNG_COLOR_TYPE_PALETTE:
                layout = kivPngIndexed;
                channels = 1;
                break;
            default:
                return kDirectDeclined;
        }
        // libpng's colour-to-grey conversion follows the file's gamma and colour space when it
        // has one; only the plain weights are done here.
        const bool toGrey = !asColor && (type & PNG_COLOR_MASK_COLOR) != 0;
        if (toGrey &&
            png_get_valid(png, info,
                          PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP | PNG_INFO_cHRM) != 0) {
            return kDirectDeclined;
        }
        const size_t rowBytes = static_cast<size_t>(width) * channels;
        const size_t raw = (rowBytes + 1) * static_cast<size_t>(height);
        if (raw > kMostOneCallRows) return kDirectDeclined;

        // The header ends with the first image data chunk's length and type, the last bytes
        // libpng read; from there on image data chunks, then an empty end chunk closing the file.
        std::vector<size_t> pieces;  // offset and length of each chunk's data
        size_t packedSize = 0;
        size_t chunk = state.at;
        if (chunk < 16 || chunk > state.size || BigEndian32(state.data + chunk - 4) != kChunkIdat) {
            return kDirectDeclined;
        }
        chunk -= 8;
        png_uint_32 length = 0;
        const size_t chunkLimit = std::max<size_t>(raw, png_get_chunk_malloc_max(png));
        for (;;) {
            if (!Reach(chunk + 8)) return kDirectDeclined;
            length = BigEndian32(state.data + chunk);
            const png_uint_32 name = BigEndian32(state.data + chunk + 4);
            if (length > PNG_UINT_31_MAX) return kDirectDeclined;
            if (name == kChunkIend) break;
            // Image data chunks up to the larger of libpng's limit of other chunks and the
            // unpacked size; larger ones are left to libpng.
            if (name != kChunkIdat || length > chunkLimit) return kDirectDeclined;
            if (!Reach(chunk + 12 + length)) return kDirectDeclined;
            const unsigned char* p = state.data + chunk;
            if (libdeflate_crc32(0, p + 4, length + 4) != BigEndian32(p + 8 + length)) {
                return kDirectDeclined;
            }
            pieces.push_back(chunk + 8);
            pieces.push_back(length);
            packedSize += length;
            chunk += 12 + length;
        }
        if (length != 0 || !Reach(chunk + 12)) return kDirectDeclined;
        if (libdeflate_crc32(0, state.data + chunk + 4, 4) != BigEndian32(state.data + chunk + 8)) {
            return kDirectDeclined;
        }
        if (!state.whole || state.size != chunk + 12) return kDirectDeclined;
        // Too few bytes to unpack to the rows even at deflate's best ratio.
        if (raw / kBestRatio > packedSize + 16) return kDirectDeclined;

        tBlock packedCopy, rows, zeros;
        std::unique_ptr<libdeflate_decompressor, tFreeDecompressor> inflater;
        const unsigned char* packed = nullptr;
        try {
            if (pieces.size() == 2) {
                packed = state.data + pieces[0];
            } else {
                packedCopy.reset(static_cast<unsigned char*>(kivMalloc(packedSize)));
                unsigned char* to = packedCopy.get();
                for (size_t i = 0; i < pieces.size(); i += 2) {
                    std::memcpy(to, state.data + pieces[i], pieces[i + 1]);
                    to += pieces[i + 1];
                }
                packed = packedCopy.get();
            }
            // A stream over a window smaller than zlib's largest is taken only when the rows
            // fit in that window, so that no distance can reach past it.
            if (packedSize < 2 || (packed[0] & 0x0F) != 8 || (packed[0] >> 4) > 7 ||
                ((packed[0] >> 4) < 7 && raw > (size_t{256} << (packed[0] >> 4)))) {
                return kDirectDeclined;
            }
            rows.reset(static_cast<unsigned char*>(kivMalloc(raw)));
            zeros.reset(static_cast<unsigned char*>(kivCalloc(rowBytes)));
            inflater.reset(libdeflate_alloc_decompressor());
            if (!inflater) throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
            kivFailMemory(Name());
            return kDirectFailed;
        }
        size_t used = 0, unpacked = 0;
        if (libdeflate_zlib_decompress_ex(inflater.get(), packed, packedSize, rows.get(), raw,
                                          &used, &unpacked) != LIBDEFLATE_SUCCESS ||
            used != packedSize || unpacked != raw) {
            return kDirectDeclined;
        }
        for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
            if (rows.get()[y * (rowBytes + 1)] > kivPngFilterPaeth) return kDirectDeclined;
        }

        // Palette entries as delivered: blue, green, red, or their greys.
        unsigned char table[256 * 3] = {0};
        int entries = 256;
        if (layout == kivPngIndexed) {
            png_colorp palette = nullptr;
            if (png_get_PLTE(png, info, &palette, &entries) == 0 || entries < 1) {
                return kDirectDeclined;
            }
            for (int i = 0; i < entries && i < 256; ++i) {
                const png_color& e = palette[i];
                if (asColor) {
                    table[3 * i] = e.blue;
                    table[3 * i + 1] = e.green;
                    table[3 * i + 2] = e.red;
                } else {
                    table[i] = kivPngGreyOfRgb(e.red, e.green, e.blue);
                }
            }
        }

        const unsigned char* above = zeros.get();
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rows.get() + static_cast<size_t>(y) * (rowBytes + 1);
            kivPngUnfilter(row[0], row + 1, above, rowBytes, channels);
            if (layout == kivPngIndexed && entries < 256) {
                unsigned char top = 0;
                for (size_t x = 0; x < rowBytes; ++x) top = row[1 + x] > top ? row[1 + x] : top;
                if (top >= entries) return kDirectDeclined;
            }
            kivPngDeliverRow(layout, row + 1, buffer + static_cast<ptrdiff_t>(y) * step, width,
                             asColor, table);
            above = row + 1;
        }
        return kDirectDone;
    }

    bool Failure(eKivError code) {
        if (state.unreadable) return false;
        if (state.ended) return kivFail(kivErrorTruncated, Name(), kTruncated);
        return kivFail(code, Name(), "%s", state.message);
    }

    tPngState state;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int bits = 8;
    int type = 0;
    int interlace = PNG_INTERLACE_NONE;
    std::vector<png_bytep> rowPointers;
};

struct tPngEncoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~tPngEncoder() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// libpng's writer, for the pictures it refuses: the sub filter, deflate's fastest level and its
// run-length strategy.
bool Encode(tPngEncoder* e, tPngState* state, const unsigned char* buffer, int step, int width,
            int height, bool color) {
    e->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning);
    if (e->png == nullptr) return false;
    e->info = png_create_info_struct(e->png);
    if (e->info == nullptr) return false;
    if (setjmp(png_jmpbuf(e->png)) != 0) return false;
    png_set_write_fn(e->png, state, WriteToStream, FlushStream);
    png_set_IHDR(e->png, e->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, color ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(e->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(e->png, 1);
    png_set_compression_strategy(e->png, 3);  // Z_RLE
    png_write_info(e->png, e->info);
    if (color) png_set_bgr(e->png);
    for (int y = 0; y < height; ++y) {
        png_write_row(e->png, buffer + static_cast<ptrdiff_t>(y) * step);
    }
    png_write_end(e->png, e->info);
    return true;
}

// Sides libpng writes and reads (its default limits); larger pictures go to libpng, which
// refuses them.
constexpr int kLibpngMaxSide = 1000000;

// Image data chunks of at most this many bytes.
constexpr size_t kDataChunk = size_t{1} << 20;

struct tFreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

bool WriteChunk(std::FILE* stream, const char* type, const unsigned char* data, size_t size) {
    unsigned char head[8] = {
        static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
        static_cast<unsigned char>(size >> 8),  static_cast<unsigned char>(size),
        static_cast<unsigned char>(type[0]),    static_cast<unsigned char>(type[1]),
        static_cast<unsigned char>(type[2]),    static_cast<unsigned char>(type[3])};
    uint32_t sum = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) sum = libdeflate_crc32(sum, data, size);
    const unsigned char tail[4] = {
        static_cast<unsigned char>(sum >> 24), static_cast<unsigned char>(sum >> 16),
        static_cast<unsigned char>(sum >> 8), static_cast<unsigned char>(sum)};
    return std::fwrite(head, 1, 8, stream) == 8 &&
           (size == 0 || std::fwrite(data, 1, size, stream) == size) &&
           std::fwrite(tail, 1, 4, stream) == 4;
}

// The picture filtered with the Paeth predictor on every row but the first (the left
// neighbour there), packed at once by libdeflate's fastest level, and written as a plain PNG:
// the header, image data chunks and the end. False when a write fails, or for want of memory
// (reason recorded).
bool EncodeDirect(std::FILE* stream, const char* name, const unsigned char* buffer, int step,
                  int width, int height, bool color) {
    const int channels = color ? 3 : 1;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    const size_t raw = (rowBytes + 1) * static_cast<size_t>(height);
    tBlock filtered, packed, order;
    std::unique_ptr<libdeflate_compressor, tFreeCompressor> packer;
    size_t bound = 0;
    try {
        filtered.reset(static_cast<unsigned char*>(kivMalloc(raw)));
        // Colour rows are turned to red, green, blue first, two at a time: this one and the
        // one above.
        if (color) order.reset(static_cast<unsigned char*>(kivMalloc(2 * rowBytes)));
        packer.reset(libdeflate_alloc_compressor(1));
        if (!packer) throw std::bad_alloc();
        bound = libdeflate_zlib_compress_bound(packer.get(), raw);
        packed.reset(static_cast<unsigned char*>(kivMalloc(bound)));
    } catch (const std::bad_alloc&) {
        return kivFailMemory(name);
    }
    const unsigned char* above = nullptr;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = buffer + static_cast<ptrdiff_t>(y) * step;
        if (color) {
            unsigned char* swapped = order.get() + (y % 2) * rowBytes;
            kivSwapRedBlue(row, swapped, width);
            row = swapped;
        }
        unsigned char* out = filtered.get() + static_cast<size_t>(y) * (rowBytes + 1);
        out[0] = above == nullptr ? kivPngFilterSub : kivPngFilterPaeth;
        kivPngPaethFilter(row, above, out + 1, rowBytes, channels);
        above = row;
    }
    const size_t size =
        libdeflate_zlib_compress(packer.get(), filtered.get(), raw, packed.get(), bound);
    if (size == 0) return kivFail(kivErrorWrite, name, "the image data could not be packed");
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char header[13] = {
        static_cast<unsigned char>(width >> 24),
        static_cast<unsigned char>(width >> 16),
        static_cast<unsigned char>(width >> 8),
        static_cast<unsigned char>(width),
        static_cast<unsigned char>(height >> 24),
        static_cast<unsigned char>(height >> 16),
        static_cast<unsigned char>(height >> 8),
        static_cast<unsigned char>(height),
        8,
        static_cast<unsigned char>(color ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY),
        0,
        0,
        0};
    if (std::fwrite(kSignature, 1, 8, stream) != 8) return false;
    if (!WriteChunk(stream, "IHDR", header, sizeof header)) return false;
    for (size_t at = 0; at < size; at += kDataChunk) {
        const size_t n = size - at < kDataChunk ? size - at : kDataChunk;
        if (!WriteChunk(stream, "IDAT", packed.get() + at, n)) return false;
    }
    return WriteChunk(stream, "IEND", nullptr, 0);
}

class CPngWriter : public CKivImageWriter {
public:
    using CKivImageWriter::CKivImageWriter;

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        const char* name = fileName.c_str();
        return kivSaveThrough(name, [&](std::FILE* stream) {
            const size_t raw = (static_cast<size_t>(w) * (asColor ? 3 : 1) + 1) * h;
            if (w <= kLibpngMaxSide && h <= kLibpngMaxSide && raw <= kMostOneCallRows) {
                return EncodeDirect(stream, name, buffer, step, w, h, asColor);
            }
            tPngState state;
            state.stream = stream;
            tPngEncoder encoder;
            if (Encode(&encoder, &state, buffer, step, w, h, asColor)) return true;
            if (std::ferror(stream) == 0) {
                kivFail(kivErrorWrite, name, "%s",
                        state.message[0] != '\0' ? state.message : "libpng failed");
            }
            return false;
        });
    }
};

}  // namespace

void kivPngSetDirect(bool enabled) { gDirectEnabled.store(enabled, std::memory_order_relaxed); }

unsigned long kivPngDirectLoads() { return gDirectLoads; }

CKivImageReader* kivNewPngReader(std::shared_ptr<CKivPictureFile> file) {
    return new CPngReader(std::move(file));
}

CKivImageWriter* kivNewPngWriter(const char* fileName, const std::string&) {
    return new CPngWriter(fileName);
}
