// Rows of an 8-bit, non-interlaced PNG inflated at once: undoing each row's filter, and turning
// the file's layout (grey, grey and alpha, palette, RGB, RGBA) into the rows a load delivers,
// grey or blue, green, red, as libpng's transforms of the PNG reader deliver them.
#ifndef KIV_SRC_IO_PNG_ROWS_H
#define KIV_SRC_IO_PNG_ROWS_H

#include <cstddef>

// The five filter types of a row.
enum eKivPngFilter {
    kivPngFilterNone = 0,
    kivPngFilterSub = 1,
    kivPngFilterUp = 2,
    kivPngFilterAverage = 3,
    kivPngFilterPaeth = 4
};

// Undoes the filter of one row of bytes (pixelBytes bytes per pixel, 1 to 4) in place: row holds
// the filtered bytes, above the row before it as already restored (zeros for the first row).
void kivPngUnfilter(int filter, unsigned char* row, const unsigned char* above, size_t bytes,
                    int pixelBytes);

// Filters one row of bytes with the Paeth predictor: out[i] = row[i] - Paeth(left, above,
// upper left), the neighbours pixelBytes (1 or 3) apart and zero outside the picture (above null
// for the first row).
void kivPngPaethFilter(const unsigned char* row, const unsigned char* above, unsigned char* out,
                       size_t bytes, int pixelBytes);


// The grey of a red, green, blue triple as libpng's colour-to-grey transform gives it for the
// weights 0.299 and 0.587 (blue takes the rest): 15-bit fixed-point weights 9797, 19234 and 3737,
// the sum truncated. Equal samples keep their value.
inline unsigned char kivPngGreyOfRgb(unsigned r, unsigned g, unsigned b) {
    return static_cast<unsigned char>((r * 9797u + g * 19234u + b * 3737u) >> 15);
}

// How the samples of a row become the delivered pixels.
enum eKivPngLayout {
    kivPngGrey,       // one sample per pixel
    kivPngGreyAlpha,  // grey and alpha
    kivPngRgb,        // red, green, blue
    kivPngRgba,       // red, green, blue, alpha
    kivPngIndexed     // a palette index, looked up in a table of 256 entries
};

// Writes width pixels of the restored row in as blue, green, red (color) or grey. For indexed
// rows, table holds 256 blue, green, red triples (color) or 256 greys; the other layouts ignore
// it. Alpha is dropped.
void kivPngDeliverRow(eKivPngLayout layout, const unsigned char* in, unsigned char* out, int width,
                      bool color, const unsigned char* table);

#endif  // KIV_SRC_IO_PNG_ROWS_H
