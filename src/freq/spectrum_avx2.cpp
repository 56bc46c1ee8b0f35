// Phase and magnitude rows with AVX2: four complex values per double vector, the operations of
// the scalar rule lane by lane.
#include <immintrin.h>

#include "freq/freq_internal.h"

namespace kiv_avx2 {

namespace {

// Four complex values from 8 floats: the real parts and the imaginary parts, in double.
inline void Load4(const float* p, __m256d* re, __m256d* im) {
    // The eight floats are loaded as two 128-bit halves because the shuffles then keep the values
    // in order 0 to 3, with no step across 256-bit lanes.
    const __m128 a = _mm_loadu_ps(p);
    const __m128 b = _mm_loadu_ps(p + 4);
    *re = _mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    *im = _mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Follows the scalar Atan2 without branches: both outcomes of each test are computed, and a mask
// picks one per lane.
inline __m256d Atan2(__m256d y, __m256d x) {
    using namespace kiv_phase;
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d nan = _mm256_cmp_pd(x, y, _CMP_UNORD_Q);
    const __m256d ax = _mm256_andnot_pd(sign, x);
    const __m256d ay = _mm256_andnot_pd(sign, y);
    const __m256d swap = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    // blendv takes its second operand where the mask is set, so swapped lanes get ax as numerator
    // and ay as denominator.
    __m256d num = _mm256_blendv_pd(ay, ax, swap);
    __m256d den = _mm256_blendv_pd(ax, ay, swap);
    // den is the larger magnitude, so zero here means both are zero; 0/1 then replaces 0/0.
    const __m256d none = _mm256_cmp_pd(den, zero, _CMP_EQ_OQ);
    num = _mm256_blendv_pd(num, zero, none);
    den = _mm256_blendv_pd(den, one, none);
    // Two infinities become 1/1, since infinity over infinity would be NaN.
    const __m256d infinite = _mm256_cmp_pd(num, _mm256_set1_pd(__builtin_inf()), _CMP_EQ_OQ);
    num = _mm256_blendv_pd(num, one, infinite);
    den = _mm256_blendv_pd(den, one, infinite);
    const __m256d sqrt3 = _mm256_set1_pd(kSqrt3);
    const __m256d upper =
        _mm256_cmp_pd(num, _mm256_mul_pd(_mm256_set1_pd(kTanTwelfthPi), den), _CMP_GT_OQ);
    // Product and sum are separate operations, as in the scalar expression; a fused form rounds
    // once instead of twice and could change the last bit.
    const __m256d n = _mm256_blendv_pd(num, _mm256_sub_pd(_mm256_mul_pd(num, sqrt3), den), upper);
    const __m256d d = _mm256_blendv_pd(den, _mm256_add_pd(num, _mm256_mul_pd(den, sqrt3)), upper);
    const __m256d t = _mm256_div_pd(n, d);
    const __m256d t2 = _mm256_mul_pd(t, t);
    __m256d p = _mm256_set1_pd(kSeries[0]);
    for (int k = 1; k < kTerms; ++k) {
        p = _mm256_add_pd(_mm256_mul_pd(p, t2), _mm256_set1_pd(kSeries[k]));
    }
    const __m256d series = _mm256_add_pd(t, _mm256_mul_pd(_mm256_mul_pd(t, t2), p));
    const __m256d a =
        _mm256_add_pd(_mm256_blendv_pd(zero, _mm256_set1_pd(kSixthPi), upper), series);
    const __m256d r = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(kHalfPi), a), swap);
    // blendv selects by the sign bit: the quadrant of x, then of y.
    const __m256d q = _mm256_blendv_pd(r, _mm256_sub_pd(_mm256_set1_pd(kPi), r), x);
    // The raw y is the mask, so -0.0 gives a negated angle just as signbit does in the scalar
    // rule.
    const __m256d s = _mm256_blendv_pd(q, _mm256_xor_pd(q, sign), y);
    // Applied last, so that whatever the steps above made of a NaN lane is overwritten by x + y.
    return _mm256_blendv_pd(s, _mm256_add_pd(x, y), nan);
}

void MagnitudeRow(const float* complex, float* out, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(complex + 2 * i));
        const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(complex + 2 * i + 4));
        // re^2 + im^2 of values 0, 2, 1, 3.
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        const __m128 m = _mm256_cvtpd_ps(_mm256_sqrt_pd(sums));
        // hadd works within each 128-bit lane and leaves the order 0, 2, 1, 3; exchanging the
        // middle two restores 0, 1, 2, 3.
        _mm_storeu_ps(out + i, _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    // The one to three values left over go to the scalar row. With count = 7 it starts at float 8
    // of the input and element 4 of the output.
    if (i < count) kiv_scalar::MagnitudeRow(complex + 2 * i, out + i, count - i);
}

void PhaseRow(const float* complex, float* out, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256d re, im;
        Load4(complex + 2 * i, &re, &im);
        // The imaginary part is y and comes first.
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(Atan2(im, re)));
    }
    if (i < count) kiv_scalar::PhaseRow(complex + 2 * i, out + i, count - i);
}

}  // namespace

// The entries are matched by position and both functions have the same signature, so exchanging
// them would still compile.
const tKivSpectrumKernels kSpectrumKernels = {MagnitudeRow, PhaseRow};

}  // namespace kiv_avx2
