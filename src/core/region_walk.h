// Walks over the region of one or two images: the typed rows of a plane, the check that a
// region stays inside its pixel block, and the walks that apply an element rule to every
// element of a region, with an optional vector form of the rule for whole rows.
#ifndef KIV_SRC_CORE_REGION_WALK_H
#define KIV_SRC_CORE_REGION_WALK_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/core_internal.h"
#include "core/parallel.h"
#include "core/stream_store.h"

// Row r of a plane as elements of type T.
template <typename T>
inline T* kivPlaneRow(const tKivPlane& plane, int r) {
    return reinterpret_cast<T*>(static_cast<char*>(plane.data) +
                                static_cast<ptrdiff_t>(r) * plane.step);
}

// Whether the rows of a plane of elements of the given size follow each other without padding.
inline bool kivRowsAdjoin(const tKivPlane& plane, int elements, size_t elementSize) {
    return plane.step >= 0 &&
           static_cast<size_t>(plane.step) == static_cast<size_t>(elements) * elementSize;
}

// Rows of planes that all adjoin are walked as one long row when its length fits an int: the
// ends of rows, where a vector form leaves elements to the element loop and streaming stores
// wait for a boundary, then come once per plane instead of once per row.
inline void kivJoinRows(bool adjoin, int* elements, int* rows) {
    if (adjoin && *rows > 1 && static_cast<long long>(*elements) * *rows <= INT_MAX) {
        *elements *= *rows;
        *rows = 1;
    }
}

// Whether rows x elements channel elements, walked from the image's own region start, stay
// inside its pixel block, with elements of the given depth. A walk that would leave a block,
// or elements of another size, is refused: the destination is left untouched.
inline bool kivRegionFits(const IplImage* image, int depth, int elements, int rows) {
    if (image == nullptr || image->imageData == nullptr || image->depth != depth) return false;
    const long long channels = image->nChannels;
    const long long x0 = image->roi != nullptr ? image->roi->xOffset : 0;
    const long long y0 = image->roi != nullptr ? image->roi->yOffset : 0;
    const long long rowElements = static_cast<long long>(image->width) * channels;
    return channels > 0 && x0 >= 0 && y0 >= 0 && x0 * channels + elements <= rowElements &&
           y0 + rows <= image->height &&
           rowElements * kivElementSize(depth) <= static_cast<long long>(image->widthStep);
}

// Whether a walk over rows x elements elements, of elementBytes bytes in all in its sources and
// destination, streams its stores.
inline bool kivWalkStreams(int elements, int rows, size_t elementBytes) {
    return kivStreams(static_cast<long long>(elements) * rows *
                      static_cast<long long>(elementBytes));
}

// True when the destination row starts inside the source row: the element loop then reads
// elements it has just written, which a vector would read before they are written.
template <typename D, typename S>
inline bool kivTrails(const D* d, const S* s, int n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(d), b = reinterpret_cast<uintptr_t>(s);
    return a > b && a < b + static_cast<uintptr_t>(n) * sizeof(S);
}

// Elements of a long row (planes walked as one row) per item of a parallel walk.
constexpr int kKivWalkBlock = 1 << 14;

// Runs part(r0, r1, i0, i1) over elements i0 .. i1 - 1 of rows r0 .. r1 - 1 of a walk of rows x n
// elements, elementBytes bytes in all per element, in parallel pieces of rows (or of blocks of
// one long row) when the rows are independent; a piece that streams ends with the fence.
// Each element is handled once whatever the split, so the split cannot change a result.
template <typename Part>
void kivWalkPieces(int n, int rows, size_t elementBytes, bool stream, bool independent,
                   const Part& part) {
    if (!independent) {
        part(0, rows, 0, n);
        if (stream) kivStreamFence();
        return;
    }
    if (rows > 1) {
        kivParallelFor(rows, kivGrain(static_cast<long long>(n) * elementBytes),
                       [&](int r0, int r1) {
                           part(r0, r1, 0, n);
                           if (stream) kivStreamFence();
                       });
        return;
    }
    const int blocks = (n + kKivWalkBlock - 1) / kKivWalkBlock;
    kivParallelFor(blocks, kivGrain(static_cast<long long>(kKivWalkBlock) * elementBytes),
                   [&](int b0, int b1) {
                       const long long end = static_cast<long long>(b1) * kKivWalkBlock;
                       part(0, 1, b0 * kKivWalkBlock, end < n ? static_cast<int>(end) : n);
                       if (stream) kivStreamFence();
                   });
}

// The vector form of a rule with none: every element takes the element loop.
struct tKivNoRows {};

// Applies op to every element of the first image's region: destination element =
// op(first element, second element). The second image and the destination are walked from
// their own region origins with their own row steps. rows(d, a, b, n, stream), when given, is
// the vector form: it applies the rule to the leading elements of a row and returns their
// count, streaming its stores when asked (d then lies on a 32-byte boundary); the element
// loop finishes the row.
template <typename S1, typename S2, typename D, typename Op, typename Rows = tKivNoRows>
void kivWalk2(const IplImage* first, const IplImage* second, IplImage* destination, Op op,
              Rows rows = Rows()) {
    const tKivPlane a = kivGetPlane(first, true);
    if (a.rows <= 0 || a.elements <= 0) return;
    if (!kivRegionFits(first, first->depth, a.elements, a.rows) ||
        !kivRegionFits(second, first->depth, a.elements, a.rows) ||
        !kivRegionFits(destination, first->depth, a.elements, a.rows)) {
        return;
    }
    const tKivPlane b = kivGetPlane(second, true);
    const tKivPlane d = kivGetPlane(destination, true);
    int n = a.elements;
    int height = a.rows;
    const size_t bytes = sizeof(S1) + sizeof(S2) + sizeof(D);
    const bool stream = kivWalkStreams(n, height, bytes);
    kivJoinRows(kivRowsAdjoin(a, n, sizeof(S1)) && kivRowsAdjoin(b, n, sizeof(S2)) &&
                    kivRowsAdjoin(d, n, sizeof(D)),
                &n, &height);
    const bool independent =
        kivRowsIndependent(d.data, d.step, n * sizeof(D), a.data, a.step, n * sizeof(S1), height) &&
        kivRowsIndependent(d.data, d.step, n * sizeof(D), b.data, b.step, n * sizeof(S2), height);
    kivWalkPieces(n, height, bytes, stream, independent, [&](int r0, int r1, int i0, int i1) {
        const int m = i1 - i0;
        for (int r = r0; r < r1; ++r) {
            const S1* x = kivPlaneRow<const S1>(a, r) + i0;
            const S2* y = kivPlaneRow<const S2>(b, r) + i0;
            D* z = kivPlaneRow<D>(d, r) + i0;
            int i = 0;
            if constexpr (!std::is_same<Rows, tKivNoRows>::value) {
                if (!kivTrails(z, x, m) && !kivTrails(z, y, m)) {
                    const int head = stream ? kivStreamHead(z, m) : 0;
                    for (; i < head; ++i) z[i] = op(x[i], y[i]);
                    if (i < m) i += rows(z + i, x + i, y + i, m - i, stream);
                }
            }
            // Four vectors per turn keep more loads in flight on large images.
#pragma GCC unroll 4
            for (; i < m; ++i) z[i] = op(x[i], y[i]);
        }
    });
}

// The same with one source: destination element = op(source element), and
// rows(d, s, n, stream).
template <typename S, typename D, typename Op, typename Rows = tKivNoRows>
void kivWalk1(const IplImage* source, IplImage* destination, Op op, Rows rows = Rows()) {
    const tKivPlane a = kivGetPlane(source, true);
    if (a.rows <= 0 || a.elements <= 0) return;
    if (!kivRegionFits(source, source->depth, a.elements, a.rows) ||
        !kivRegionFits(destination, source->depth, a.elements, a.rows)) {
        return;
    }
    const tKivPlane d = kivGetPlane(destination, true);
    int n = a.elements;
    int height = a.rows;
    const size_t bytes = sizeof(S) + sizeof(D);
    const bool stream = kivWalkStreams(n, height, bytes);
    kivJoinRows(kivRowsAdjoin(a, n, sizeof(S)) && kivRowsAdjoin(d, n, sizeof(D)), &n, &height);
    const bool independent =
        kivRowsIndependent(d.data, d.step, n * sizeof(D), a.data, a.step, n * sizeof(S), height);
    kivWalkPieces(n, height, bytes, stream, independent, [&](int r0, int r1, int i0, int i1) {
        const int m = i1 - i0;
        for (int r = r0; r < r1; ++r) {
            const S* x = kivPlaneRow<const S>(a, r) + i0;
            D* z = kivPlaneRow<D>(d, r) + i0;
            int i = 0;
            if constexpr (!std::is_same<Rows, tKivNoRows>::value) {
                if (!kivTrails(z, x, m)) {
                    const int head = stream ? kivStreamHead(z, m) : 0;
                    for (; i < head; ++i) z[i] = op(x[i]);
                    if (i < m) i += rows(z + i, x + i, m - i, stream);
                }
            }
#pragma GCC unroll 4
            for (; i < m; ++i) z[i] = op(x[i]);
        }
    });
}

#endif  // KIV_SRC_CORE_REGION_WALK_H
