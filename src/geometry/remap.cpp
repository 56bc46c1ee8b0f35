// The remap primitive: the scalar sampling rules, the homography table row, and the choice of
// kernels by processor.
#include <cmath>

#include "core/core_internal.h"
#include "core/cpu_features.h"
#include "core/parallel.h"
#include "geometry/geometry_internal.h"

namespace kiv_remap {
namespace {

// floor(v + 0.5) for v >= 0, exactly (adding 0.5 in float could round up).
inline int RoundHalfUp(float v) {
    // The cast truncates, and the fraction left is compared apart. For the float just below 0.5, v
    // + 0.5f would round to 1.0 and give 1; here i is 0, the fraction stays under 0.5 and the
    // result is 0.
    const int i = static_cast<int>(v);
    return i + (v - static_cast<float>(i) >= 0.5f ? 1 : 0);
}

// Both bounds are inclusive, and NaN fails each comparison, so it counts as outside. The row
// kernels test this before casting to int, which keeps the cast defined and the index within the
// image.
inline bool Inside(const Source& s, float x, float y) {
    return x >= 0.0f && x <= s.xMax && y >= 0.0f && y <= s.yMax;
}

// Reads the first channel of the pixel. The offset is formed in ptrdiff_t because y * step can
// pass the range of int.
inline int At(const Source& s, int x, int y) {
    return s.data[static_cast<ptrdiff_t>(y) * s.step + static_cast<ptrdiff_t>(x) * s.channels];
}

}  // namespace

// A coordinate outside the source leaves its destination byte as it was, so the caller decides the
// background. Rounding cannot step past the last column or row, since xMax and yMax are at most
// the last index.
void NearestRow(const Source& s, const float* x, const float* y, unsigned char* d, int n,
                int dstStride) {
    for (int k = 0; k < n; ++k) {
        if (!Inside(s, x[k], y[k])) continue;
        d[k * dstStride] = static_cast<unsigned char>(At(s, RoundHalfUp(x[k]), RoundHalfUp(y[k])));
    }
}

void BilinearRow(const Source& s, const float* x, const float* y, unsigned char* d, int n,
                 int dstStride) {
    for (int k = 0; k < n; ++k) {
        const float px = x[k], py = y[k];
        if (!Inside(s, px, py)) continue;
        const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
        // In the last column the right neighbour would lie outside the row, so the column itself
        // is read again. Its weight fx is 0 there, so the result is unaffected.
        const int x1 = x0 + 1 < s.width ? x0 + 1 : x0;
        const int y1 = y0 + 1 < s.height ? y0 + 1 : y0;
        const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
        const float gx = 1.0f - fx, gy = 1.0f - fy;
        // With values 10 and 20 and fx = 0.25 this gives 7.5 + 5 = 12.5; if fy is 0, the pixel
        // becomes 13.
        const float top =
            static_cast<float>(At(s, x0, y0)) * gx + static_cast<float>(At(s, x1, y0)) * fx;
        const float bottom =
            static_cast<float>(At(s, x0, y1)) * gx + static_cast<float>(At(s, x1, y1)) * fx;
        const int v = RoundHalfUp(top * gy + bottom * fy);
        d[k * dstStride] = static_cast<unsigned char>(v < 255 ? v : 255);
    }
}

namespace {

// Keys' cubic with a = -0.5: the weights of the neighbours at offsets -1, 0, 1, 2 from the
// integer part, for the fraction t.
inline void CubicWeights(float t, float* w) {
    const float a = -0.5f;
    const float t1 = 1.0f + t, t2 = 1.0f - t, t3 = 2.0f - t;
    // For t = 0 the weights are 0, 1, 0, 0, so whole coordinates reproduce the source value; for t
    // = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
    w[0] = ((a * t1 - 5.0f * a) * t1 + 8.0f * a) * t1 - 4.0f * a;
    w[1] = ((a + 2.0f) * t - (a + 3.0f)) * t * t + 1.0f;
    w[2] = ((a + 2.0f) * t2 - (a + 3.0f)) * t2 * t2 + 1.0f;
    w[3] = ((a * t3 - 5.0f * a) * t3 + 8.0f * a) * t3 - 4.0f * a;
}

inline int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

}  // namespace

void BicubicRow(const Source& s, const float* x, const float* y, unsigned char* d, int n,
                int dstStride) {
    for (int k = 0; k < n; ++k) {
        const float px = x[k], py = y[k];
        if (!Inside(s, px, py)) continue;
        const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
        float wx[4], wy[4];
        CubicWeights(px - static_cast<float>(x0), wx);
        CubicWeights(py - static_cast<float>(y0), wy);
        int cx[4];
        // Neighbours beyond an edge repeat the border pixel: at x0 = 0 in a source at least three
        // wide, the columns read are 0, 0, 1, 2.
        for (int c = 0; c < 4; ++c) cx[c] = Clamp(x0 - 1 + c, s.width - 1);
        float v = 0.0f;
        for (int r = 0; r < 4; ++r) {
            const int ry = Clamp(y0 - 1 + r, s.height - 1);
            float row = 0.0f;
            for (int c = 0; c < 4; ++c) row += wx[c] * static_cast<float>(At(s, cx[c], ry));
            v += wy[r] * row;
        }
        // The outer weights can be negative, so the sum may leave 0..255 near sharp edges. It is
        // limited before rounding because RoundHalfUp needs a value that is not negative.
        v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
        d[k * dstStride] = static_cast<unsigned char>(RoundHalfUp(v));
    }
}

// j0 offsets the column terms but not the outputs, so a long row can be made in runs through the
// same small buffers. The unnamed flag asks for streaming stores and has no effect here.
void TableRowScalar(const TableRow& r, int j0, int n, float* x, float* y, bool) {
    for (int k = 0; k < n; ++k) {
        // Float addition depends on its order, so regrouping these sums may change the last bits
        // of an entry. A zero w yields infinity or NaN, which Inside later rejects.
        const float w = (r.w[j0 + k] + r.c) + r.m22;
        x[k] = ((r.x[j0 + k] + r.a) + r.m02) / w + r.sx;
        y[k] = ((r.y[j0 + k] + r.b) + r.m12) / w + r.sy;
    }
}

namespace {

// Largest float not above v.
float FloatAtMost(int v) {
    float f = static_cast<float>(v);
    // Above 2^24 not every int has a float: 16777219 converts to 16777220 and is stepped down to
    // 16777218. Without this, a coordinate past the last pixel could pass Inside.
    if (static_cast<double>(f) > v) f = std::nextafter(f, 0.0f);
    return f;
}

}  // namespace

// The samplers stand in the order of the interpolation index, nearest, bilinear, bicubic, which
// kSampleCost follows too.
const Kernels kScalar = {{NearestRow, BilinearRow, BicubicRow}, TableRowScalar};

const Kernels* ForPath(int path) {
    return kivPickKernels<Kernels>(static_cast<eKivCpuPath>(path), &kScalar,
                                   KIV_X86_TABLE(&kiv_sse2::kRemapKernels),
                                   KIV_X86_TABLE(&kiv_avx2::kRemapKernels));
}

const Kernels* Pick() {
    // Initialised once, on the first call and safely between threads; later calls return the same
    // table.
    static const Kernels* const kernels = ForPath(kivCpuPath());
    return kernels;
}

// The fields of s may already be set when the last check fails, so they may be used only after a
// true result.
bool Describe(const IplImage* source, Source* s) {
    if (source == nullptr || source->depth != KIV_DEPTH_8U || source->imageData == nullptr ||
        source->width <= 0 || source->height <= 0 || source->nChannels < 1 ||
        source->widthStep < static_cast<long long>(source->width) * source->nChannels) {
        return false;
    }
    s->data = reinterpret_cast<const unsigned char*>(source->imageData);
    s->step = source->widthStep;
    s->channels = source->nChannels;
    s->width = source->width;
    s->height = source->height;
    s->xMax = FloatAtMost(source->width - 1);
    s->yMax = FloatAtMost(source->height - 1);
    // The last row counts without its padding: 3 rows of step 8 and 5 one-byte pixels need 2 * 8 +
    // 5 = 21 bytes.
    s->readable = static_cast<long long>(source->height - 1) * source->widthStep +
                  static_cast<long long>(source->width) * source->nChannels;
    return s->readable <= source->imageSize;
}

// The terms that depend on the column alone are computed once per table; each row then adds its
// own constants to them.
void SetColumns(const float* m, float ox, int n, TableColumns* columns) {
    columns->x.resize(n);
    columns->y.resize(n);
    columns->w.resize(n);
    for (int j = 0; j < n; ++j) {
        const float dx = static_cast<float>(j) - ox;
        columns->x[j] = m[0] * dx;
        columns->y[j] = m[3] * dx;
        columns->w[j] = m[6] * dx;
    }
}

void SetRow(const float* m, const TableColumns& columns, float dy, float sx, float sy,
            TableRow* r) {
    // The row borrows these arrays, so columns must outlive it and must not be resized while it is
    // in use.
    r->x = columns.x.data();
    r->y = columns.y.data();
    r->w = columns.w.data();
    r->a = m[1] * dy;
    r->b = m[4] * dy;
    r->c = m[7] * dy;
    r->m02 = m[2];
    r->m12 = m[5];
    r->m22 = m[8];
    r->sx = sx;
    r->sy = sy;
}

}  // namespace kiv_remap

namespace {

// True when the image's first rows rows of rowBytes bytes lie in its block.
bool Holds(const IplImage* image, long long rows, long long rowBytes) {
    // Comparing widthStep with rowBytes first also excludes a negative step, which would make the
    // block size test meaningless.
    return image->imageData != nullptr && image->widthStep >= rowBytes &&
           (rows - 1) * image->widthStep + rowBytes <= image->imageSize;
}

// The work of sampling one pixel, nearest, bilinear and bicubic, in the units of kivGrain.
constexpr long long kSampleCost[3] = {16, 32, 96};

// A map may be larger than the destination; its upper-left part is then used.
bool IsMap(const IplImage* map, const IplImage* destination) {
    return map != nullptr && map->depth == KIV_DEPTH_32F && map->nChannels == 1 &&
           map->width >= destination->width && map->height >= destination->height &&
           Holds(map, destination->height, 4LL * destination->width);
}

}  // namespace

// Arguments that fail a check make the call return with the destination unchanged. Sampling reads
// the first source channel and writes the first channel of each destination pixel.
void kivRemap(const IplImage* source, const IplImage* xMap, const IplImage* yMap,
              IplImage* destination, int interpolation) {
    using namespace kiv_remap;
    if (destination == nullptr || destination->depth != KIV_DEPTH_8U || destination->width <= 0 ||
        destination->height <= 0 || destination->nChannels < 1 ||
        !Holds(destination, destination->height,
               static_cast<long long>(destination->width) * destination->nChannels)) {
        return;
    }
    if (!IsMap(xMap, destination) || !IsMap(yMap, destination)) return;
    Source s;
    if (!Describe(source, &s)) return;
    const int index = SampleIndex(interpolation);
    const RowKernel kernel = Pick()->sample[index];
    auto rows = [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
            const float* x = reinterpret_cast<const float*>(
                xMap->imageData + static_cast<ptrdiff_t>(i) * xMap->widthStep);
            const float* y = reinterpret_cast<const float*>(
                yMap->imageData + static_cast<ptrdiff_t>(i) * yMap->widthStep);
            unsigned char* d = reinterpret_cast<unsigned char*>(
                destination->imageData + static_cast<ptrdiff_t>(i) * destination->widthStep);
            kernel(s, x, y, d, destination->width, destination->nChannels);
        }
    };
    // Any destination row may be read for any other when the destination lies in the source
    // or in a map: then the rows keep their order.
    const long long written =
        static_cast<long long>(destination->height - 1) * destination->widthStep +
        static_cast<long long>(destination->width) * destination->nChannels;
    const void* d = destination->imageData;
    if (!kivRowsIndependent(d, 0, written, s.data, 0, s.readable, 1) ||
        !kivRowsIndependent(d, 0, written, xMap->imageData, 0, xMap->imageSize, 1) ||
        !kivRowsIndependent(d, 0, written, yMap->imageData, 0, yMap->imageSize, 1)) {
        // One pass from top to bottom on the calling thread, so a row that reads bytes written
        // earlier gives the same result on each run.
        rows(0, destination->height);
        return;
    }
    kivParallelFor(destination->height, kivGrain(kSampleCost[index] * destination->width), rows);
}
