// Homography tables and the warping of 8-bit images. The warps build their table a run of a
// row at a time and sample it at once: the same entries, and so the same pixels, as building
// the whole table and remapping it.
#include <kiv/geometry.h>

#include <vector>

#include "core/core_internal.h"
#include "core/parallel.h"
#include "core/stream_store.h"
#include "geometry/geometry_internal.h"

namespace {

typedef CKivImgTempl<float, 32> FloatImage;
typedef CKivImgTempl<unsigned char, 8> ByteImage;

// Entries per run of a fused warp: both coordinate runs stay in the first-level cache.
const int kRun = 512;

// The upper-left 3 x 3 block of M, row-major; false when M is smaller.
bool ReadHomography(const CMatrix<float>& M, float* m) {
    if (M.IsEmpty() || M.GetRows() < 3 || M.GetCols() < 3) return false;
    for (int r = 0; r < 3; ++r) {
        // Copies by row and column, so a matrix wider than three columns still yields a packed 3 x
        // 3 array; its flat storage could not be used directly.
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = M[r][c];
    }
    return true;
}

// True when a one-channel image of size has a buffer size that fits in an int.
bool Fits(Tmpl2DPoint<int> size, int elementSize) {
    // Negative sizes are turned down here, before the size computation. Zero is let through, and
    // the callers deal with a zero width themselves.
    if (size.x < 0 || size.y < 0) return false;
    int widthStep = 0, imageSize = 0;
    return kivCheckedSizes(static_cast<long long>(size.x) * elementSize, size.y, 32, &widthStep,
                           &imageSize);
}

// A one-channel float image of at least size, with its body private.
void Prepare(FloatImage& image, Tmpl2DPoint<int> size) {
    const IplImage* h = image.GetIplImageConst();
    // An image that is already large enough is kept, even when larger than size. The table then
    // fills just its upper-left part, and the other entries keep their old values.
    if (image.IsEmpty() || h->depth != KIV_DEPTH_32F || h->nChannels != 1 || h->width < size.x ||
        h->height < size.y) {
        image.Allocate(0, 0, 1, true, nullptr, nullptr);
        image.Allocate(size.x, size.y, 1, true, nullptr, nullptr);
    } else {
        image.GetBuffer();
    }
}

float* Row(FloatImage& image, int i) {
    IplImage* h = image.GetIplImage();
    // widthStep counts bytes, so the row is found on the byte pointer before the cast to float.
    // Widening i first keeps the product from overflowing an int on large images.
    return reinterpret_cast<float*>(h->imageData + static_cast<ptrdiff_t>(i) * h->widthStep);
}

void FillTable(const float* m, Tmpl2DPoint<float> srcOrigin, Tmpl2DPoint<float> dstOrigin,
               Tmpl2DPoint<int> size, FloatImage& x, FloatImage& y) {
    const kiv_remap::TableKernel table = kiv_remap::Pick()->table;
    const bool stream = kivStreams(8LL * size.x * size.y);
    kiv_remap::TableColumns columns;
    kiv_remap::SetColumns(m, dstOrigin.x, size.x, &columns);
    // Rows of the table are written by whichever thread: the bodies must be private first.
    x.GetBuffer();
    y.GetBuffer();
    // An entry costs a division, about as much as 32 bytes moved.
    kivParallelFor(size.y, kivGrain(32LL * size.x), [&](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
            kiv_remap::TableRow r;
            kiv_remap::SetRow(m, columns, static_cast<float>(i) - dstOrigin.y, srcOrigin.x,
                              srcOrigin.y, &r);
            table(r, 0, size.x, Row(x, i), Row(y, i), stream);
        }
        if (stream) kivStreamFence();
    });
}

// The table of m applied to source, a run at a time.
ByteImage Warp(const float* m, const ByteImage& source, Tmpl2DPoint<float> srcOrigin,
               Tmpl2DPoint<float> dstOrigin, Tmpl2DPoint<int> size, int interpolation) {
    ByteImage result;
    if (!Fits(size, 1)) return result;
    ByteImage destination(size.x, size.y, 1);
    kiv_remap::Source s;
    if (!destination.IsEmpty() && size.x > 0 &&
        kiv_remap::Describe(source.GetIplImageConst(), &s)) {
        const kiv_remap::Kernels* kernels = kiv_remap::Pick();
        const int index = kiv_remap::SampleIndex(interpolation);
        const kiv_remap::RowKernel sample = kernels->sample[index];
        IplImage* d = destination.GetIplImage();
        kiv_remap::TableColumns columns;
        kiv_remap::SetColumns(m, dstOrigin.x, size.x, &columns);
        // A pixel costs its table entry and its sample.
        constexpr long long kCost[3] = {48, 64, 128};
        const tKivParallelPlan plan = kivPlanParallel(size.y, kivGrain(kCost[index] * size.x));
        // Both coordinate runs of every slot.
        std::vector<float> runs(2 * static_cast<size_t>(kRun) * plan.slots);
        kivRunParallel(plan, [&](int slot, int i0, int i1) {
            float* xs = runs.data() + 2 * static_cast<size_t>(kRun) * slot;
            float* ys = xs + kRun;
            for (int i = i0; i < i1; ++i) {
                kiv_remap::TableRow r;
                kiv_remap::SetRow(m, columns, static_cast<float>(i) - dstOrigin.y, srcOrigin.x,
                                  srcOrigin.y, &r);
                unsigned char* row = reinterpret_cast<unsigned char*>(d->imageData) +
                                     static_cast<ptrdiff_t>(i) * d->widthStep;
                for (int j = 0; j < size.x; j += kRun) {
                    const int n = size.x - j < kRun ? size.x - j : kRun;
                    kernels->table(r, j, n, xs, ys, false);
                    sample(s, xs, ys, row + j, n, 1);
                }
            }
        });
    }
    result = destination;
    return result;
}

Tmpl2DPoint<float> Centre(const ByteImage& source) {
    // The halving is done on integers, so the centre is a whole pixel: a width of 5 gives 2, not
    // 2.5.
    const IplImage* h = source.GetIplImageConst();
    return {static_cast<float>(h->width / 2), static_cast<float>(h->height / 2)};
}

Tmpl2DPoint<int> SizeOf(const ByteImage& source) {
    const IplImage* h = source.GetIplImageConst();
    return {h->width, h->height};
}

}  // namespace

void MakeTransferTable(const CMatrix<float>& M, Tmpl2DPoint<float> srcOrigin,
                       Tmpl2DPoint<float> dstOrigin, Tmpl2DPoint<int> size, CRemapLUT& table) {
    float m[9];
    // Returns before Prepare, so with a matrix or size that is refused the caller's table stays as
    // it was.
    if (!ReadHomography(M, m) || !Fits(size, 4)) return;
    Prepare(table.xMap, size);
    Prepare(table.yMap, size);
    // An allocation may have failed in either map, and a zero width leaves nothing to fill.
    if (table.xMap.IsEmpty() || table.yMap.IsEmpty() || size.x == 0) return;
    FillTable(m, srcOrigin, dstOrigin, size, table.xMap, table.yMap);
}

CRemapLUT MakeTransferTable(const CMatrix<float>& M, Tmpl2DPoint<float> srcOrigin,
                            Tmpl2DPoint<float> dstOrigin, Tmpl2DPoint<int> size) {
    CRemapLUT table;
    float m[9];
    if (!ReadHomography(M, m) || !Fits(size, 4)) return table;
    FloatImage x(size.x, size.y, 1), y(size.x, size.y, 1);
    // The two maps are filled only when both exist, as each row writes to both of them.
    if (!x.IsEmpty() && !y.IsEmpty() && size.x > 0) {
        FillTable(m, srcOrigin, dstOrigin, size, x, y);
    }
    table.xMap = x;
    table.yMap = y;
    return table;
}

ByteImage TransferImage(const CMatrix<float>& M, const ByteImage& source,
                        Tmpl2DPoint<float> srcOrigin, Tmpl2DPoint<float> dstOrigin,
                        Tmpl2DPoint<int> size, int interpolation) {
    float m[9];
    // Warp needs the map from destination to source, and M goes the other way, so it is inverted.
    // The inverse is taken of the whole matrix before the 3 x 3 block is read; an inverse smaller
    // than that gives an empty image.
    if (!ReadHomography(M.Inverse(), m)) return ByteImage();
    return Warp(m, source, srcOrigin, dstOrigin, size, interpolation);
}

ByteImage TransferImageInv(const CMatrix<float>& M, const ByteImage& source,
                           Tmpl2DPoint<float> srcOrigin, Tmpl2DPoint<float> dstOrigin,
                           Tmpl2DPoint<int> size, int interpolation) {
    float m[9];
    // M already maps destination positions to source positions, so it is used as given.
    if (!ReadHomography(M, m)) return ByteImage();
    return Warp(m, source, srcOrigin, dstOrigin, size, interpolation);
}

ByteImage TransferImage(const CMatrix<float>& M, const ByteImage& source) {
    // With the centre as both origins, M acts about the middle of the image, so a rotation turns
    // it in place instead of about the top-left corner. The result has the size of the source.
    return TransferImage(M, source, Centre(source), Centre(source), SizeOf(source), 1);
}

ByteImage TransferImageInv(const CMatrix<float>& M, const ByteImage& source) {
    // Uses the same centred origins as TransferImage, with M read as the map from destination to
    // source.
    return TransferImageInv(M, source, Centre(source), Centre(source), SizeOf(source), 1);
}
