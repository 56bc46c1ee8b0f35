// SSE2 forms of the single-precision arithmetic: the quotients, and the powers 2 and 0.5.
// The rows of both operations share one pair of loops.
#include <emmintrin.h>

#include "arith/arith_kernels.h"
#include "core/vector_store.h"

namespace kiv_sse2 {
namespace {

// The vector rule v over whole vectors from the start of a row, four at a turn.
template <bool kStream, typename V>
inline int Apply1(float* d, const float* s, int n, V v) {
    // The result is a multiple of 4, the number of floats in a vector.
    int i = 0;
    // For n = 23 this loop reaches 16 and the next one 20; 20 is returned and 3 elements remain
    // for the caller's scalar rule.
    for (; i + 16 <= n; i += 16) {
        const __m128 a = v(_mm_loadu_ps(s + i));
        const __m128 b = v(_mm_loadu_ps(s + i + 4));
        const __m128 c = v(_mm_loadu_ps(s + i + 8));
        const __m128 e = v(_mm_loadu_ps(s + i + 12));
        // Stores come only after all four loads and computations, which keeps an in-place row with
        // d equal to s correct.
        StoreVector<kStream>(d + i, a);
        StoreVector<kStream>(d + i + 4, b);
        StoreVector<kStream>(d + i + 8, c);
        StoreVector<kStream>(d + i + 12, e);
    }
    // Uses the same kind of store as the block loop, so streaming covers every vector written
    // here.
    for (; i + 4 <= n; i += 4) StoreVector<kStream>(d + i, v(_mm_loadu_ps(s + i)));
    return i;
}

// Same stepping as Apply1 with a second source read at the same offsets; v receives the element of
// s first, which matters for division.
template <bool kStream, typename V>
inline int Apply2(float* d, const float* s, const float* t, int n, V v) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128 a = v(_mm_loadu_ps(s + i), _mm_loadu_ps(t + i));
        const __m128 b = v(_mm_loadu_ps(s + i + 4), _mm_loadu_ps(t + i + 4));
        const __m128 c = v(_mm_loadu_ps(s + i + 8), _mm_loadu_ps(t + i + 8));
        const __m128 e = v(_mm_loadu_ps(s + i + 12), _mm_loadu_ps(t + i + 12));
        StoreVector<kStream>(d + i, a);
        StoreVector<kStream>(d + i + 4, b);
        StoreVector<kStream>(d + i + 8, c);
        StoreVector<kStream>(d + i + 12, e);
    }
    for (; i + 4 <= n; i += 4) {
        StoreVector<kStream>(d + i, v(_mm_loadu_ps(s + i), _mm_loadu_ps(t + i)));
    }
    return i;
}

// Choosing the instantiation here keeps the streaming decision out of the loops.
int Divide(float* d, const float* a, const float* b, int n, bool stream) {
    const auto v = [](__m128 x, __m128 y) { return _mm_div_ps(x, y); };
    return stream ? Apply2<true>(d, a, b, n, v) : Apply2<false>(d, a, b, n, v);
}

int DivideBy(float* d, const float* a, float value, int n, bool stream) {
    // A true division by the spread constant, not a multiplication by its reciprocal, so each lane
    // equals the scalar a / value.
    const __m128 divisor = _mm_set1_ps(value);
    const auto v = [divisor](__m128 x) { return _mm_div_ps(x, divisor); };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

int DivideInto(float* d, const float* a, float value, int n, bool stream) {
    // The constant is the dividend here, so a zero element gives an infinity, or NaN when the
    // constant is also 0.
    const __m128 dividend = _mm_set1_ps(value);
    const auto v = [dividend](__m128 x) { return _mm_div_ps(dividend, x); };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

int Square(float* d, const float* a, int n, bool stream) {
    const auto v = [](__m128 x) { return _mm_mul_ps(x, x); };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

// The root rule: -inf has its sign cleared before the root, and adding +0 turns the root of
// -0 into +0.
int Root(float* d, const float* a, int n, bool stream) {
    const __m128 minusInf = _mm_set1_ps(-__builtin_inff());
    // Only the sign bit is set in -0.0f, so this works as a bit mask and not as a number.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    const auto v = [=](__m128 x) {
        // flip holds the sign bit in lanes equal to -inf and zero elsewhere, so the xor turns -inf
        // into +inf and leaves the rest alone. The root of +inf is +inf; -4 keeps its sign and
        // gives NaN. The SSE2 set has no blend instruction, hence the mask before the root.
        const __m128 flip = _mm_and_ps(_mm_cmpeq_ps(x, minusInf), sign);
        // The addition is not redundant: -0 + 0 is +0 under rounding to nearest, and a build that
        // drops it would return -0 here.
        return _mm_add_ps(_mm_sqrt_ps(_mm_xor_ps(x, flip)), zero);
    };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

}  // namespace

// A const object at namespace scope is internal by default; the declaration in the included header
// is what lets divide.cpp and power.cpp take the addresses of these tables.
const tKivDivideKernels kDivideKernels = {Divide, DivideBy, DivideInto};
const tKivPowerKernels kPowerKernels = {Square, Root};

}  // namespace kiv_sse2
