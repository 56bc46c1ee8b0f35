// Phase and magnitude rows with SSE2: the operations of the scalar rule lane by lane, two
// doubles or four floats at a time.
#include <emmintrin.h>

#include "freq/freq_internal.h"

namespace kiv_sse2 {

namespace {

// Bitwise choice per lane: each mask lane must be all ones or all zeros, as the SSE2 comparisons
// return it, because a partial mask would mix the bits of both values.
inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Two magnitudes from four floats, in the low half.
inline __m128 Magnitude2(const float* p) {
    const __m128 v = _mm_loadu_ps(p);
    const __m128d a = _mm_cvtps_pd(v);
    // The conversion to double reads just the low two floats, so the upper pair is moved down
    // first.
    const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    const __m128d a2 = _mm_mul_pd(a, a);
    const __m128d b2 = _mm_mul_pd(b, b);
    // For the values (3, 4) and (6, 8) this adds (9, 36) and (16, 64), giving (25, 100) and the
    // magnitudes 5 and 10. In double the square of a finite float cannot overflow.
    const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2));
    return _mm_cvtpd_ps(_mm_sqrt_pd(sums));
}

void MagnitudeRow(const float* complex, float* out, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 lo = Magnitude2(complex + 2 * i);
        const __m128 hi = Magnitude2(complex + 2 * i + 4);
        _mm_storeu_ps(out + i, _mm_movelh_ps(lo, hi));
    }
    if (i < count) kiv_scalar::MagnitudeRow(complex + 2 * i, out + i, count - i);
}

inline __m128 Phase4(const float* p) {
    using namespace kiv_phase;
    const __m128 v0 = _mm_loadu_ps(p);
    const __m128 v1 = _mm_loadu_ps(p + 4);
    const __m128 x = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 y = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 ax = _mm_andnot_ps(sign, x);
    const __m128 ay = _mm_andnot_ps(sign, y);
    const __m128 num = _mm_min_ps(ax, ay);
    // The floor is the smallest positive float: it turns 0/0 into 0 and leaves every other
    // denominator as it is.
    const __m128 den = _mm_max_ps(_mm_max_ps(ax, ay), _mm_set1_ps(0x1p-149f));
    const __m128 swap = _mm_cmpgt_ps(ay, ax);
    // Tiny operands are scaled up out of the subnormal range; the others are halved so that nf +
    // df cannot overflow.
    const __m128 f =
        Select(_mm_cmplt_ps(den, _mm_set1_ps(0x1p-100f)), _mm_set1_ps(0x1p24f), _mm_set1_ps(0.5f));
    const __m128 nf = _mm_mul_ps(num, f);
    const __m128 df = _mm_mul_ps(den, f);
    const __m128 upper = _mm_cmpge_ps(nf, _mm_mul_ps(_mm_set1_ps(kTanEighthPi), df));
    // With x = 4 and y = 3, nf = 1.5 and df = 2, so t = -0.5 / 3.5 = -1/7, the tangent of the
    // angle less pi/4. For two infinities nf - df is NaN, and min returns its second operand,
    // zero; the operand order matters.
    const __m128 n = Select(upper, _mm_min_ps(_mm_sub_ps(nf, df), _mm_setzero_ps()), num);
    const __m128 d = Select(upper, _mm_add_ps(nf, df), den);
    const __m128 t = _mm_div_ps(n, d);
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 q = _mm_set1_ps(kSeries[kTerms - 1]);
    for (int k = kTerms - 2; k >= 0; --k)
        q = _mm_add_ps(_mm_mul_ps(q, t2), _mm_set1_ps(kSeries[k]));
    const __m128 a = _mm_add_ps(t, _mm_mul_ps(_mm_mul_ps(t, t2), q));
    // The shift spreads the sign bit over the lane, so -0.0 counts as negative, which a comparison
    // with zero would miss.
    const __m128i negative = _mm_srai_epi32(_mm_castps_si128(x), 31);
    // Bit 0 is upper, bit 1 swap, bit 2 negative x: x = -3, y = 4 gives index 7.
    const __m128i index =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_castps_si128(upper), _mm_set1_epi32(1)),
                                  _mm_and_si128(_mm_castps_si128(swap), _mm_set1_epi32(2))),
                     _mm_and_si128(negative, _mm_set1_epi32(4)));
    alignas(16) int lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), index);
    const __m128 high = _mm_setr_ps(kQuadrantHigh[lanes[0]], kQuadrantHigh[lanes[1]],
                                    kQuadrantHigh[lanes[2]], kQuadrantHigh[lanes[3]]);
    const __m128 low = _mm_setr_ps(kQuadrantLow[lanes[0]], kQuadrantLow[lanes[1]],
                                   kQuadrantLow[lanes[2]], kQuadrantLow[lanes[3]]);
    // Swapping and a negative x each reverse the direction of the angle, so a is negated when
    // exactly one of them holds.
    const __m128 flip = _mm_and_ps(_mm_xor_ps(swap, _mm_castsi128_ps(negative)), sign);
    const __m128 r = _mm_add_ps(high, _mm_add_ps(_mm_xor_ps(a, flip), low));
    const __m128 s = _mm_xor_ps(r, _mm_and_ps(y, sign));
    // Min and max can drop a NaN, so unordered lanes are replaced by x + y, which is NaN.
    return Select(_mm_cmpunord_ps(x, y), _mm_add_ps(x, y), s);
}

void PhaseRow(const float* complex, float* out, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(out + i, Phase4(complex + 2 * i));
    if (i < count) kiv_scalar::PhaseRow(complex + 2 * i, out + i, count - i);
}

}  // namespace

const tKivSpectrumKernels kSpectrumKernels = {MagnitudeRow, PhaseRow};

}  // namespace kiv_sse2
