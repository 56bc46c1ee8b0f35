// Rounding and saturation rules of depth conversion, one function per rule.
#ifndef KIV_SRC_CORE_ROUNDING_H
#define KIV_SRC_CORE_ROUNDING_H

#include <cstdint>
#include <limits>

// Integer to integer: the value clamped into the destination's range.
template <typename D, typename S>
inline D kivSaturate(S v) {
    typedef std::numeric_limits<D> L;
    // Compare in a type wide enough for both ranges (all element types fit in 64 bits).
    const int64_t x = static_cast<int64_t>(v);
    const int64_t lo = static_cast<int64_t>(L::min());
    const int64_t hi = static_cast<int64_t>(L::max());
    return static_cast<D>(x < lo ? lo : (x > hi ? hi : x));
}

// Float to an unsigned or narrow signed integer: v = x + 0.5 in double (exact for every
// float), then limited to [lo, hi] and truncated toward zero. NaN takes the lower bound.
template <typename D>
inline D kivRoundSaturate(float x) {
    typedef std::numeric_limits<D> L;
    const double lo = static_cast<double>(L::min());
    const double hi = static_cast<double>(L::max());
    const double v = static_cast<double>(x) + 0.5;
    return v > lo ? (v >= hi ? L::max() : static_cast<D>(static_cast<int>(v))) : L::min();
}

// Float to 32s: v = x + 0.5 truncated to 64 bits, of which the low 32 are kept. NaN,
// infinities and magnitudes of 2^63 or more give 0.
inline int32_t kivRoundWrap32(float x) {
    const double v = static_cast<double>(x) + 0.5;
    const double kLimit = 9223372036854775808.0;  // 2^63
    if (!(v > -kLimit && v < kLimit)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v))));
}

#endif  // KIV_SRC_CORE_ROUNDING_H
