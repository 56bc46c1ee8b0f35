// AVX2 forms of the single-precision arithmetic: the quotients, and the powers 2 and 0.5.
// The rows of both operations share one pair of loops.
#include <immintrin.h>

#include "arith/arith_kernels.h"
#include "core/vector_store_avx2.h"

namespace kiv_avx2 {
namespace {

// The vector rule v over whole vectors from the start of a row, four at a turn.
template <bool kStream, typename V>
inline int Apply1(float* d, const float* s, int n, V v) {
    // Counts finished elements, not vectors, and doubles as the return value.
    int i = 0;
    // For n = 45 this loop runs once and reaches 32, the next loop reaches 40, and 40 is returned.
    // The last 5 elements are left to the caller, so nothing past the row is read or written.
    for (; i + 32 <= n; i += 32) {
        const __m256 a = v(_mm256_loadu_ps(s + i));
        const __m256 b = v(_mm256_loadu_ps(s + i + 8));
        const __m256 c = v(_mm256_loadu_ps(s + i + 16));
        const __m256 e = v(_mm256_loadu_ps(s + i + 24));
        // All four results are computed before the first store, so a row may be processed in place
        // with d equal to s.
        StoreVector<kStream>(d + i, a);
        StoreVector<kStream>(d + i + 8, b);
        StoreVector<kStream>(d + i + 16, c);
        StoreVector<kStream>(d + i + 24, e);
    }
    // The remaining whole vectors, at most three, one at a time.
    for (; i + 8 <= n; i += 8) StoreVector<kStream>(d + i, v(_mm256_loadu_ps(s + i)));
    return i;
}

// The two-source form of Apply1: s and t advance by the same index, so both must hold n elements.
template <bool kStream, typename V>
inline int Apply2(float* d, const float* s, const float* t, int n, V v) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256 a = v(_mm256_loadu_ps(s + i), _mm256_loadu_ps(t + i));
        const __m256 b = v(_mm256_loadu_ps(s + i + 8), _mm256_loadu_ps(t + i + 8));
        const __m256 c = v(_mm256_loadu_ps(s + i + 16), _mm256_loadu_ps(t + i + 16));
        const __m256 e = v(_mm256_loadu_ps(s + i + 24), _mm256_loadu_ps(t + i + 24));
        StoreVector<kStream>(d + i, a);
        StoreVector<kStream>(d + i + 8, b);
        StoreVector<kStream>(d + i + 16, c);
        StoreVector<kStream>(d + i + 24, e);
    }
    for (; i + 8 <= n; i += 8) {
        StoreVector<kStream>(d + i, v(_mm256_loadu_ps(s + i), _mm256_loadu_ps(t + i)));
    }
    return i;
}

// The run-time flag picks one of two instantiations here, once per row, so the loops hold no test
// of it.
int Divide(float* d, const float* a, const float* b, int n, bool stream) {
    const auto v = [](__m256 x, __m256 y) { return _mm256_div_ps(x, y); };
    return stream ? Apply2<true>(d, a, b, n, v) : Apply2<false>(d, a, b, n, v);
}

int DivideBy(float* d, const float* a, float value, int n, bool stream) {
    // The constant is spread over all eight lanes once, outside the loop.
    const __m256 divisor = _mm256_set1_ps(value);
    const auto v = [divisor](__m256 x) { return _mm256_div_ps(x, divisor); };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

// Differs from DivideBy only in the operand order: the constant is the first operand of the
// division.
int DivideInto(float* d, const float* a, float value, int n, bool stream) {
    const __m256 dividend = _mm256_set1_ps(value);
    const auto v = [dividend](__m256 x) { return _mm256_div_ps(dividend, x); };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

int Square(float* d, const float* a, int n, bool stream) {
    const auto v = [](__m256 x) { return _mm256_mul_ps(x, x); };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

// The root rule: the root of -inf is +inf, and adding +0 turns the root of -0 into +0.
int Root(float* d, const float* a, int n, bool stream) {
    // This value needs separate handling because the square root instruction gives NaN for it.
    const __m256 minusInf = _mm256_set1_ps(-__builtin_inff());
    const __m256 inf = _mm256_set1_ps(__builtin_inff());
    const __m256 zero = _mm256_setzero_ps();
    const auto v = [=](__m256 x) {
        // The root is taken in every lane and the -inf lanes are replaced afterwards. Lanes 4, -0,
        // -inf and -4 give 2, -0, NaN and NaN here, then 2, +0, +inf and NaN at the end. The
        // ordered comparison is false for NaN, so NaN inputs keep their NaN.
        const __m256 r = _mm256_sqrt_ps(x);
        return _mm256_add_ps(_mm256_blendv_ps(r, inf, _mm256_cmp_ps(x, minusInf, _CMP_EQ_OQ)),
                             zero);
    };
    return stream ? Apply1<true>(d, a, n, v) : Apply1<false>(d, a, n, v);
}

}  // namespace

// Positional: DivideBy and DivideInto have the same type, so the compiler would not notice a swap.
const tKivDivideKernels kDivideKernels = {Divide, DivideBy, DivideInto};
const tKivPowerKernels kPowerKernels = {Square, Root};

}  // namespace kiv_avx2
