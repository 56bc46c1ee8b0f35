// Readers and writers over OpenCV's image codecs. KivLib opens, reads and writes the files;
// the codecs decode from and encode to memory. The header step is parsed beforehand (see
// picture_headers.cpp), so that sizes are validated before the codec sees the data.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <streambuf>

#include "core/core_internal.h"
#include "io/atomic_file.h"
#include "io/io_internal.h"
#include "io/own_decoders.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Silence. OpenCV reports decoder failures on std::cerr and through its logger, and the JPEG
// library beneath it prints warnings with fprintf(stderr); none of them offers a hook per call.
// While any thread is inside a codec call, all three go to sinks. The sections are counted
// under a lock: the first to enter redirects, the last to leave restores, so that concurrent
// loads never restore each other's state. The sinks live as long as the process, so a stream
// pointer read by another thread at any moment stays valid.

class CNullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

ssize_t DiscardWrite(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

struct tQuietState {
    std::mutex lock;
    int sections = 0;
    CNullBuffer* sink = nullptr;
    std::FILE* nullFile = nullptr;
    std::streambuf* oldCerr = nullptr;
    std::streambuf* oldClog = nullptr;
    std::FILE* oldStderr = nullptr;
    cv::utils::logging::LogLevel level = cv::utils::logging::LOG_LEVEL_SILENT;
};

tQuietState& QuietState() {
    // Never destroyed: a codec call during static destruction still finds it.
    static tQuietState* state = new tQuietState;
    return *state;
}

class CQuietCodec {
public:
    CQuietCodec() {
        tQuietState& s = QuietState();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.sections++ > 0) return;
        if (s.sink == nullptr) {
            s.sink = new CNullBuffer;
            cookie_io_functions_t functions = {nullptr, DiscardWrite, nullptr, nullptr};
            s.nullFile = fopencookie(nullptr, "w", functions);
        }
        s.level = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        s.oldCerr = std::cerr.rdbuf(s.sink);
        s.oldClog = std::clog.rdbuf(s.sink);
        s.oldStderr = stderr;
        if (s.nullFile != nullptr) stderr = s.nullFile;
    }
    ~CQuietCodec() {
        tQuietState& s = QuietState();
        std::lock_guard<std::mutex> hold(s.lock);
        if (--s.sections > 0) return;
        stderr = s.oldStderr;
        std::clog.rdbuf(s.oldClog);
        std::cerr.rdbuf(s.oldCerr);
        cv::utils::logging::setLogLevel(s.level);
    }
    CQuietCodec(const CQuietCodec&) = delete;
    CQuietCodec& operator=(const CQuietCodec&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Decoding into a destination that only a successful decode can fill. imdecode is given an
// empty matrix whose allocator hands out the destination rows when the decoder asks for a
// picture of exactly their size and type: a decoder that fails in its header step leaves the
// matrix empty, and one that fails in its data step releases it, so a non-empty result with
// the destination's rows proves that the decoder delivered every row.

class CDestinationAllocator : public cv::MatAllocator {
public:
    CDestinationAllocator(unsigned char* rows, size_t step, int width, int height, int type)
        : rows(rows), step(step), width(width), height(height), type(type) {}

    cv::UMatData* allocate(int dims, const int* sizes, int kind, void* data0, size_t* steps,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        if (handed || data0 != nullptr || dims != 2 || sizes[0] != height || sizes[1] != width ||
            kind != type) {
            return cv::Mat::getDefaultAllocator()->allocate(dims, sizes, kind, data0, steps, flags,
                                                            usage);
        }
        handed = true;
        steps[0] = step;
        steps[1] = CV_ELEM_SIZE(kind);
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = rows;
        u->size = step * static_cast<size_t>(height);
        u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }
    void deallocate(cv::UMatData* u) const override { delete u; }

private:
    unsigned char* rows;
    size_t step;
    int width;
    int height;
    int type;
    mutable bool handed = false;
};

// Decodes the encoded bytes into height rows of width pixels of the given type at buffer.
bool DecodeInto(const unsigned char* data, size_t size, int flags, unsigned char* buffer, int step,
                int width, int height, int type) {
    if (size > 0x7FFFFFFF) return false;
    CDestinationAllocator allocator(buffer, static_cast<size_t>(step), width, height, type);
    cv::Mat result;
    result.allocator = &allocator;
    {
        CQuietCodec quiet;
        try {
            const cv::Mat encoded(1, static_cast<int>(size), CV_8UC1,
                                  const_cast<unsigned char*>(data));
            cv::imdecode(encoded, flags, &result);
        } catch (...) {
            return false;
        }
    }
    if (result.empty() || result.dims != 2 || result.rows != height || result.cols != width ||
        result.type() != type) {
        return false;
    }
    if (result.data != buffer) {
        // Decoded, but into a matrix of the codec's own.
        const size_t rowBytes = static_cast<size_t>(width) * CV_ELEM_SIZE(type);
        for (int y = 0; y < height; ++y) {
            std::memcpy(buffer + static_cast<ptrdiff_t>(y) * step, result.ptr(y), rowBytes);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Uncompressed bitmaps in bands. Their rows have a fixed size, so a band of rows with the file's
// own headers in front of it is a complete bitmap: the file is read and decoded one band at a
// time into the destination rows, and the bytes of a band are still in the cache when the
// codec reads them. Everything else is decoded whole.

// Bytes of pixel rows per band.
constexpr size_t kBandBytes = size_t{1} << 18;

struct tFreeBlock {
    void operator()(unsigned char* p) const { std::free(p); }
};
typedef std::unique_ptr<unsigned char, tFreeBlock> tBlock;

class CBitmapBands {
public:
    // True when the file's head describes a complete uncompressed bitmap whose headers and
    // colour table lie in the head; then info describes the picture.
    bool Open(CKivPictureFile* source, tPictureInfo* info) {
        const CByteView head(source->Head(), source->HeadSize());
        if (!kivPlainBitmapLayout(head, source->Size(), &layout)) return false;
        if (layout.offset > source->HeadSize()) return false;
        if (!kivBmpHeaderOf(CByteView(source->Head(), layout.offset), source->Size(), info)) {
            return false;
        }
        file = source;
        return true;
    }

    bool Decode(unsigned char* buffer, int step, int width, int type, int flags) {
        const int rows = layout.rows;
        const size_t prefix = layout.offset;
        const int bandRows = static_cast<int>(std::min<size_t>(
            static_cast<size_t>(rows), std::max<size_t>(1, kBandBytes / layout.rowBytes)));
        tBlock band(static_cast<unsigned char*>(
            kivMalloc(prefix + static_cast<size_t>(bandRows) * layout.rowBytes)));
        std::memcpy(band.get(), file->Head(), prefix);
        std::FILE* stream = file->Stream();
        if (std::fseek(stream, static_cast<long>(prefix), SEEK_SET) != 0) return false;
        for (int done = 0; done < rows; done += bandRows) {
            const int count = std::min(bandRows, rows - done);
            const size_t pixels = static_cast<size_t>(count) * layout.rowBytes;
            if (std::fread(band.get() + prefix, 1, pixels, stream) != pixels) return false;
            const size_t total = prefix + pixels;
            PutLe32(band.get(), 2, total);
            PutLe32(band.get(), 22, static_cast<unsigned long>(layout.bottomUp ? count : -count));
            PutLe32(band.get(), 34, pixels);
            // The first rows of a bottom-up file are the last rows of the picture.
            const int top = layout.bottomUp ? rows - done - count : done;
            unsigned char* rowsStart = buffer + static_cast<ptrdiff_t>(top) * step;
            if (!DecodeInto(band.get(), total, flags, rowsStart, step, width, count, type)) {
                return false;
            }
        }
        return true;
    }

private:
    static void PutLe32(unsigned char* p, size_t at, unsigned long v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }

    CKivPictureFile* file = nullptr;
    tBitmapLayout layout;
};

// ---------------------------------------------------------------------------------------------

class CCodecReader : public CKivImageReader {
public:
    CCodecReader(const CKivImageFormat* format, std::shared_ptr<CKivPictureFile> file)
        : format(format), file(std::move(file)) {}

    bool ReadHeader() override {
        if (valid || used) return valid;
        used = true;
        const eKivCodec codec = format->GetCodec();
        tPictureInfo info;
        if (codec == kivCodecBmp) {
            std::unique_ptr<CBitmapBands> b(new CBitmapBands);
            if (b->Open(file.get(), &info) && kivPlausiblePicture(info)) {
                bands.swap(b);
                return Describe(info);
            }
        }
        size_t size = 0;
        const unsigned char* data = file->Bytes(&size);
        if (data == nullptr) return false;
        const CByteView view(data, size);
        if (!format->ParseHeader(view, &info) || !kivPlausiblePicture(info)) return false;
        bytes = data;
        byteCount = size;
        switch (DecodeOwn(codec, data, size)) {
            case kivOwnDecoded:
                info.width = own.width;
                info.height = own.height;
                info.color = own.color;
                return Describe(info);
            case kivOwnRefused:
                return false;
            case kivOwnNotMine:
                break;
        }
        if (info.needsGreyMap) {
            mapped.reset(static_cast<unsigned char*>(kivMalloc(size + kKivGreyMapBytes)));
            kivCopyWithGreyMap(data, size, mapped.get());
            bytes = mapped.get();
            byteCount = size + kKivGreyMapBytes;
        }
        return Describe(info);
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        const int channels = asColor ? 3 : 1;
        if (!valid || buffer == nullptr || step < width * channels) return false;
        valid = false;
        const int type = asColor ? CV_8UC3 : CV_8UC1;
        const int flags =
            (asColor ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) | cv::IMREAD_IGNORE_ORIENTATION;
        if (bands) return bands->Decode(buffer, step, width, type, flags);
        if (!own.pixels.empty()) {
            CopyOwn(buffer, step, asColor);
            return true;
        }
        return DecodeInto(bytes, byteCount, flags, buffer, step, width, height, type);
    }

private:
    // The library's own decoders take the kinds of file the codecs refuse or misread.
    eKivOwnResult DecodeOwn(eKivCodec codec, const unsigned char* data, size_t size) {
        eKivOwnResult result = kivOwnNotMine;
        switch (codec) {
            case kivCodecBmp:
                result = kivDecodeBmpBitfields(data, size, &own);
                if (result == kivOwnNotMine) result = kivDecodeBmpRle(data, size, &own);
                break;
            case kivCodecSunRaster:
                result = kivDecodeSunRaster(data, size, &own);
                break;
            case kivCodecPxm:
                result = kivDecodePxmScaled(data, size, &own);
                break;
            default:
                break;
        }
        if (result == kivOwnDecoded) {
            tPictureInfo decoded;
            decoded.width = own.width;
            decoded.height = own.height;
            const size_t expected = static_cast<size_t>(own.width > 0 ? own.width : 0) *
                                    static_cast<size_t>(own.height > 0 ? own.height : 0) *
                                    (own.color ? 3 : 1);
            if (!kivPlausiblePicture(decoded) || own.pixels.size() != expected) {
                result = kivOwnRefused;
            }
        }
        if (result != kivOwnDecoded) own.pixels.clear();
        return result;
    }

    // Rows of the own decoder's picture, converted as the codecs convert: grey to colour by
    // repeating the value, colour to grey with weights 0.299, 0.587 and 0.114 in 14-bit fixed
    // point.
    void CopyOwn(unsigned char* buffer, int step, bool asColor) const {
        const size_t inRow = static_cast<size_t>(own.width) * (own.color ? 3 : 1);
        for (int y = 0; y < own.height; ++y) {
            const unsigned char* in = own.pixels.data() + inRow * static_cast<size_t>(y);
            unsigned char* out = buffer + static_cast<ptrdiff_t>(y) * step;
            if (asColor == own.color) {
                std::memcpy(out, in, inRow);
            } else if (asColor) {
                for (int x = 0; x < own.width; ++x)
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
            } else {
                for (int x = 0; x < own.width; ++x) {
                    const unsigned b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
                    out[x] =
                        static_cast<unsigned char>((b * 1868 + g * 9617 + r * 4899 + 8192) >> 14);
                }
            }
        }
    }

    bool Describe(const tPictureInfo& info) {
        width = static_cast<int>(info.width);
        height = static_cast<int>(info.height);
        color = info.color;
        valid = true;
        return true;
    }

    const CKivImageFormat* format;
    std::shared_ptr<CKivPictureFile> file;
    const unsigned char* bytes = nullptr;
    size_t byteCount = 0;
    tBlock mapped;
    std::unique_ptr<CBitmapBands> bands;
    tKivOwnPicture own;
    bool valid = false;
    bool used = false;
};

bool WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    CKivSaveFile save(name.c_str());
    std::FILE* file = save.Open();
    if (file == nullptr) return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return save.Commit(written);
}

// The codec leaves the byte that pads an odd row of a Sun raster to 16 bits unwritten.
void ClearSunRowPadding(std::vector<unsigned char>* encoded, int width, int depth, int height) {
    const CByteView b(encoded->data(), encoded->size());
    const size_t pixels = 32 + b.Be32(28);
    const size_t used = static_cast<size_t>(width) * depth / 8;
    const size_t rowBytes = (static_cast<size_t>(width) * depth + 15) / 16 * 2;
    if (used == rowBytes || !b.Has(pixels, rowBytes * static_cast<size_t>(height))) return;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = encoded->data() + pixels + rowBytes * static_cast<size_t>(y);
        std::memset(row + used, 0, rowBytes - used);
    }
}

class CCodecWriter : public CKivImageWriter {
public:
    CCodecWriter(const CKivImageFormat* format, const char* fileName, const std::string& extension)
        : format(format), fileName(fileName), extension(extension) {}

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        const int channels = asColor ? 3 : 1;
        if (buffer == nullptr || w < 1 || h < 1 || step < static_cast<long long>(w) * channels) {
            return false;
        }
        if (!format->WriterTakes(extension, asColor)) return false;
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
        if (format->GetCodec() == kivCodecSunRaster) {
            tPictureInfo info;
            if (!kivSunRasterHeader(CByteView(encoded.data(), encoded.size()), &info)) {
                return false;
            }
            ClearSunRowPadding(&encoded, w, asColor ? 24 : 8, h);
            if (info.needsGreyMap) {
                std::vector<unsigned char> withMap(encoded.size() + kKivGreyMapBytes);
                kivCopyWithGreyMap(encoded.data(), encoded.size(), withMap.data());
                encoded.swap(withMap);
            }
        }
        return WriteFile(fileName, encoded);
    }

private:
    const CKivImageFormat* format;
    std::string fileName;
    std::string extension;
};

}  // namespace

CKivImageReader* kivNewCodecReader(const CKivImageFormat* format,
                                   std::shared_ptr<CKivPictureFile> file) {
    return new CCodecReader(format, std::move(file));
}

CKivImageWriter* kivNewCodecWriter(const CKivImageFormat* format, const char* fileName,
                                   const std::string& extension) {
    return new CCodecWriter(format, fileName, extension);
}
