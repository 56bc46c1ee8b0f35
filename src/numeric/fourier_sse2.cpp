// SSE2 forms of the float FFT butterflies: the four floats of two complex values sit in one
// register, each complex y is widened to double for its product, and t is narrowed back.
#include <emmintrin.h>

#include "numeric/fourier_kernels.h"

namespace kiv_sse2 {
namespace {

// w y for the complex value in y (two doubles) and the factor at re, im.
inline __m128d TimesFactor(const double* re, const double* im, __m128d y) {
    return _mm_add_pd(_mm_mul_pd(_mm_load_pd(re), y),
                      _mm_mul_pd(_mm_load_pd(im), _mm_shuffle_pd(y, y, 1)));
}

// The two complex values of a register as two doubles each.
inline __m128d Low(__m128 v) { return _mm_cvtps_pd(v); }
inline __m128d High(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }

// The butterflies (x4 low, y4 low) with factor 0 of re, im and (x4 high, y4 high) with
// factor 1.
inline void TwoButterflies(__m128* x4, __m128* y4, const double* re, const double* im) {
    const __m128d t0 = TimesFactor(re, im, Low(*y4));
    const __m128d t1 = TimesFactor(re + 2, im + 2, High(*y4));
    const __m128 t4 = _mm_movelh_ps(_mm_cvtpd_ps(t0), _mm_cvtpd_ps(t1));
    *y4 = _mm_sub_ps(*x4, t4);
    *x4 = _mm_add_ps(*x4, t4);
}

// The butterfly of the two complex values in v (span 2) with the factor at re, im.
inline __m128 AdjacentButterfly(__m128 v, const double* re, const double* im) {
    const __m128 t = _mm_cvtpd_ps(TimesFactor(re, im, High(v)));
    return _mm_movelh_ps(_mm_add_ps(v, t), _mm_sub_ps(v, t));
}

// One complex value (two floats, on a float boundary only).
inline __m128 LoadOne(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline void StoreOne(float* p, __m128 v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}

void Butterflies(float* x, float* y, const double* re, const double* im, unsigned long count) {
    unsigned long q = 0;
    for (; q + 2 <= count; q += 2) {
        __m128 x4 = _mm_loadu_ps(x + 2 * q);
        __m128 y4 = _mm_loadu_ps(y + 2 * q);
        TwoButterflies(&x4, &y4, re + 2 * q, im + 2 * q);
        _mm_storeu_ps(y + 2 * q, y4);
        _mm_storeu_ps(x + 2 * q, x4);
    }
    if (q < count) {
        const __m128 x2 = LoadOne(x + 2 * q);
        const __m128 t = _mm_cvtpd_ps(TimesFactor(re + 2 * q, im + 2 * q, Low(LoadOne(y + 2 * q))));
        StoreOne(y + 2 * q, _mm_sub_ps(x2, t));
        StoreOne(x + 2 * q, _mm_add_ps(x2, t));
    }
}

// Groups of eight stay in four registers through the three passes.
void EightValueGroups(float* x, unsigned long begin, unsigned long end, const double* re4,
                      const double* im4, const double* re8, const double* im8) {
    alignas(16) const double oneRe[2] = {1.0, 1.0}, oneIm[2] = {-0.0, 0.0};
    for (unsigned long g = begin; g < end; g += 8) {
        float* v = x + 2 * g;
        __m128 a = AdjacentButterfly(_mm_loadu_ps(v), oneRe, oneIm);
        __m128 b = AdjacentButterfly(_mm_loadu_ps(v + 4), oneRe, oneIm);
        __m128 c = AdjacentButterfly(_mm_loadu_ps(v + 8), oneRe, oneIm);
        __m128 d = AdjacentButterfly(_mm_loadu_ps(v + 12), oneRe, oneIm);
        TwoButterflies(&a, &b, re4, im4);
        TwoButterflies(&c, &d, re4, im4);
        TwoButterflies(&a, &c, re8, im8);
        TwoButterflies(&b, &d, re8 + 4, im8 + 4);
        _mm_storeu_ps(v, a);
        _mm_storeu_ps(v + 4, b);
        _mm_storeu_ps(v + 8, c);
        _mm_storeu_ps(v + 12, d);
    }
}

}  // namespace

const tKivFourierKernels kFourierKernels = {Butterflies, EightValueGroups};

}  // namespace kiv_sse2
