// AVX2 forms of the float FFT butterflies: four complex values a register, each pair of
// complex y widened to four doubles for its products, and t narrowed back.
#include <immintrin.h>

#include "numeric/fourier_kernels.h"

namespace kiv_avx2 {
namespace {

// w y for the two complex values in y (four doubles) with the two factors at re, im.
inline __m256d TimesFactors(__m256d re, __m256d im, __m256d y) {
    return _mm256_add_pd(_mm256_mul_pd(re, y), _mm256_mul_pd(im, _mm256_permute_pd(y, 5)));
}

// The butterflies of the four complex values of x and y; factors fa for values 0 and 1,
// fb for values 2 and 3.
inline void FourButterflies(__m256* x, __m256* y, __m256d reA, __m256d imA, __m256d reB,
                            __m256d imB) {
    const __m256d t0 = TimesFactors(reA, imA, _mm256_cvtps_pd(_mm256_castps256_ps128(*y)));
    const __m256d t1 = TimesFactors(reB, imB, _mm256_cvtps_pd(_mm256_extractf128_ps(*y, 1)));
    const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(t1), _mm256_cvtpd_ps(t0));
    *y = _mm256_sub_ps(*x, t);
    *x = _mm256_add_ps(*x, t);
}

// Two butterflies in 128-bit registers, for the end of a row.
inline void TwoButterflies(float* x, float* y, const double* re, const double* im) {
    const __m128 x4 = _mm_loadu_ps(x);
    const __m256d t =
        TimesFactors(_mm256_loadu_pd(re), _mm256_loadu_pd(im), _mm256_cvtps_pd(_mm_loadu_ps(y)));
    const __m128 t4 = _mm256_cvtpd_ps(t);
    _mm_storeu_ps(y, _mm_sub_ps(x4, t4));
    _mm_storeu_ps(x, _mm_add_ps(x4, t4));
}

inline void OneButterfly(float* x, float* y, const double* re, const double* im) {
    const __m128 x2 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)));
    const __m128 y2 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
    const __m128d yd = _mm_cvtps_pd(y2);
    const __m128d td = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(re), yd),
                                  _mm_mul_pd(_mm_loadu_pd(im), _mm_shuffle_pd(yd, yd, 1)));
    const __m128 t = _mm_cvtpd_ps(td);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y), _mm_castps_si128(_mm_sub_ps(x2, t)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x), _mm_castps_si128(_mm_add_ps(x2, t)));
}

void Butterflies(float* x, float* y, const double* re, const double* im, unsigned long count) {
    unsigned long q = 0;
    for (; q + 4 <= count; q += 4) {
        __m256 x8 = _mm256_loadu_ps(x + 2 * q);
        __m256 y8 = _mm256_loadu_ps(y + 2 * q);
        FourButterflies(&x8, &y8, _mm256_loadu_pd(re + 2 * q), _mm256_loadu_pd(im + 2 * q),
                        _mm256_loadu_pd(re + 2 * q + 4), _mm256_loadu_pd(im + 2 * q + 4));
        _mm256_storeu_ps(y + 2 * q, y8);
        _mm256_storeu_ps(x + 2 * q, x8);
    }
    if (q + 2 <= count) {
        TwoButterflies(x + 2 * q, y + 2 * q, re + 2 * q, im + 2 * q);
        q += 2;
    }
    if (q < count) OneButterfly(x + 2 * q, y + 2 * q, re + 2 * q, im + 2 * q);
}

// The butterflies of span 2, whose factor is (1, 0): the product 0 y and the sum y + 0 y are
// exact in single precision as in double (a sum with a zero is exact, with the same sign and NaN
// rules, and 1 y is y), so they are formed in single precision, eight lanes at a time.
inline void FirstButterflies(__m256* x, __m256* y) {
    const __m256 zero = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    const __m256 t = _mm256_add_ps(*y, _mm256_mul_ps(zero, _mm256_permute_ps(*y, 0xB1)));
    *y = _mm256_sub_ps(*x, t);
    *x = _mm256_add_ps(*x, t);
}

// A group of eight complex values c0..c7 stays in two registers through the three passes;
// the complex values (64 bits each) are regrouped between them.
void EightValueGroups(float* x, unsigned long begin, unsigned long end, const double* re4,
                      const double* im4, const double* re8, const double* im8) {
    // Span 4: factors 0 and 1 for c0, c1 and again for c4, c5.
    const __m256d w4re = _mm256_loadu_pd(re4), w4im = _mm256_loadu_pd(im4);
    const __m256d w8reA = _mm256_loadu_pd(re8), w8imA = _mm256_loadu_pd(im8);
    const __m256d w8reB = _mm256_loadu_pd(re8 + 4), w8imB = _mm256_loadu_pd(im8 + 4);
    for (unsigned long g = begin; g < end; g += 8) {
        float* v = x + 2 * g;
        const __m256d v0 = _mm256_castps_pd(_mm256_loadu_ps(v));      // c0 c1 | c2 c3
        const __m256d v1 = _mm256_castps_pd(_mm256_loadu_ps(v + 8));  // c4 c5 | c6 c7
        // Span 2: x = c0 c4 | c2 c6, y = c1 c5 | c3 c7.
        __m256 x = _mm256_castpd_ps(_mm256_unpacklo_pd(v0, v1));
        __m256 y = _mm256_castpd_ps(_mm256_unpackhi_pd(v0, v1));
        FirstButterflies(&x, &y);
        // Back to c0 c1 | c2 c3 and c4 c5 | c6 c7, then span 4: x = c0 c1 | c4 c5,
        // y = c2 c3 | c6 c7.
        const __m256d a = _mm256_unpacklo_pd(_mm256_castps_pd(x), _mm256_castps_pd(y));
        const __m256d b = _mm256_unpackhi_pd(_mm256_castps_pd(x), _mm256_castps_pd(y));
        x = _mm256_castpd_ps(_mm256_permute2f128_pd(a, b, 0x20));
        y = _mm256_castpd_ps(_mm256_permute2f128_pd(a, b, 0x31));
        FourButterflies(&x, &y, w4re, w4im, w4re, w4im);
        // Span 8: x = c0 c1 | c2 c3, y = c4 c5 | c6 c7.
        const __m256 lo = _mm256_permute2f128_ps(x, y, 0x20);
        const __m256 hi = _mm256_permute2f128_ps(x, y, 0x31);
        x = lo;
        y = hi;
        FourButterflies(&x, &y, w8reA, w8imA, w8reB, w8imB);
        _mm256_storeu_ps(v, x);
        _mm256_storeu_ps(v + 8, y);
    }
}

}  // namespace

const tKivFourierKernels kFourierKernels = {Butterflies, EightValueGroups};

}  // namespace kiv_avx2
