// Internal interface of the geometry subsystem: the remap primitive and its row kernels.
#ifndef KIV_SRC_GEOMETRY_INTERNAL_H
#define KIV_SRC_GEOMETRY_INTERNAL_H

#include <kiv/core.h>

#include <vector>

// Fills the 8-bit destination from channel 0 of the 8-bit source at the positions of the two
// one-channel float maps. Interpolation 0 is nearest neighbour (floor(x + 0.5)), 2 bicubic
// (Keys, a = -0.5), any other code bilinear. Neighbours beyond the border repeat the border
// pixel; results are rounded half up and saturated. A destination pixel whose position is not
// finite or lies outside [0, W-1] x [0, H-1] keeps its value. The source's ROI is ignored;
// maps smaller than the destination, or headers of other depths, make it write nothing.
void kivRemap(const IplImage* source, const IplImage* xMap, const IplImage* yMap,
              IplImage* destination, int interpolation);

namespace kiv_remap {

// The sampled image: channel 0 of every pixel, bytes apart per pixel.
struct Source {
    const unsigned char* data;
    int step;
    int channels;
    int width;
    int height;
    float xMax;  // largest float not above width - 1
    float yMax;
    long long readable;  // bytes from data that belong to the image's pixel rows
};

// The products of a homography table's columns, dx = float(j) - ox, with m00, m10 and m20:
// the same in every row.
struct TableColumns {
    std::vector<float> x, y, w;
};

// Row i of a homography table: entry j is ((x[j] + a) + m02) / w + sx and
// ((y[j] + b) + m12) / w + sy, w = (w[j] + c) + m22, with a, b, c the products of m01, m11, m21
// with the row's dy. These are the sums of the formula, taken from the left.
struct TableRow {
    const float* x;
    const float* y;
    const float* w;
    float a, b, c;
    float m02, m12, m22;
    float sx, sy;
};

// Samples n pixels at (x[k], y[k]) into d[k * dstStride].
typedef void (*RowKernel)(const Source& s, const float* x, const float* y, unsigned char* d, int n,
                          int dstStride);
// Entries j0 .. j0 + n - 1 of a table row; stream asks for streaming stores where the path has
// them (the caller then ends with kivStreamFence).
typedef void (*TableKernel)(const TableRow& r, int j0, int n, float* x, float* y, bool stream);

struct Kernels {
    RowKernel sample[3];  // nearest, bilinear, bicubic
    TableKernel table;
};

// The kernels of the path in use, picked once.
const Kernels* Pick();
// The kernels of a path (the scalar ones when the path has no vector form).
const Kernels* ForPath(int path);
// Index into Kernels::sample of an interpolation code.
inline int SampleIndex(int interpolation) {
    return interpolation == 0 ? 0 : (interpolation == 2 ? 2 : 1);
}

// Describes source for sampling; false when nothing can be sampled from it.
bool Describe(const IplImage* source, Source* s);
// The n columns of the homography m (row-major 3 x 3) for the destination origin's x ox.
void SetColumns(const float* m, float ox, int n, TableColumns* columns);
// Row dy of the homography m, sampling around the source origin (sx, sy).
void SetRow(const float* m, const TableColumns& columns, float dy, float sx, float sy, TableRow* r);

// The scalar rules.
void NearestRow(const Source& s, const float* x, const float* y, unsigned char* d, int n,
                int dstStride);
void BilinearRow(const Source& s, const float* x, const float* y, unsigned char* d, int n,
                 int dstStride);
void BicubicRow(const Source& s, const float* x, const float* y, unsigned char* d, int n,
                int dstStride);
void TableRowScalar(const TableRow& r, int j0, int n, float* x, float* y, bool stream);

}  // namespace kiv_remap

namespace kiv_sse2 {
extern const kiv_remap::Kernels kRemapKernels;
}

namespace kiv_avx2 {
extern const kiv_remap::Kernels kRemapKernels;
}

#endif  // KIV_SRC_GEOMETRY_INTERNAL_H
