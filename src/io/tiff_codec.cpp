// TIFF through libtiff: read from the file's bytes in memory with handlers of the handle's own
// (nothing printed, the first error's text kept for the reason), written through the save file.
// Plain 8-bit grey and RGB strips are read a row at a time straight into the destination;
// 16-bit grey and RGB samples a band of rows at a time, reduced by the library's rule; everything
// else libtiff decodes (1, 2 and 4 bits, palettes, 8-bit tiles and planes, alpha, YCbCr, CMYK)
// passes through its RGBA interface a band of rows at a time.
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/atomic_file.h"
#include "io/io_internal.h"
#include "io/picture_rows.h"
#include "io/tiff_lzw.h"

namespace {

// The handle's client data: the bytes in memory, the file read as libtiff asks, or the stream
// being written; and the first error.
struct tTiffClient {
    const unsigned char* data = nullptr;
    CKivPictureFile* file = nullptr;
    bool unreadable = false;  // the file could not be read (reason recorded)
    toff_t size = 0;
    toff_t at = 0;
    std::FILE* stream = nullptr;
    bool failed = false;
    char message[512] = {0};
};

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    tTiffClient* client = static_cast<tTiffClient*>(user);
    if (!client->failed) {
        client->failed = true;
        char text[400];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(client->message, sizeof client->message, "%s%s%s",
                      module != nullptr ? module : "", module != nullptr ? ": " : "", text);
    }
    return 1;  // handled: nothing reaches libtiff's global handlers
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tsize_t ReadBytes(thandle_t handle, tdata_t buffer, tsize_t count) {
    tTiffClient* c = static_cast<tTiffClient*>(handle);
    if (c->stream != nullptr) {
        return static_cast<tsize_t>(std::fread(buffer, 1, static_cast<size_t>(count), c->stream));
    }
    if (c->file != nullptr) {
        const long long got = c->file->ReadAt(c->at, buffer, static_cast<size_t>(count));
        if (got < 0) {
            c->unreadable = true;
            return -1;
        }
        c->at += static_cast<toff_t>(got);
        return static_cast<tsize_t>(got);
    }
    const toff_t left = c->at < c->size ? c->size - c->at : 0;
    const toff_t n = static_cast<toff_t>(count) < left ? static_cast<toff_t>(count) : left;
    std::memcpy(buffer, c->data + c->at, static_cast<size_t>(n));
    c->at += n;
    return static_cast<tsize_t>(n);
}

tsize_t WriteBytes(thandle_t handle, tdata_t buffer, tsize_t count) {
    tTiffClient* c = static_cast<tTiffClient*>(handle);
    if (c->stream == nullptr) return -1;
    return static_cast<tsize_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), c->stream));
}

toff_t SeekBytes(thandle_t handle, toff_t offset, int whence) {
    tTiffClient* c = static_cast<tTiffClient*>(handle);
    if (c->stream != nullptr) {
        if (fseeko(c->stream, static_cast<off_t>(offset), whence) != 0)
            return static_cast<toff_t>(-1);
        return static_cast<toff_t>(ftello(c->stream));
    }
    toff_t to = offset;
    if (whence == SEEK_CUR) to = c->at + offset;
    if (whence == SEEK_END) to = c->size + offset;
    c->at = to;
    return to;
}

int CloseBytes(thandle_t) { return 0; }

toff_t SizeOfBytes(thandle_t handle) {
    tTiffClient* c = static_cast<tTiffClient*>(handle);
    if (c->stream != nullptr) {
        struct stat st;
        return fstat(fileno(c->stream), &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
    }
    return c->size;
}

// Reading maps the bytes already in memory, so that strips are decoded from them directly.
int MapBytes(thandle_t handle, tdata_t* base, toff_t* size) {
    tTiffClient* c = static_cast<tTiffClient*>(handle);
    if (c->data == nullptr) return 0;
    *base = const_cast<unsigned char*>(c->data);
    *size = c->size;
    return 1;
}

void UnmapBytes(thandle_t, tdata_t, toff_t) {}

TIFF* OpenClient(const char* name, const char* mode, tTiffClient* client) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, client);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, client);
    TIFF* tif = TIFFClientOpenExt(name, mode, client, ReadBytes, WriteBytes, SeekBytes, CloseBytes,
                                  SizeOfBytes, MapBytes, UnmapBytes, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Rows of the RGBA interface per band.
constexpr size_t kBandPixels = size_t{1} << 16;

class CTiffReader : public CKivImageReader {
public:
    using CKivImageReader::CKivImageReader;
    ~CTiffReader() override {
        if (tif != nullptr) TIFFClose(tif);
    }

    bool ReadHeader() override {
        // A load maps the whole file, so that strips decode from its bytes. A header query
        // reads as libtiff asks: the header and its directory alone.
        size_t size = 0;
        const char* mode = "r";
        if (!headerOnly || file->InMemory()) {
            client.data = file->Bytes(&size);
            if (client.data == nullptr) return false;
        } else {
            client.file = file.get();
            size = file->Size();
            mode = "rmD";
        }
        client.size = size;
        tif = OpenClient(Name(), mode, &client);
        if (tif == nullptr) return Failure(kivErrorHeader, "libtiff cannot open it");
        uint32_t w = 0, h = 0;
        uint16_t samples = 1, bits = 1, compression = COMPRESSION_NONE, photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
        char why[1024] = {0};
        if (w > 0 && h > 0 && !TIFFRGBAImageOK(tif, why)) {
            return kivFail(kivErrorNotTaken, Name(), "%s", why);
        }
        const bool isColor = hasPhotometric ? photometric != PHOTOMETRIC_MINISWHITE &&
                                                  photometric != PHOTOMETRIC_MINISBLACK
                                            : samples >= 3;
        // Uncompressed strips hold every sample; no compression TIFF uses packs more than about
        // four thousand bytes into one.
        const unsigned long long rowBytes =
            (static_cast<unsigned long long>(w) * samples * bits + 7) / 8;
        const unsigned long long total = rowBytes * h;
        const unsigned long long least = compression == COMPRESSION_NONE ? total : total / 4096;
        if (!Describe(w, h, isColor, least, size)) return false;
        uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        samplesPerPixel = samples;
        const int used = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        const bool greyOrRgb =
            hasPhotometric &&
            (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB) &&
            samples >= used;
        // Strips of 8-bit grey or RGB samples are read as libtiff stores them (8-bit ones with
        // extra samples take the RGBA interface, which applies their alpha).
        plain = greyOrRgb && bits == 8 && samples == used && !TIFFIsTiled(tif) &&
                orientation == ORIENTATION_TOPLEFT && planar == PLANARCONFIG_CONTIG;
        // 16-bit samples are reduced by the library's one rule, in strips or tiles, one plane
        // or one per sample, a band of rows at a time.
        uint16_t format = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        wide = greyOrRgb && bits == 16 && format == SAMPLEFORMAT_UINT &&
               (orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT) &&
               PlanBands(planar == PLANARCONFIG_SEPARATE && samples > 1, used,
                         orientation == ORIENTATION_BOTLEFT);
        return true;
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        if (tif == nullptr || width == 0) return false;
        if (plain) return ReadRows(buffer, step, asColor);
        return wide ? ReadWide(buffer, step, asColor) : ReadBands(buffer, step, asColor);
    }

private:
    // The band layout of 16-bit samples; false when a band would be larger than the library
    // holds for one (then the RGBA interface reads the picture).
    bool PlanBands(bool separatePlanes, int used, bool bottomUpRows) {
        separate = separatePlanes;
        planes = separate ? used : 1;
        perPixel = separate ? 1 : samplesPerPixel;
        bottomUp = bottomUpRows;
        tiled = TIFFIsTiled(tif) != 0;
        uint32_t rowsPerBand = 0;
        bandWidth = static_cast<size_t>(width);
        if (tiled) {
            uint32_t tw = 0, th = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
            if (tw == 0 || th == 0) return false;
            tileWidth = tw;
            bandWidth = (static_cast<size_t>(width) + tw - 1) / tw * tw;
            rowsPerBand = th;
        } else {
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerBand);
        }
        bandRows = static_cast<int>(
            std::min<uint32_t>(std::max<uint32_t>(rowsPerBand, 1), static_cast<uint32_t>(height)));
        constexpr unsigned long long kMostBandBytes = 1ULL << 28;
        const unsigned long long bytes = 2ULL * bandWidth * perPixel * bandRows * planes;
        return bytes <= kMostBandBytes && (!tiled || tileWidth <= bandWidth);
    }

    bool ReadWide(unsigned char* buffer, int step, bool asColor) {
        CKivPictureRows rows(buffer, step, width, color, asColor);
        const int used = color ? 3 : 1;
        const size_t rowSamples = bandWidth * perPixel;
        std::vector<std::vector<uint16_t>> band(static_cast<size_t>(planes),
                                                std::vector<uint16_t>(rowSamples * bandRows));
        std::vector<uint16_t> tile(tiled ? tileWidth * perPixel * bandRows : 0);
        const tmsize_t stripRowBytes = static_cast<tmsize_t>(2 * perPixel) * width;
        for (int top = 0; top < height; top += bandRows) {
            const int count = std::min(bandRows, height - top);
            for (int p = 0; p < planes; ++p) {
                std::vector<uint16_t>& plane = band[static_cast<size_t>(p)];
                const uint16_t sample = static_cast<uint16_t>(p);
                if (!tiled) {
                    const tmsize_t got = TIFFReadEncodedStrip(
                        tif, TIFFComputeStrip(tif, static_cast<uint32_t>(top), sample),
                        plane.data(), static_cast<tmsize_t>(2 * plane.size()));
                    if (got < stripRowBytes * count || client.failed) {
                        return Failure(kivErrorData, "libtiff cannot decode a strip");
                    }
                    continue;
                }
                for (size_t left = 0; left < static_cast<size_t>(width); left += tileWidth) {
                    const uint32_t index = TIFFComputeTile(tif, static_cast<uint32_t>(left),
                                                           static_cast<uint32_t>(top), 0, sample);
                    if (TIFFReadEncodedTile(tif, index, tile.data(),
                                            static_cast<tmsize_t>(2 * tile.size())) < 0 ||
                        client.failed) {
                        return Failure(kivErrorData, "libtiff cannot decode a tile");
                    }
                    for (int r = 0; r < bandRows; ++r) {
                        std::memcpy(&plane[r * rowSamples + left * perPixel],
                                    &tile[r * tileWidth * perPixel], 2 * tileWidth * perPixel);
                    }
                }
            }
            for (int r = 0; r < count; ++r) {
                const int y = bottomUp ? height - 1 - (top + r) : top + r;
                unsigned char* out = rows.Row(y);
                for (int x = 0; x < width; ++x) {
                    for (int c = 0; c < used; ++c) {
                        const size_t at = r * rowSamples + x * perPixel + (separate ? 0 : c);
                        const unsigned v = band[separate ? static_cast<size_t>(c) : 0][at];
                        // Blue, green, red from red, green, blue.
                        out[used * x + (used == 3 ? 2 - c : 0)] =
                            static_cast<unsigned char>((v * 255 + 32767) / 65535);
                    }
                }
                rows.Put(y);
            }
        }
        return true;
    }

    bool ReadRows(unsigned char* buffer, int step, bool asColor) {
        CKivPictureRows rows(buffer, step, width, color, asColor);
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rows.Row(y);
            if (TIFFReadScanline(tif, row, static_cast<uint32_t>(y), 0) < 0 || client.failed) {
                return Failure(kivErrorData, "libtiff cannot decode a row");
            }
            if (color) {
                kivSwapRedBlue(row, row, width);
            }
            rows.Put(y);
        }
        return true;
    }

    bool ReadBands(unsigned char* buffer, int step, bool asColor) {
        char why[1024] = {0};
        TIFFRGBAImage image;
        if (!TIFFRGBAImageBegin(&image, tif, 1, why)) {
            return kivFail(kivErrorNotTaken, Name(), "%s", why);
        }
        image.req_orientation = ORIENTATION_TOPLEFT;
        const int bandRows = static_cast<int>(std::max<size_t>(
            1, std::min<size_t>(height, kBandPixels / static_cast<size_t>(width))));
        std::vector<uint32_t> band(static_cast<size_t>(bandRows) * width);
        CKivPictureRows rows(buffer, step, width, true, asColor);
        bool ok = true;
        for (int top = 0; ok && top < height; top += bandRows) {
            const int count = std::min(bandRows, height - top);
            image.row_offset = top;
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, band.data(), static_cast<uint32_t>(width),
                                  static_cast<uint32_t>(count)) ||
                client.failed) {
                ok = false;
                break;
            }
            for (int r = 0; r < count; ++r) {
                const uint32_t* in = band.data() + static_cast<size_t>(r) * width;
                unsigned char* out = rows.Row(top + r);
                for (int x = 0; x < width; ++x) {
                    out[3 * x] = static_cast<unsigned char>(TIFFGetB(in[x]));
                    out[3 * x + 1] = static_cast<unsigned char>(TIFFGetG(in[x]));
                    out[3 * x + 2] = static_cast<unsigned char>(TIFFGetR(in[x]));
                }
                rows.Put(top + r);
            }
        }
        TIFFRGBAImageEnd(&image);
        return ok || Failure(kivErrorData, "libtiff cannot decode the picture");
    }

    bool Failure(eKivError code, const char* otherwise) {
        if (client.unreadable) return false;
        return kivFail(code, Name(), "%s", client.failed ? client.message : otherwise);
    }

    tTiffClient client;
    TIFF* tif = nullptr;
    bool plain = false;
    int samplesPerPixel = 1;
    // The band layout of 16-bit samples.
    bool wide = false;
    bool separate = false;
    bool tiled = false;
    bool bottomUp = false;
    int planes = 1;
    size_t perPixel = 1;
    size_t bandWidth = 0;
    size_t tileWidth = 0;
    int bandRows = 1;
};

// Rows of a strip the writer aims at: about 256 KB.
constexpr size_t kStripBytes = size_t{1} << 18;

// A row's samples as horizontal differencing stores them: each sample less the one a pixel
// before it, modulo 256; the first pixel as it is.
void Differences(const unsigned char* __restrict in, unsigned char* __restrict out, size_t count,
                 int channels) {
    const size_t first = static_cast<size_t>(channels) < count ? channels : count;
    for (size_t i = 0; i < first; ++i) out[i] = in[i];
    for (size_t i = first; i < count; ++i) {
        out[i] = static_cast<unsigned char>(in[i] - in[i - channels]);
    }
}

// LZW with horizontal differencing, in strips of about 256 KB, coded by the library's own LZW
// coder and handed to libtiff as they are stored.
bool Encode(std::FILE* stream, const char* name, const unsigned char* buffer, int step, int width,
            int height, bool color) {
    tTiffClient client;
    client.stream = stream;
    TIFF* tif = OpenClient(name, "w", &client);
    if (tif == nullptr) return kivFail(kivErrorWrite, name, "%s", client.message);
    const int channels = color ? 3 : 1;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    const int stripRows = static_cast<int>(
        std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(height), kStripBytes / rowBytes)));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, color ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(stripRows));
    bool ok = true;
    try {
        // One strip of differences of rows in file order (red, green, blue), and its code.
        std::vector<unsigned char> strip(rowBytes * static_cast<size_t>(stripRows));
        std::vector<unsigned char> rgb(color ? rowBytes : 0);
        std::vector<unsigned char> coded;
        for (int top = 0; ok && top < height; top += stripRows) {
            const int count = std::min(stripRows, height - top);
            for (int r = 0; r < count; ++r) {
                const unsigned char* in = buffer + static_cast<ptrdiff_t>(top + r) * step;
                if (color) {
                    kivSwapRedBlue(in, rgb.data(), width);
                    in = rgb.data();
                }
                Differences(in, strip.data() + static_cast<size_t>(r) * rowBytes, rowBytes,
                            channels);
            }
            kivLzwEncode(strip.data(), rowBytes * static_cast<size_t>(count), &coded);
            const tmsize_t bytes = static_cast<tmsize_t>(coded.size());
            ok = TIFFWriteRawStrip(tif, static_cast<uint32_t>(top / stripRows), coded.data(),
                                   bytes) == bytes;
        }
    } catch (...) {
        TIFFClose(tif);
        throw;
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    ok = ok && !client.failed;
    if (!ok && std::ferror(stream) == 0) {
        return kivFail(kivErrorWrite, name, "%s",
                       client.failed ? client.message : "libtiff failed");
    }
    return ok;
}

class CTiffWriter : public CKivImageWriter {
public:
    using CKivImageWriter::CKivImageWriter;

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        const char* name = fileName.c_str();
        return kivSaveThrough(name, [&](std::FILE* stream) {
            return Encode(stream, name, buffer, step, w, h, asColor);
        });
    }
};

}  // namespace

CKivImageReader* kivNewTiffReader(std::shared_ptr<CKivPictureFile> file) {
    return new CTiffReader(std::move(file));
}

CKivImageWriter* kivNewTiffWriter(const char* fileName, const std::string&) {
    return new CTiffWriter(fileName);
}
