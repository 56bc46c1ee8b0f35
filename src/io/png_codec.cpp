// PNG through libpng: read from the file's bytes with the read struct's own error and warning
// functions (nothing printed; an error's text kept for the reason), written through the save
// file. libpng's transforms bring every kind of PNG to 8-bit grey or blue, green, red rows,
// decoded straight into the destination.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/atomic_file.h"
#include "io/io_internal.h"

namespace {

constexpr char kTruncated[] = "the file ends inside the picture's data";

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
        int interlace = 0, compression = 0, filter = 0;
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
    std::vector<png_bytep> rowPointers;
};

struct tPngEncoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~tPngEncoder() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// Fast settings: the sub filter, deflate's fastest level and its run-length strategy.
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

class CPngWriter : public CKivImageWriter {
public:
    using CKivImageWriter::CKivImageWriter;

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        const char* name = fileName.c_str();
        return kivSaveThrough(name, [&](std::FILE* stream) {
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

CKivImageReader* kivNewPngReader(std::shared_ptr<CKivPictureFile> file) {
    return new CPngReader(std::move(file));
}

CKivImageWriter* kivNewPngWriter(const char* fileName, const std::string&) {
    return new CPngWriter(fileName);
}
