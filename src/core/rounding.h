// Rounding and saturation rules of depth conversion, one function per rule.
#ifndef KIV_SRC_CORE_ROUNDING_H
#define KIV_SRC_CORE_ROUNDING_H

#include <cfenv>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// Integer to integer: the value clamped into the destination's range. Every element type
// other than 32s fits in an int, so the comparison is made in int (which vectorises).
template <typename D, typename S>
inline D kivSaturate(S v) {
    typedef std::numeric_limits<D> L;
    const int x = static_cast<int>(v);
    const int lo = static_cast<int>(L::min());
    const int hi = static_cast<int>(L::max());
    return static_cast<D>(x < lo ? lo : (x > hi ? hi : x));
}

// Rounds toward minus infinity while it lives, then restores the caller's floating-point
// environment whole (rounding mode and any flags raised meanwhile), so a conversion leaves the
// caller's environment as it found it. The conversions compute with SSE only, so on x86-64 the
// scope saves and restores the SSE control and status register alone: a few nanoseconds, where
// the whole environment with the x87 part costs some two hundred.
#if defined(__SSE2__)
class kivRoundDownScope {
public:
    kivRoundDownScope() : saved_(_mm_getcsr()) {
        _mm_setcsr((saved_ & ~kRoundingBits) | kRoundDownBits);
    }
    ~kivRoundDownScope() { _mm_setcsr(saved_); }
    kivRoundDownScope(const kivRoundDownScope&) = delete;
    kivRoundDownScope& operator=(const kivRoundDownScope&) = delete;

private:
    static constexpr unsigned kRoundingBits = 0x6000u;
    static constexpr unsigned kRoundDownBits = 0x2000u;
    unsigned saved_;
};
#else
class kivRoundDownScope {
public:
    kivRoundDownScope() {
        std::fegetenv(&saved_);
        std::fesetround(FE_DOWNWARD);
    }
    ~kivRoundDownScope() { std::fesetenv(&saved_); }
    kivRoundDownScope(const kivRoundDownScope&) = delete;
    kivRoundDownScope& operator=(const kivRoundDownScope&) = delete;

private:
    std::fenv_t saved_;
};
#endif

// Float to an 8- or 16-bit integer: v = x + 0.5 (exact in double), limited to [lo, hi] and
// truncated toward zero; NaN gives lo. Evaluated in float, inside a kivRoundDownScope: v > lo is
// x > lo - 0.5 and v >= hi is x >= hi - 0.5, both thresholds exact; in between, x + 0.5f rounded
// downward never reaches the next integer, so truncating it gives truncate(v). (Checked against
// the double rule for all 2^32 floats by make exhaustive.)
template <typename D>
inline D kivRoundSaturate(float x) {
    typedef std::numeric_limits<D> L;
    const float lo = static_cast<float>(L::min());
    const float hi = static_cast<float>(L::max());
    float c = x > lo - 0.5f ? x : lo - 0.5f;
    c = c >= hi - 0.5f ? hi : c;
    return static_cast<D>(static_cast<int>(c + 0.5f));
}

// The same rule in double precision, as stated; the reference for kivRoundSaturate.
template <typename D>
inline D kivRoundSaturateReference(float x) {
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
    return static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v))));
}

#endif  // KIV_SRC_CORE_ROUNDING_H
