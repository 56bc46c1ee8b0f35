// The destination rows of a reader's data step. A decoder writes each row in its picture's own
// layout (grey, or blue, green, red) where Row says, and calls Put; rows asked for in the other
// layout are converted in place or from one row of scratch, as the codecs convert: grey to
// colour by repeating the value, colour to grey with weights 0.299, 0.587 and 0.114 in 14-bit
// fixed point.
#ifndef KIV_SRC_IO_PICTURE_ROWS_H
#define KIV_SRC_IO_PICTURE_ROWS_H

#include <cstddef>
#include <vector>

inline unsigned char kivGreyOfBgr(unsigned b, unsigned g, unsigned r) {
    return static_cast<unsigned char>((b * 1868 + g * 9617 + r * 4899 + 8192) >> 14);
}

// width pixels of blue, green, red to grey.
void kivBgrToGrey(const unsigned char* bgr, unsigned char* grey, int width);
// width pixels with their first and third bytes exchanged (blue, green, red to red, green, blue
// and back); out may be in. Through the processor path's row kernel.
void kivSwapRedBlue(const unsigned char* in, unsigned char* out, int width);

// The exchange's row kernels, one table per vector path: each does a prefix of the row in whole
// vectors and returns its pixels, leaving the rest to the byte loop (the scalar table does
// none).
struct tKivRowSwapKernels {
    int (*swapRedBlue)(const unsigned char* in, unsigned char* out, int width);
};
namespace kiv_avx2 {
extern const tKivRowSwapKernels kRowSwapKernels;
}

// width grey pixels to blue, green, red; grey may be the last width bytes of bgr's row.
void kivGreyToBgr(const unsigned char* grey, unsigned char* bgr, int width);

class CKivPictureRows {
public:
    CKivPictureRows(unsigned char* base, int step, int width, bool pictureColor, bool wantColor)
        : base(base), step(step), width(width), pictureColor(pictureColor), wantColor(wantColor) {
        if (pictureColor && !wantColor) scratch.resize(static_cast<size_t>(width) * 3);
    }

    // Where row y goes, width * 3 bytes (colour picture) or width bytes (grey).
    unsigned char* Row(int y) {
        unsigned char* out = base + static_cast<ptrdiff_t>(y) * step;
        if (pictureColor == wantColor) return out;
        return wantColor ? out + 2 * static_cast<ptrdiff_t>(width) : scratch.data();
    }
    // Converts row y, written where Row(y) said, into the destination's layout.
    void Put(int y) {
        if (pictureColor == wantColor) return;
        unsigned char* out = base + static_cast<ptrdiff_t>(y) * step;
        if (wantColor) {
            kivGreyToBgr(out + 2 * static_cast<ptrdiff_t>(width), out, width);
        } else {
            kivBgrToGrey(scratch.data(), out, width);
        }
    }
    bool PictureColor() const { return pictureColor; }

private:
    unsigned char* base;
    int step;
    int width;
    bool pictureColor;
    bool wantColor;
    std::vector<unsigned char> scratch;
};

#endif  // KIV_SRC_IO_PICTURE_ROWS_H
