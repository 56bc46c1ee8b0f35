// Filters undone and layouts delivered for the PNG rows inflated at once.
#include "io/png_rows.h"

#include <cstdlib>

namespace {

// Restores filtered PNG rows in place, turns restored rows into grey or blue, green, red pixels,
// and filters rows with the Paeth predictor. The entry points that filter or unfilter turn the
// run-time pixel size into a template argument, so the inner loops use a constant distance. Rows
// have to be restored from top to bottom, because Up, Average and Paeth add bytes of the row above
// as already restored. No state is kept between calls, and the buffers belong to the caller.
inline unsigned char Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    // The order of the tests settles ties as PNG requires: left, then above, then upper left. With
    // a = 10, b = 20 and c = 12, p is 18 and the distances are 8, 2 and 6, so b is chosen.
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    if (pb <= pc) return static_cast<unsigned char>(b);
    return static_cast<unsigned char>(c);
}

// The left neighbour's byte is pixelBytes back: a fixed distance lets the compiler keep the
// neighbours in registers.
template <int kPixel>
void Sub(unsigned char* row, size_t bytes) {
    // The first pixel has no left neighbour and stays as it is. The loop must run forwards, since
    // each sum uses a byte restored kPixel places earlier. Sums wrap modulo 256: 250 + 10 gives 4.
    for (size_t i = kPixel; i < bytes; ++i) {
        row[i] = static_cast<unsigned char>(row[i] + row[i - kPixel]);
    }
}

template <int kPixel>
void Average(unsigned char* row, const unsigned char* above, size_t bytes) {
    const size_t first = bytes < kPixel ? bytes : kPixel;
    for (size_t i = 0; i < first; ++i)
        row[i] = static_cast<unsigned char>(row[i] + (above[i] >> 1));
    for (size_t i = kPixel; i < bytes; ++i) {
        // The neighbours are added as int, so a sum up to 510 keeps its ninth bit until it is
        // halved: 255 and 254 give 254.
        row[i] = static_cast<unsigned char>(row[i] + ((row[i - kPixel] + above[i]) >> 1));
    }
}

template <int kPixel>
void PaethRow(unsigned char* row, const unsigned char* above, size_t bytes) {
    const size_t first = bytes < kPixel ? bytes : kPixel;
    // With left and upper left both zero, the Paeth choice comes down to the byte above.
    for (size_t i = 0; i < first; ++i) row[i] = static_cast<unsigned char>(row[i] + above[i]);
    for (size_t i = kPixel; i < bytes; ++i) {
        row[i] = static_cast<unsigned char>(row[i] +
                                            Paeth(row[i - kPixel], above[i], above[i - kPixel]));
    }
}

template <int kPixel>
void Unfilter(int filter, unsigned char* row, const unsigned char* above, size_t bytes) {
    switch (filter) {
        case kivPngFilterSub:
            Sub<kPixel>(row, bytes);
            break;
        case kivPngFilterUp:
            for (size_t i = 0; i < bytes; ++i)
                row[i] = static_cast<unsigned char>(row[i] + above[i]);
            break;
        case kivPngFilterAverage:
            Average<kPixel>(row, above, bytes);
            break;
        case kivPngFilterPaeth:
            PaethRow<kPixel>(row, above, bytes);
            break;
        // Filter None, like any value outside the enum, leaves the row unchanged.
        default:
            break;
    }
}

// The Paeth choice without branches, over whole rows: p - a = b - c, p - b = a - c and
// p - c = a + b - 2c.
template <int kPixel>
void PaethFilter(const unsigned char* row, const unsigned char* above, unsigned char* out,
                 size_t bytes) {
    const size_t first = bytes < kPixel ? bytes : kPixel;
    for (size_t i = 0; i < first; ++i) out[i] = static_cast<unsigned char>(row[i] - above[i]);
    for (size_t i = kPixel; i < bytes; ++i) {
        // The neighbours are unfiltered bytes, so out must not be the same buffer as row: writing
        // out[i] would destroy the left neighbour needed kPixel bytes later.
        const int a = row[i - kPixel], b = above[i], c = above[i - kPixel];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<unsigned char>(row[i] - predictor);
    }
}

template <int kPixel>
void SubFilter(const unsigned char* row, unsigned char* out, size_t bytes) {
    const size_t first = bytes < kPixel ? bytes : kPixel;
    for (size_t i = 0; i < first; ++i) out[i] = row[i];
    for (size_t i = kPixel; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - row[i - kPixel]);
    }
}

}  // namespace

void kivPngPaethFilter(const unsigned char* row, const unsigned char* above, unsigned char* out,
                       size_t bytes, int pixelBytes) {
    // Above the first row everything is zero, and the predictor is the left neighbour.
    if (above == nullptr) {
        if (pixelBytes == 1) {
            SubFilter<1>(row, out, bytes);
        } else {
            SubFilter<3>(row, out, bytes);
        }
    } else if (pixelBytes == 1) {
        PaethFilter<1>(row, above, out, bytes);
    } else {
        PaethFilter<3>(row, above, out, bytes);
    }
}

// Up, Average and Paeth read above without a null test, so the first row needs a real buffer of
// zeros, unlike in kivPngPaethFilter.
void kivPngUnfilter(int filter, unsigned char* row, const unsigned char* above, size_t bytes,
                    int pixelBytes) {
    switch (pixelBytes) {
        case 1:
            Unfilter<1>(filter, row, above, bytes);
            break;
        case 2:
            Unfilter<2>(filter, row, above, bytes);
            break;
        case 3:
            Unfilter<3>(filter, row, above, bytes);
            break;
        default:
            Unfilter<4>(filter, row, above, bytes);
            break;
    }
}

void kivPngDeliverRow(eKivPngLayout layout, const unsigned char* in, unsigned char* out, int width,
                      bool color, const unsigned char* table) {
    // Colour output needs in and out to be separate buffers: out[0] is written before later bytes
    // of in are read.
    const size_t n = static_cast<size_t>(width);
    switch (layout) {
        case kivPngGrey:
        case kivPngGreyAlpha: {
            const size_t stride = layout == kivPngGrey ? 1 : 2;
            if (color) {
                for (size_t x = 0; x < n; ++x) {
                    const unsigned char v = in[x * stride];
                    out[3 * x] = v;
                    out[3 * x + 1] = v;
                    out[3 * x + 2] = v;
                }
            } else {
                for (size_t x = 0; x < n; ++x) out[x] = in[x * stride];
            }
            break;
        }
        case kivPngRgb:
        case kivPngRgba: {
            const size_t stride = layout == kivPngRgb ? 3 : 4;
            if (color) {
                for (size_t x = 0; x < n; ++x) {
                    const unsigned char* p = in + x * stride;
                    out[3 * x] = p[2];
                    out[3 * x + 1] = p[1];
                    out[3 * x + 2] = p[0];
                }
            } else {
                for (size_t x = 0; x < n; ++x) {
                    const unsigned char* p = in + x * stride;
                    // Pure red (255, 0, 0) gives 255 * 9797 >> 15 = 76.
                    out[x] = kivPngGreyOfRgb(p[0], p[1], p[2]);
                }
            }
            break;
        }
        case kivPngIndexed:
            if (color) {
                for (size_t x = 0; x < n; ++x) {
                    // An index byte reaches at most entry 255, so a full table of 256 entries
                    // needs no range check here.
                    const unsigned char* entry = table + 3 * in[x];
                    out[3 * x] = entry[0];
                    out[3 * x + 1] = entry[1];
                    out[3 * x + 2] = entry[2];
                }
            } else {
                for (size_t x = 0; x < n; ++x) out[x] = table[in[x]];
            }
            break;
    }
}
