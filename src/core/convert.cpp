// Depth conversion between images of equal size, and the pixel block copy.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/convert_kernels.h"
#include "core/core_internal.h"
#include "core/cpu_features.h"
#include "core/depth_visit.h"
#include "core/parallel.h"
#include "core/region_walk.h"
#include "core/rounding.h"
#include "core/stream_store.h"

namespace {

// Element rules, chosen at compile time by the element types.
template <typename D, typename S>
struct Rule {
    // Integer to integer, clamped to the range of D: 300 becomes 255 in uint8_t and 70000 becomes
    // 32767 in int16_t.
    static D Apply(S v) { return kivSaturate<D>(v); }
};
template <typename S>
struct Rule<float, S> {
    // Integers of up to 16 bits convert exactly. Larger int32_t values may round, as 16777217 has
    // no float of its own.
    static float Apply(S v) { return static_cast<float>(v); }
};
template <typename D>
struct Rule<D, float> {
    // Halves go up and the result is clamped: for uint8_t, 2.5 gives 3, 300.0 gives 255 and NaN
    // gives 0.
    static D Apply(float v) { return kivRoundSaturate<D>(v); }
};
// Needed for compilation: Rule<float, S> and Rule<D, float> match this pair equally well and would
// be ambiguous. ConvertRows is instantiated for equal types too, although kivConvertWith sends
// equal depths to kivCopy at run time.
template <>
struct Rule<float, float> {
    static float Apply(float v) { return v; }
};
template <>
struct Rule<int32_t, float> {
    static int32_t Apply(float v) { return kivRoundWrap32(v); }
};

// Float sources with 8- and 16-bit destinations round under a kivRoundDownScope.
struct NoScope {};
// The 8-bit unsigned AVX2 kernel relies on this mode, as it gets floor(2c) from a conversion that
// follows the current rounding direction. The other pairs leave the thread's mode alone.
template <typename D, typename S>
using RoundingScope = typename std::conditional<std::is_same<S, float>::value && sizeof(D) <= 2,
                                                kivRoundDownScope, NoScope>::type;

// The scalar rule over a plane: the scalar path's kernels.
template <typename D, typename S>
void RulePlane(D* d, ptrdiff_t dStep, const S* s, ptrdiff_t sStep, int n, int rows, bool) {
    for (int r = 0; r < rows; ++r) {
        // Steps count bytes, so the offset is added to a char pointer; added to a D pointer it
        // would be scaled by sizeof(D).
        D* __restrict out = reinterpret_cast<D*>(reinterpret_cast<char*>(d) + r * dStep);
        const S* __restrict in =
            reinterpret_cast<const S*>(reinterpret_cast<const char*>(s) + r * sStep);
        for (int i = 0; i < n; ++i) out[i] = Rule<D, S>::Apply(in[i]);
    }
}

// The kernel of a pair in a table, or null for pairs without one.
template <typename D, typename S>
struct KernelOf {
    // Null makes ConvertRows fall back on RulePlane.
    static tKivConvertPlane<D, S> Get(const tKivConvertKernels*) { return nullptr; }
};
// The return type names D and S, so a member belonging to another pair of types fails to compile.
#define KIV_CONVERT_KERNEL(D, S, member)                                                     \
    template <>                                                                              \
    struct KernelOf<D, S> {                                                                  \
        static tKivConvertPlane<D, S> Get(const tKivConvertKernels* k) { return k->member; } \
    };
KIV_CONVERT_KERNEL(uint8_t, float, f32To8u)
KIV_CONVERT_KERNEL(int8_t, float, f32To8s)
KIV_CONVERT_KERNEL(uint16_t, float, f32To16u)
KIV_CONVERT_KERNEL(int16_t, float, f32To16s)
KIV_CONVERT_KERNEL(int16_t, int32_t, s32To16s)
KIV_CONVERT_KERNEL(uint8_t, uint16_t, u16To8u)
KIV_CONVERT_KERNEL(float, uint8_t, u8To32f)
#undef KIV_CONVERT_KERNEL

template <typename D, typename S>
void ConvertRows(IplImage* destination, const IplImage* source, const tKivConvertKernels* table) {
    const tKivPlane in = kivGetPlane(source, false);
    const tKivPlane out = kivGetPlane(destination, false);
    int n = in.elements;
    int rows = in.rows;
    // Counts the bytes read and written over the whole image, in long long because the product can
    // exceed int.
    const bool stream = kivStreams(static_cast<long long>(n) * rows * (sizeof(D) + sizeof(S)));
    // When neither plane has gaps between rows, the rows can be handled as one long row: 480 rows
    // of 640 elements become one of 307200. n and rows are updated in place, so the code below
    // must use the new values.
    kivJoinRows(kivRowsAdjoin(in, n, sizeof(S)) && kivRowsAdjoin(out, n, sizeof(D)), &n, &rows);
    const tKivConvertPlane<D, S> kernel = KernelOf<D, S>::Get(table);
    // Tells the walk whether destination rows stay clear of the source rows, because pieces that
    // overlap cannot run in an arbitrary order.
    const bool independent = kivRowsIndependent(out.data, out.step, n * sizeof(D), in.data, in.step,
                                                n * sizeof(S), rows);
    kivWalkPieces(n, rows, sizeof(D) + sizeof(S), stream, independent,
                  [&](int r0, int r1, int i0, int i1) {
                      // The rounding mode is the thread's own: each piece sets it where it runs.
                      const RoundingScope<D, S> scope;
                      (void)scope;
                      // i0 counts elements, so it is added after the row pointer has its type. A
                      // piece may start inside a row.
                      D* d = kivPlaneRow<D>(out, r0) + i0;
                      const S* s = kivPlaneRow<const S>(in, r0) + i0;
                      if (kernel != nullptr) {
                          kernel(d, out.step, s, in.step, i1 - i0, r1 - r0, stream);
                      } else {
                          RulePlane(d, out.step, s, in.step, i1 - i0, r1 - r0, false);
                      }
                  });
}

// A source without an ROI leaves the destination's as it is. Otherwise an existing ROI object is
// updated in place, and a new one is created only when there is none.
void CarryROI(IplImage* destination, const IplImage* source) {
    const IplROI* r = source->roi;
    if (r == nullptr) return;
    if (destination->roi == nullptr) {
        destination->roi = kivCreateROI(r->coi, r->xOffset, r->yOffset, r->width, r->height);
    } else {
        kivSetROI(destination->roi, r->coi, r->xOffset, r->yOffset, r->width, r->height);
    }
}

}  // namespace

namespace kiv_scalar {
// The order follows the table's members. Each entry has a different pair of types, so a misplaced
// one does not compile.
const tKivConvertKernels kConvertKernels = {
    RulePlane<uint8_t, float>, RulePlane<int8_t, float>,    RulePlane<uint16_t, float>,
    RulePlane<int16_t, float>, RulePlane<int16_t, int32_t>, RulePlane<uint8_t, uint16_t>,
    RulePlane<float, uint8_t>,
};
}  // namespace kiv_scalar

const tKivConvertKernels* kivConvertKernelsFor(eKivCpuPath path) {
    return kivPickKernels(path, &kiv_scalar::kConvertKernels,
                          KIV_X86_TABLE(&kiv_sse2::kConvertKernels),
                          KIV_X86_TABLE(&kiv_avx2::kConvertKernels));
}

const tKivConvertKernels* kivConvertKernels() {
    static const tKivConvertKernels* const kernels = kivConvertKernelsFor(kivCpuPath());
    return kernels;
}

void kivCopy(const IplImage* source, IplImage* destination) {
    if (source->imageData == nullptr || destination->imageData == nullptr) return;
    // With the same step and size the images are copied as one block, row padding included.
    if (source->widthStep == destination->widthStep &&
        source->imageSize == destination->imageSize) {
        if (source->imageSize > 0) {
            const size_t size = static_cast<size_t>(source->imageSize);
            char* to = destination->imageData;
            const char* from = source->imageData;
            // Overlapping blocks need memmove in a single call: memcpy is undefined for them, and
            // parallel blocks could overwrite source bytes not yet read.
            if (!kivRowsIndependent(to, 0, source->imageSize, from, 0, source->imageSize, 1) ||
                to == from) {
                std::memmove(to, from, size);
                return;
            }
            // Blocks of the pixel block, copied in parallel: they share no byte.
            constexpr int kBlock = 64 << 10;
            // Rounds up so that a partial block counts: 100000 bytes make 2 blocks, and the copy
            // below clips the last one to the 34464 bytes left after 65536.
            const int blocks = static_cast<int>((size + kBlock - 1) / kBlock);
            kivParallelFor(blocks, kivGrain(2LL * kBlock), [&](int b0, int b1) {
                const size_t begin = static_cast<size_t>(b0) * kBlock;
                const size_t end = static_cast<size_t>(b1) * kBlock;
                std::memcpy(to + begin, from + begin, (end < size ? end : size) - begin);
            });
        }
        return;
    }
    // Different layouts: copy each row's pixel bytes over the source's extent.
    const long long rowBytes =
        static_cast<long long>(source->width) * source->nChannels * kivElementSize(source->depth);
    // An empty row would otherwise turn into a huge size_t if negative.
    if (rowBytes <= 0) return;
    // The row index is widened before the multiplication, since offsets in a large image can pass
    // the int range. Padding bytes are not copied, and the destination needs room for the source's
    // rows.
    auto copyRows = [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            std::memmove(
                destination->imageData + static_cast<ptrdiff_t>(r) * destination->widthStep,
                source->imageData + static_cast<ptrdiff_t>(r) * source->widthStep,
                static_cast<size_t>(rowBytes));
        }
    };
    // If any rows of the two images overlap, the copy stays on this thread and goes from top to
    // bottom.
    if (!kivRowsIndependent(destination->imageData, destination->widthStep, rowBytes,
                            source->imageData, source->widthStep, rowBytes, source->height)) {
        copyRows(0, source->height);
        return;
    }
    // The grain is based on 2 * rowBytes because each row is both read and written.
    kivParallelFor(source->height, kivGrain(2 * rowBytes), copyRows);
}

// The destination comes first here, the reverse of kivCopy.
void kivConvert(IplImage* destination, const IplImage* source) {
    kivConvertWith(kivConvertKernels(), destination, source);
}

void kivConvertWith(const tKivConvertKernels* kernels, IplImage* destination,
                    const IplImage* source) {
    if (source->depth == destination->depth) {
        kivCopy(source, destination);
    } else if (source->imageData != nullptr && destination->imageData != nullptr) {
        kivVisitDepth(source->depth, [&](auto from) {
            using S = typename decltype(from)::type;
            // The nested visits turn two run-time depths into the compile-time pair D, S.
            kivVisitDepth(destination->depth, [&](auto to) {
                using D = typename decltype(to)::type;
                ConvertRows<D, S>(destination, source, kernels);
            });
        });
    }
    // Runs on every route, even when pixel data is null and nothing was converted, since kivCopy
    // does not touch the ROI.
    CarryROI(destination, source);
}
