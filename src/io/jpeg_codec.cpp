// JPEG through libjpeg-turbo's libjpeg interface: decoded from the file's bytes by a source
// manager of our own, which knows exactly when the decoder asks for bytes past the end, and
// silenced by an error manager of our own that keeps the codec's text for the reason.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// After <cstdio>: the header uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "io/atomic_file.h"
#include "io/io_internal.h"
#include "io/picture_rows.h"

namespace {

// An error manager that prints nothing: error_exit returns control to the reader, warnings
// are kept (the first one's text) and do not fail.
struct tJpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {0};
    char warning[JMSG_LENGTH_MAX] = {0};
};

void ErrorExit(j_common_ptr cinfo) {
    tJpegErrors* errors = reinterpret_cast<tJpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void OutputMessage(j_common_ptr cinfo) {
    tJpegErrors* errors = reinterpret_cast<tJpegErrors*>(cinfo->err);
    if (errors->warning[0] == '\0') (*cinfo->err->format_message)(cinfo, errors->warning);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    // Warnings (level -1) are counted and their text kept; trace messages are dropped.
    if (level < 0) {
        cinfo->err->num_warnings++;
        OutputMessage(cinfo);
    }
}

void SilenceErrors(tJpegErrors* errors) {
    jpeg_std_error(&errors->manager);
    errors->manager.error_exit = ErrorExit;
    errors->manager.output_message = OutputMessage;
    errors->manager.emit_message = EmitMessage;
}

// The source: the file's leading bytes first, which hold the headers of most files, then the
// whole file once the decoder asks for more (so that a header query reads only the head). A
// request past the end marks the file as ended and gives the decoder an end-of-image marker,
// so that it stops where the bytes stop.
struct tJpegSource {
    jpeg_source_mgr manager;
    CKivPictureFile* file = nullptr;
    const unsigned char* data = nullptr;  // the bytes the manager points into
    size_t size = 0;
    bool whole = false;
    bool ended = false;
    bool unreadable = false;  // the rest of the file could not be read (reason recorded)

    // Offset in the file of the next byte the decoder reads.
    size_t Position() const {
        if (ended) return size;
        return static_cast<size_t>(manager.next_input_byte - data);
    }
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    tJpegSource* source = reinterpret_cast<tJpegSource*>(cinfo->src);
    if (!source->whole && !source->ended) {
        source->whole = true;
        const size_t at = source->size;  // the head was used up
        size_t total = 0;
        const unsigned char* all = source->file->Bytes(&total);
        if (all == nullptr) source->unreadable = true;
        if (all != nullptr && total > at) {
            source->data = all;
            source->size = total;
            source->manager.next_input_byte = all + at;
            source->manager.bytes_in_buffer = total - at;
            return TRUE;
        }
    }
    source->ended = true;
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* manager = cinfo->src;
    while (static_cast<unsigned long>(count) > manager->bytes_in_buffer) {
        count -= static_cast<long>(manager->bytes_in_buffer);
        manager->next_input_byte += manager->bytes_in_buffer;
        manager->bytes_in_buffer = 0;
        FillInputBuffer(cinfo);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Adobe's inverted CMYK to blue, green, red, as the codecs convert it.
void CmykToBgr(const unsigned char* cmyk, unsigned char* bgr, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = cmyk[3];
        bgr[2] = static_cast<unsigned char>(k - ((255 - cmyk[0]) * k >> 8));
        bgr[1] = static_cast<unsigned char>(k - ((255 - cmyk[1]) * k >> 8));
        bgr[0] = static_cast<unsigned char>(k - ((255 - cmyk[2]) * k >> 8));
    }
}

constexpr char kTruncated[] = "the file ends inside the picture's data";

class CJpegReader : public CKivImageReader {
public:
    using CKivImageReader::CKivImageReader;
    ~CJpegReader() override {
        if (created) jpeg_destroy_decompress(&cinfo);
    }

    bool ReadHeader() override {
        source.file = file.get();
        source.data = file->Head();
        source.size = file->HeadSize();
        source.whole = source.size >= file->Size();
        SilenceErrors(&errors);
        cinfo.err = &errors.manager;
        if (setjmp(errors.jump) != 0) return Failure(kivErrorHeader);
        jpeg_create_decompress(&cinfo);
        created = true;
        source.manager.init_source = InitSource;
        source.manager.fill_input_buffer = FillInputBuffer;
        source.manager.skip_input_data = SkipInputData;
        source.manager.resync_to_restart = jpeg_resync_to_restart;
        source.manager.term_source = TermSource;
        source.manager.next_input_byte = source.data;
        source.manager.bytes_in_buffer = source.size;
        cinfo.src = &source.manager;
        if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || source.ended) {
            return Failure(kivErrorHeader);
        }
        return Describe(cinfo.image_width, cinfo.image_height, cinfo.num_components != 1,
                        LeastBytes(), Available());
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        if (!created || width == 0) return false;
        if (setjmp(errors.jump) != 0) return Failure(kivErrorData);
        const bool cmyk = cinfo.num_components == 4;
        if (cmyk) {
            cinfo.out_color_space = JCS_CMYK;
            scratch.resize(static_cast<size_t>(width) * 4);
        } else {
            cinfo.out_color_space = asColor ? JCS_EXT_BGR : JCS_GRAYSCALE;
        }
        jpeg_start_decompress(&cinfo);
        if (static_cast<int>(cinfo.output_width) != width ||
            static_cast<int>(cinfo.output_height) != height) {
            return kivFail(kivErrorData, Name(), "the decoder gives another size");
        }
        rows.reset(new CKivPictureRows(buffer, step, width, true, asColor));
        while (cinfo.output_scanline < cinfo.output_height) {
            const int y = static_cast<int>(cinfo.output_scanline);
            JSAMPROW row = cmyk ? scratch.data() : buffer + static_cast<ptrdiff_t>(y) * step;
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
            if (cmyk) {
                CmykToBgr(scratch.data(), rows->Row(y), width);
                rows->Put(y);
            }
        }
        if (source.ended || cinfo.output_scanline < cinfo.output_height)
            return Failure(kivErrorData);
        jpeg_finish_decompress(&cinfo);
        if (source.ended) return Failure(kivErrorData);
        return true;
    }

private:
    // Every 8 x 8 block of every component costs at least one bit of Huffman-coded data;
    // arithmetic coding is allowed 1/8 bit. Known once the frame header was read.
    unsigned long long LeastBytes() const {
        int hMax = 1, vMax = 1;
        for (int c = 0; c < cinfo.num_components; ++c) {
            hMax = std::max(hMax, cinfo.comp_info[c].h_samp_factor);
            vMax = std::max(vMax, cinfo.comp_info[c].v_samp_factor);
        }
        const unsigned long long w = cinfo.image_width, h = cinfo.image_height;
        unsigned long long blocks = 0;
        for (int c = 0; c < cinfo.num_components; ++c) {
            const unsigned long long cols =
                (w * std::max(1, cinfo.comp_info[c].h_samp_factor) + hMax - 1) / hMax;
            const unsigned long long rows =
                (h * std::max(1, cinfo.comp_info[c].v_samp_factor) + vMax - 1) / vMax;
            blocks += ((cols + 7) / 8) * ((rows + 7) / 8);
        }
        const unsigned long long eighths = cinfo.arith_code ? 1 : 8;
        return (blocks * eighths + 63) / 64;
    }

    // Bytes of the file after the decoder's position.
    unsigned long long Available() const {
        const unsigned long long at = source.Position();
        return file->Size() > at ? file->Size() - at : 0;
    }

    bool Failure(eKivError code) {
        if (source.unreadable) return false;
        // A file cut before its first scan whose frame header announces more than it can hold
        // is too large rather than cut. The components may be half read: the bound is the
        // least one, 1/8 bit for each block of the picture's full size.
        if (code == kivErrorHeader && cinfo.image_width > 0 && cinfo.image_height > 0) {
            const unsigned long long blocks =
                ((cinfo.image_width + 7ULL) / 8) * ((cinfo.image_height + 7ULL) / 8);
            if (!Describe(cinfo.image_width, cinfo.image_height, true, (blocks + 63) / 64,
                          Available())) {
                return false;
            }
        }
        if (source.ended) return kivFail(kivErrorTruncated, Name(), kTruncated);
        return kivFail(code, Name(), "%s", errors.message);
    }

    jpeg_decompress_struct cinfo;
    tJpegErrors errors;
    tJpegSource source;
    bool created = false;
    std::vector<unsigned char> scratch;
    std::unique_ptr<CKivPictureRows> rows;
};

// Quality 95, the library's default sampling (2 x 2 for the luminance of colour pictures).
constexpr int kQuality = 95;

struct tJpegEncoder {
    jpeg_compress_struct cinfo;
    tJpegErrors errors;
    bool created = false;
    ~tJpegEncoder() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

bool Encode(tJpegEncoder* e, std::FILE* stream, const unsigned char* buffer, int step, int width,
            int height, bool color) {
    SilenceErrors(&e->errors);
    e->cinfo.err = &e->errors.manager;
    if (setjmp(e->errors.jump) != 0) return false;
    jpeg_create_compress(&e->cinfo);
    e->created = true;
    jpeg_stdio_dest(&e->cinfo, stream);
    e->cinfo.image_width = static_cast<JDIMENSION>(width);
    e->cinfo.image_height = static_cast<JDIMENSION>(height);
    e->cinfo.input_components = color ? 3 : 1;
    e->cinfo.in_color_space = color ? JCS_EXT_BGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, kQuality, TRUE);
    jpeg_start_compress(&e->cinfo, TRUE);
    while (e->cinfo.next_scanline < e->cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(buffer) +
                       static_cast<ptrdiff_t>(e->cinfo.next_scanline) * step;
        jpeg_write_scanlines(&e->cinfo, &row, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    return true;
}

class CJpegWriter : public CKivImageWriter {
public:
    using CKivImageWriter::CKivImageWriter;

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        return kivSaveThrough(fileName.c_str(), [&](std::FILE* stream) {
            tJpegEncoder encoder;
            if (Encode(&encoder, stream, buffer, step, w, h, asColor)) return true;
            if (std::ferror(stream) == 0) {
                kivFail(kivErrorWrite, fileName.c_str(), "%s", encoder.errors.message);
            }
            return false;
        });
    }
};

}  // namespace

CKivImageReader* kivNewJpegReader(std::shared_ptr<CKivPictureFile> file) {
    return new CJpegReader(std::move(file));
}

CKivImageWriter* kivNewJpegWriter(const char* fileName, const std::string&) {
    return new CJpegWriter(fileName);
}
