// Internal interface of the pixel arithmetic: the element rules, one function per rule, and the
// row walks that apply them.
#ifndef KIV_SRC_ARITH_INTERNAL_H
#define KIV_SRC_ARITH_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "arith/arith_simd.h"
#include "core/core_internal.h"

// Truncated quotient a / b of a dividend of at most 16 bits (|a| <= 65535) by any divisor,
// 0 when b is 0. Single precision is exact here: a fractional quotient lies at least 1/|b|
// from an integer, more than half an ulp of the float quotient, and a divisor beyond 2^24 that
// rounds on conversion still exceeds |a|, so the quotient stays below 1.
inline int32_t kivQuotientSmall(int32_t a, int32_t b) {
    // Masks rather than selects keep the loops that use this free of branches.
    const int32_t nonZero = -static_cast<int32_t>(b != 0);
    const float d = static_cast<float>(b | (~nonZero & 1));
    const int32_t q = static_cast<int32_t>(static_cast<float>(a) / d);
    return q & nonZero;
}

// Truncated quotient a / b of any 32-bit operands, 0 when b is 0. Double precision is exact for
// the same reason with 53 bits; the one quotient beyond the int range, INT_MIN / -1 = 2^31,
// wraps to INT_MIN.
inline int32_t kivQuotientWide(int32_t a, int32_t b) {
    const int32_t nonZero = -static_cast<int32_t>(b != 0);
    const double d = static_cast<double>(b | (~nonZero & 1));
    const double q = static_cast<double>(a) / d;
    const double wrapped = q >= 2147483648.0 ? -2147483648.0 : q;
    return static_cast<int32_t>(wrapped) & nonZero;
}

// Toward zero to 64 bits; NaN, infinities and values whose truncation is outside
// [-2^63, 2^63) give -2^63, whose low bits are all zero.
inline int64_t kivTruncate64(double r) {
    const double kLimit = 9223372036854775808.0;  // 2^63
    return r >= -kLimit && r < kLimit ? static_cast<int64_t>(r) : INT64_MIN;
}

// pow of widened integer operands, truncated to 64 bits.
inline int64_t kivPowInteger(int32_t base, int32_t exponent) {
    return kivTruncate64(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// pow of single-precision operands computed in double, rounded once to single precision.
inline float kivPowFloat(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// Low 32 bits of the exact square of a widened element.
inline uint32_t kivSquareLow(int32_t v) {
    return static_cast<uint32_t>(v) * static_cast<uint32_t>(v);
}

// The low bits of an integer result as an element of type T, two's complement.
template <typename T>
inline T kivLowBits(int64_t v) {
    return static_cast<T>(static_cast<uint64_t>(v));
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

// Applies op to every element of the first image's region: destination element =
// op(first element, second element). The second image and the destination are walked from
// their own region origins with their own row steps.
template <typename S1, typename S2, typename D, typename Op>
void kivWalk2(const IplImage* first, const IplImage* second, IplImage* destination, Op op) {
    const tKivPlane a = kivGetPlane(first, true);
    if (a.rows <= 0 || a.elements <= 0) return;
    if (!kivRegionFits(first, first->depth, a.elements, a.rows) ||
        !kivRegionFits(second, first->depth, a.elements, a.rows) ||
        !kivRegionFits(destination, first->depth, a.elements, a.rows)) {
        return;
    }
    const tKivPlane b = kivGetPlane(second, true);
    const tKivPlane d = kivGetPlane(destination, true);
    const char* pa = static_cast<const char*>(a.data);
    const char* pb = static_cast<const char*>(b.data);
    char* pd = static_cast<char*>(d.data);
    const int n = a.elements;
    const bool stream = kivWalkStreams(n, a.rows, sizeof(S1) + sizeof(S2) + sizeof(D));
    for (int r = 0; r < a.rows; ++r) {
        const S1* x = reinterpret_cast<const S1*>(pa + static_cast<ptrdiff_t>(r) * a.step);
        const S2* y = reinterpret_cast<const S2*>(pb + static_cast<ptrdiff_t>(r) * b.step);
        D* z = reinterpret_cast<D*>(pd + static_cast<ptrdiff_t>(r) * d.step);
        // Four vectors per turn keep more loads in flight on large images.
#pragma GCC unroll 4
        for (int i = kivRowOp<Op>::Run2(op, z, x, y, n, stream); i < n; ++i) z[i] = op(x[i], y[i]);
    }
    if (stream) kivStreamFence();
}

// The same with one source: destination element = op(source element).
template <typename S, typename D, typename Op>
void kivWalk1(const IplImage* source, IplImage* destination, Op op) {
    const tKivPlane a = kivGetPlane(source, true);
    if (a.rows <= 0 || a.elements <= 0) return;
    if (!kivRegionFits(source, source->depth, a.elements, a.rows) ||
        !kivRegionFits(destination, source->depth, a.elements, a.rows)) {
        return;
    }
    const tKivPlane d = kivGetPlane(destination, true);
    const char* pa = static_cast<const char*>(a.data);
    char* pd = static_cast<char*>(d.data);
    const int n = a.elements;
    const bool stream = kivWalkStreams(n, a.rows, sizeof(S) + sizeof(D));
    for (int r = 0; r < a.rows; ++r) {
        const S* x = reinterpret_cast<const S*>(pa + static_cast<ptrdiff_t>(r) * a.step);
        D* z = reinterpret_cast<D*>(pd + static_cast<ptrdiff_t>(r) * d.step);
#pragma GCC unroll 4
        for (int i = kivRowOp<Op>::Run1(op, z, x, n, stream); i < n; ++i) z[i] = op(x[i]);
    }
    if (stream) kivStreamFence();
}

#endif  // KIV_SRC_ARITH_INTERNAL_H
