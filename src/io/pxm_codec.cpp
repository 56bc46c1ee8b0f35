// Portable bitmaps, greymaps and pixmaps (P1 to P6), read and written by the library itself.
// Samples of any maximum value are brought to 0 ... 255 as (v * 255 + maxval / 2) / maxval,
// rounded, and samples above the maximum value read as 255. Binary samples take two big-endian
// bytes when the maximum value is above 255. Bitmaps store 1 for black.
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/atomic_file.h"
#include "io/byte_cursor.h"
#include "io/io_internal.h"
#include "io/picture_rows.h"

namespace {

// Reads the six portable picture formats and writes the binary ones. On reading, Parse takes the
// numbers of the header through a byte cursor and records where the samples start, how many
// channels there are and how wide a sample is; ReadData relies on these fields, so the header has
// to be read first. It then decodes row by row into a row obtained from CKivPictureRows and hands
// each one over with Put. The writer builds a short text header and converts each row in a single
// reused buffer. The two functions at the end create the reader and the writer.
bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space and comments ('#' to the end of the line).
void SkipSpace(CKivByteCursor* in) {
    // A comment may be followed by more white space or another comment, so the loop goes on until
    // neither is next. At the end of the data Peek gives -1, which ends both inner loops.
    for (;;) {
        while (IsSpace(in->Peek())) in->U8();
        if (in->Peek() != '#') return;
        while (in->Peek() != -1 && in->Peek() != '\n' && in->Peek() != '\r') in->U8();
    }
}

// A decimal number, saturated at limit; false when there is none.
bool ReadNumber(CKivByteCursor* in, unsigned long limit, unsigned long* value) {
    SkipSpace(in);
    unsigned long v = 0;
    int digits = 0;
    while (in->Peek() >= '0' && in->Peek() <= '9') {
        v = v * 10 + (in->U8() - '0');
        // Clamping after each digit still consumes the whole number: with limit 65536, "70000" is
        // read to its last digit and yields 65536.
        if (v > limit) v = limit;
        ++digits;
    }
    *value = v;
    return digits > 0;
}

class CPxmReader : public CKivImageReader {
public:
    using CKivImageReader::CKivImageReader;

    bool ReadHeader() override {
        // Parse reads data, size and fileBytes, so they must be filled in by the time the callback
        // runs.
        return ParseHeader(&data, &size, &fileBytes, [this] { return Parse(); });
    }

    bool Parse() {
        kind = data[1] - '0';
        CKivByteCursor in(data, size, 2);
        unsigned long w = 0, h = 0;
        maxval = 1;
        // Bitmaps have no maximum value in their header, so maxval stays 1 for kinds 1 and 4. The
        // limit 0x10000 is one above the largest allowed maximum, which keeps an oversized number
        // recognisable in the range check below.
        if (!ReadNumber(&in, 0x80000000UL, &w) || !ReadNumber(&in, 0x80000000UL, &h) ||
            (kind != 1 && kind != 4 && !ReadNumber(&in, 0x10000UL, &maxval))) {
            return kivFail(in.Peek() == -1 ? kivErrorTruncated : kivErrorHeader, Name(),
                           in.Peek() == -1 ? "the file ends inside the header"
                                           : "the header's numbers are not all there");
        }
        if (maxval < 1 || maxval > 65535) {
            return kivFail(kivErrorHeader, Name(), "the maximum value is %lu", maxval);
        }
        const bool binary = kind >= 4;
        // One white-space byte ends the header of a binary file.
        if (binary && !IsSpace(in.U8())) {
            return kivFail(kivErrorHeader, Name(), "no white space after the header");
        }
        // Exactly one byte has been taken after the last number of a binary file, because a first
        // sample may itself have the value of a white-space character. In text files start is just
        // behind the last digit, and the sample loops skip what separates the numbers.
        start = in.Position();
        channels = kind == 3 || kind == 6 ? 3 : 1;
        wide = maxval > 255 ? 2 : 1;
        // Binary samples are all stored; a text sample takes at least one digit, and text
        // greymaps and pixmaps a separator between samples.
        const unsigned long long pixels = static_cast<unsigned long long>(w) * h;
        unsigned long long least = 0;
        switch (kind) {
            case 1:
                least = pixels;
                break;
            case 2:
            case 3:
                // A 2 x 2 greymap has 4 samples and 3 separators, so at least 7 bytes. With no
                // pixels the subtraction wraps around, which is why 0 is passed to Describe in
                // that case.
                least = 2 * pixels * channels - 1;
                break;
            case 4:
                // Each row of a binary bitmap is padded to whole bytes: 10 pixels take 2 bytes.
                least = (static_cast<unsigned long long>(w) + 7) / 8 * h;
                break;
            default:
                least = pixels * channels * wide;
                break;
        }
        return Describe(w, h, channels == 3, pixels > 0 ? least : 0, fileBytes - start);
    }

    bool ReadData(unsigned char* buffer, int step, bool asColor) override {
        if (width == 0) return false;
        // One entry for each legal sample value, so the division is done once per value and not
        // per sample. With maxval 15, a sample of 7 becomes (1785 + 7) / 15 = 119.
        std::vector<unsigned char> scale(maxval + 1);
        for (unsigned long v = 0; v <= maxval; ++v) {
            scale[v] = static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
        }
        CKivPictureRows rows(buffer, step, width, color, asColor);
        CKivByteCursor in(data, size, start);
        const size_t samples = static_cast<size_t>(width) * channels;
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rows.Row(y);
            if (kind == 4) {
                const unsigned char* bits =
                    data + start + static_cast<size_t>(y) * ((width + 7) / 8);
                // The leftmost pixel is the highest bit: x = 10 is found in byte 1 after a shift
                // by 5.
                for (int x = 0; x < width; ++x) row[x] = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            } else if (kind == 1) {
                for (int x = 0; x < width; ++x) {
                    // Digits of a text bitmap may stand side by side, so ReadNumber would take
                    // "0110" for one number; each pixel is read as a single character instead.
                    SkipSpace(&in);
                    const int c = in.Peek();
                    if (c != '0' && c != '1') return Short(c);
                    in.U8();
                    row[x] = c == '1' ? 0 : 255;
                }
            } else if (kind >= 5) {
                const unsigned char* s = data + start + static_cast<size_t>(y) * samples * wide;
                for (size_t i = 0; i < samples; ++i) {
                    const unsigned long v = wide == 2 ? (s[2 * i] << 8) | s[2 * i + 1] : s[i];
                    // The comparison also keeps the index inside scale, which ends at maxval.
                    row[i] = v > maxval ? 255 : scale[v];
                }
            } else {
                for (size_t i = 0; i < samples; ++i) {
                    unsigned long v = 0;
                    // Saturation at 65536 stays above any accepted maxval, so a huge number still
                    // reads as 255. Rows before a failing sample have already gone to Put.
                    if (!ReadNumber(&in, 0x10000UL, &v)) return Short(in.Peek());
                    row[i] = v > maxval ? 255 : scale[v];
                }
            }
            // Pixmaps store red, green, blue.
            if (channels == 3) {
                // The swap works in place and must come before Put hands the row over.
                kivSwapRedBlue(row, row, width);
            }
            rows.Put(y);
        }
        return true;
    }

private:
    bool Short(int next) {
        if (next == -1)
            return kivFail(kivErrorTruncated, Name(), "the file ends inside the picture's data");
        return kivFail(kivErrorData, Name(), "a sample is not a number");
    }

    const unsigned char* data = nullptr;
    size_t size = 0;
    unsigned long long fileBytes = 0;  // the size of the file the header is checked against
    unsigned kind = 0;
    unsigned long maxval = 1;
    // Offset in data of the first byte after the header.
    size_t start = 0;
    int channels = 1;
    size_t wide = 1;
};

// Binary files: P4 (a pixel of value 0 is black, any other white), P5 and P6 with maximum 255.
class CPxmWriter : public CKivImageWriter {
public:
    CPxmWriter(const char* fileName, const std::string& extension)
        : CKivImageWriter(fileName), extension(extension) {}

    bool WriteImage(const unsigned char* buffer, int step, int w, int h, bool asColor) override {
        // The bitmap case goes before asColor and reads one byte per pixel, so its buffer has to
        // be grey.
        const bool bitmap = extension == "pbm";
        char head[64];
        const int headSize = bitmap ? std::snprintf(head, sizeof head, "P4\n%d %d\n", w, h)
                                    : std::snprintf(head, sizeof head, "P%c\n%d %d\n255\n",
                                                    asColor ? '6' : '5', w, h);
        // Bytes of one stored row, without the padding that step may include.
        const size_t used =
            bitmap ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * (asColor ? 3 : 1);
        std::vector<unsigned char> row(used);
        // The lambda refers to head, row and the parameters by reference, so it may only run
        // during this call.
        return kivSaveThrough(fileName.c_str(), [&](std::FILE* stream) {
            if (std::fwrite(head, 1, static_cast<size_t>(headSize), stream) !=
                static_cast<size_t>(headSize)) {
                return false;
            }
            for (int y = 0; y < h; ++y) {
                // The offset is computed as a signed ptrdiff_t, so a negative step works too.
                const unsigned char* in = buffer + static_cast<ptrdiff_t>(y) * step;
                if (bitmap) {
                    // Bits are only ever set below, so those of the previous row have to be
                    // cleared first; this also leaves the padding bits zero.
                    std::memset(row.data(), 0, used);
                    for (int x = 0; x < w; ++x) {
                        if (in[x] == 0) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                    }
                } else if (asColor) {
                    for (int x = 0; x < w; ++x) {
                        // The buffer holds blue, green, red, while P6 stores red first.
                        row[3 * x] = in[3 * x + 2];
                        row[3 * x + 1] = in[3 * x + 1];
                        row[3 * x + 2] = in[3 * x];
                    }
                } else {
                    std::memcpy(row.data(), in, used);
                }
                if (std::fwrite(row.data(), 1, used, stream) != used) return false;
            }
            return true;
        });
    }

private:
    std::string extension;
};

}  // namespace

CKivImageReader* kivNewPxmReader(std::shared_ptr<CKivPictureFile> file) {
    return new CPxmReader(std::move(file));
}

CKivImageWriter* kivNewPxmWriter(const char* fileName, const std::string& extension) {
    return new CPxmWriter(fileName, extension);
}
