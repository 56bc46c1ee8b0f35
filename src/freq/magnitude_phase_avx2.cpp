// Phase and magnitude rows with AVX2: four complex values per double vector, the operations of
// the scalar rule lane by lane.
#include <immintrin.h>

#include "freq/freq_internal.h"

namespace kiv_avx2 {

namespace {

// Eight phases from 16 floats; element order 0 1 4 5 2 3 6 7 until the final permutation.
inline __m256 Phase8(const float* p) {
    using namespace kiv_phase;
    const __m256 v0 = _mm256_loadu_ps(p);
    const __m256 v1 = _mm256_loadu_ps(p + 8);
    const __m256 x = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 y = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(sign, x);
    const __m256 ay = _mm256_andnot_ps(sign, y);
    const __m256 num = _mm256_min_ps(ax, ay);
    // The smallest subnormal as a floor keeps den above zero, so a zero input divides 0 by a
    // positive number and t is 0.
    const __m256 den = _mm256_max_ps(_mm256_max_ps(ax, ay), _mm256_set1_ps(0x1p-149f));
    const __m256 swap = _mm256_cmp_ps(ay, ax, _CMP_GT_OQ);
    // Halving keeps nf + df finite: for re = im = 3e38 the sum is 3e38, where the unscaled one
    // would overflow.
    const __m256 f = _mm256_blendv_ps(_mm256_set1_ps(0.5f), _mm256_set1_ps(0x1p24f),
                                      _mm256_cmp_ps(den, _mm256_set1_ps(0x1p-100f), _CMP_LT_OQ));
    const __m256 nf = _mm256_mul_ps(num, f);
    const __m256 df = _mm256_mul_ps(den, f);
    const __m256 upper =
        _mm256_cmp_ps(nf, _mm256_mul_ps(_mm256_set1_ps(kTanEighthPi), df), _CMP_GE_OQ);
    // The operand order matters: min returns its second operand when the first is NaN, so infinity
    // minus infinity becomes 0.
    const __m256 n =
        _mm256_blendv_ps(num, _mm256_min_ps(_mm256_sub_ps(nf, df), _mm256_setzero_ps()), upper);
    const __m256 d = _mm256_blendv_ps(den, _mm256_add_ps(nf, df), upper);
    const __m256 t = _mm256_div_ps(n, d);
    const __m256 t2 = _mm256_mul_ps(t, t);
    __m256 q = _mm256_set1_ps(kSeries[kTerms - 1]);
    for (int k = kTerms - 2; k >= 0; --k) {
        q = _mm256_add_ps(_mm256_mul_ps(q, t2), _mm256_set1_ps(kSeries[k]));
    }
    const __m256 a = _mm256_add_ps(t, _mm256_mul_ps(_mm256_mul_ps(t, t2), q));
    // The shift spreads the sign bit over the lane, so -0.0 counts as negative, which a comparison
    // with zero would miss: re = -0.0, im = 0 gives pi.
    const __m256i negative = _mm256_srai_epi32(_mm256_castps_si256(x), 31);
    const __m256i index = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(upper), _mm256_set1_epi32(1)),
                        _mm256_and_si256(_mm256_castps_si256(swap), _mm256_set1_epi32(2))),
        _mm256_and_si256(negative, _mm256_set1_epi32(4)));
    // For re = -1, im = 2 the ratio 0.5 is above tan(pi/8), so upper, swap and negative are all
    // set and the index is 7, 3 pi/4. With t = -1/3 and no flip, the result is about 2.356 - 0.322
    // = 2.034.
    const __m256 high = _mm256_permutevar8x32_ps(_mm256_loadu_ps(kQuadrantHigh), index);
    const __m256 low = _mm256_permutevar8x32_ps(_mm256_loadu_ps(kQuadrantLow), index);
    const __m256 flip = _mm256_and_ps(_mm256_xor_ps(swap, _mm256_castsi256_ps(negative)), sign);
    // The low part joins the small term first, so that it is not lost in rounding against the high
    // part.
    const __m256 r = _mm256_add_ps(high, _mm256_add_ps(_mm256_xor_ps(a, flip), low));
    const __m256 s = _mm256_xor_ps(r, _mm256_and_ps(y, sign));
    // Lanes with a NaN input take x + y, which is NaN, whatever the steps above made of them.
    const __m256 result =
        _mm256_blendv_ps(s, _mm256_add_ps(x, y), _mm256_cmp_ps(x, y, _CMP_UNORD_Q));
    // Moving pairs of floats as doubles swaps the two middle pairs, which restores the order 0 to
    // 7.
    return _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(result), _MM_SHUFFLE(3, 1, 2, 0)));
}

// re^2 + im^2 of four complex values, in the order 0, 2, 1, 3.
inline __m256d SquaredSums(const float* p) {
    // Squares are formed in double, where no finite float overflows: 1e30 squared is 1e60.
    const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(p));
    const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
    return _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
}

// Eight at a time, so that two square roots are under way together: they bound the loop.
void MagnitudeRow(const float* complex, float* out, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 lo = _mm256_cvtpd_ps(_mm256_sqrt_pd(SquaredSums(complex + 2 * i)));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_sqrt_pd(SquaredSums(complex + 2 * i + 8)));
        const __m256 m = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
        // Each half holds its values as 0, 2, 1, 3; swapping the middle two restores the order.
        _mm256_storeu_ps(out + i, _mm256_permute_ps(m, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    if (i < count) kiv_scalar::MagnitudeRow(complex + 2 * i, out + i, count - i);
}

void PhaseRow(const float* complex, float* out, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 a = Phase8(complex + 2 * i);
        const __m256 b = Phase8(complex + 2 * i + 16);
        _mm256_storeu_ps(out + i, a);
        _mm256_storeu_ps(out + i + 8, b);
    }
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, Phase8(complex + 2 * i));
    // The scalar rule takes the last elements without reading past the row: a count of 29 runs as
    // 16, 8 and 5.
    if (i < count) kiv_scalar::PhaseRow(complex + 2 * i, out + i, count - i);
}

}  // namespace

// The extern declaration in the header gives this const table external linkage, so the path
// selection can reach it.
const tKivSpectrumKernels kSpectrumKernels = {MagnitudeRow, PhaseRow};

}  // namespace kiv_avx2
