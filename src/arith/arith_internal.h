// Internal interface of the pixel arithmetic: the element rules, one function per rule. The
// walks that apply them are the core's (core/region_walk.h).
#ifndef KIV_SRC_ARITH_INTERNAL_H
#define KIV_SRC_ARITH_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/core_internal.h"
#include "core/depth_visit.h"
#include "core/region_walk.h"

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

#endif  // KIV_SRC_ARITH_INTERNAL_H
