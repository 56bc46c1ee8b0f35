// Internal interface of the image analysis subsystem.
#ifndef KIV_SRC_ANALYSIS_INTERNAL_H
#define KIV_SRC_ANALYSIS_INTERNAL_H

#include <kiv/analysis.h>

#include <cstddef>
#include <cstdint>

#include "core/cpu_features.h"

// Labels the bytes of a rectangle of a source into a label image of width x height ints
// (labelStep ints from row to row) with the labels the traversal gives: label pixel (x, y)
// is foreground when x0 <= x < x1, y0 <= y < y1 and source[(y - y0) * sourceStep + x - x0] is
// not zero. Every label pixel and the row padding up to labelStep are written. Returns the
// number of regions. Needs no memory beyond two row bitmaps and one
// int for every two pixels of a row.
int kivLabelRuns(const unsigned char* source, std::ptrdiff_t sourceStep, int x0, int x1, int y0,
                 int y1, int* labels, std::ptrdiff_t labelStep, int width, int height, bool cross);

// Row kernels of the colour conversions, one table per vector path. Each converts n pixels
// of one row. toColourStreamed writes the same bytes as toColour, the whole cache lines of the
// colour row by streaming stores (core/stream_store.h); a caller of it ends with kivStreamFence.
struct tKivColourKernels {
    void (*toGray)(const unsigned char* colour, unsigned char* grey, int n);
    void (*toColour)(const unsigned char* grey, unsigned char* colour, int n);
    void (*toColourStreamed)(const unsigned char* grey, unsigned char* colour, int n);
};

// Pixels of three bytes to write one by one before colour reaches a boundary of align bytes
// (a power of two up to 64): 3 h = -colour modulo align, and 3 * 43 = 1 modulo 64.
inline int kivColourHead(const unsigned char* colour, int align) {
    const unsigned r = static_cast<unsigned>(-reinterpret_cast<std::uintptr_t>(colour)) &
                       static_cast<unsigned>(align - 1);
    return static_cast<int>((43u * r) & static_cast<unsigned>(align - 1));
}

namespace kiv_scalar {
extern const tKivColourKernels kColourKernels;
}
namespace kiv_sse2 {
extern const tKivColourKernels kColourKernels;
}
namespace kiv_avx2 {
extern const tKivColourKernels kColourKernels;
}

// The table for a path (the best one the build has, not above the path).
const tKivColourKernels* kivColourKernels(eKivCpuPath path);

#endif  // KIV_SRC_ANALYSIS_INTERNAL_H
