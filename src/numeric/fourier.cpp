// Radix-2 decimation-in-time FFTs of interleaved complex data, in place: bit reversal, then
// butterfly passes whose twiddle factors come from the trigonometric recurrence (two sines per
// span, in double precision).
#include <kiv/numeric.h>

#include <cmath>
#include <cstring>

#include "numeric/row_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace NumericalRecipes {
namespace {

using detail::D;

// The literal (slightly above 2 pi) from which every angle is formed.
constexpr double kTwoPi = 6.28318530717959;

inline bool PowerOfTwo(unsigned long n) { return n != 0 && (n & (n - 1)) == 0; }
inline bool Direction(int isign) { return isign == 1 || isign == -1; }

// Coefficients of the recurrence w <- w + w (wpr + i wpi) for one span of angle theta.
struct Recurrence {
    double wpr, wpi;
};

inline Recurrence Coefficients(double theta) {
    const double wtemp = std::sin(0.5 * theta);
    return {-2.0 * wtemp * wtemp, std::sin(theta)};
}

inline void Advance(double* wr, double* wi, const Recurrence& rc) {
    const double w0 = *wr;
    *wr = w0 * rc.wpr - *wi * rc.wpi + w0;
    *wi = *wi * rc.wpr + w0 * rc.wpi + *wi;
}

// x + t and x - t with t = w y: the products are formed in double and t is rounded to T. A
// single sum or difference of two T values rounds to the same T whether it is formed in T or
// in double, so those are formed in T.
template <typename T>
inline void Butterfly(T* __restrict x, T* __restrict y, double wr, double wi) {
    const double yr = y[0], yi = y[1];
    const T tr = wr * yr - wi * yi;
    const T ti = wr * yi + wi * yr;
    y[0] = x[0] - tr;
    y[1] = x[1] - ti;
    x[0] += tr;
    x[1] += ti;
}

// A twiddle factor kept as {wr, wr, -wi, wi}: w y is then {wr, wr} * {yr, yi} plus
// {-wi, wi} * {yi, yr} lane by lane, and adding (-wi) yi is subtracting wi yi, so the lanes
// hold exactly wr yr - wi yi and wr yi + wi yr.
struct alignas(16) Twiddle {
    double lanes[4];
};

inline Twiddle MakeTwiddle(double wr, double wi) { return {{wr, wr, -wi, wi}}; }

// Butterflies at offsets q = 0..count-1 of x and y with the factors w[q].
template <typename T>
inline void Butterflies(T* x, T* y, const Twiddle* w, unsigned long count) {
    for (unsigned long q = 0; q < count; ++q)
        Butterfly(x + 2 * q, y + 2 * q, w[q].lanes[0], w[q].lanes[3]);
}

#if defined(__SSE2__)
// Float butterflies two at a time: the four floats of each operand sit in one register, each
// complex y is widened to double for its product, and t is narrowed back.
inline __m128d TimesFactor(const Twiddle& w, __m128d y) {
    return _mm_add_pd(_mm_mul_pd(_mm_load_pd(w.lanes), y),
                      _mm_mul_pd(_mm_load_pd(w.lanes + 2), _mm_shuffle_pd(y, y, 1)));
}

// The butterflies (x4 low, y4 low) with w0 and (x4 high, y4 high) with w1.
inline void TwoButterflies(__m128* x4, __m128* y4, const Twiddle& w0, const Twiddle& w1) {
    const __m128d t0 = TimesFactor(w0, _mm_cvtps_pd(*y4));
    const __m128d t1 = TimesFactor(w1, _mm_cvtps_pd(_mm_movehl_ps(*y4, *y4)));
    const __m128 t4 = _mm_movelh_ps(_mm_cvtpd_ps(t0), _mm_cvtpd_ps(t1));
    *y4 = _mm_sub_ps(*x4, t4);
    *x4 = _mm_add_ps(*x4, t4);
}

// The butterfly of the two complex values in v (span 2).
inline __m128 AdjacentButterfly(__m128 v, const Twiddle& w) {
    const __m128 t = _mm_cvtpd_ps(TimesFactor(w, _mm_cvtps_pd(_mm_movehl_ps(v, v))));
    return _mm_movelh_ps(_mm_add_ps(v, t), _mm_sub_ps(v, t));
}

template <>
inline void Butterflies(float* x, float* y, const Twiddle* w, unsigned long count) {
    unsigned long q = 0;
    for (; q + 2 <= count; q += 2) {
        __m128 x4 = _mm_loadu_ps(x + 2 * q);
        __m128 y4 = _mm_loadu_ps(y + 2 * q);
        TwoButterflies(&x4, &y4, w[q], w[q + 1]);
        _mm_storeu_ps(y + 2 * q, y4);
        _mm_storeu_ps(x + 2 * q, x4);
    }
    for (; q < count; ++q) Butterfly(x + 2 * q, y + 2 * q, w[q].lanes[0], w[q].lanes[3]);
}
#endif

// Exchanges the values at k and at the bit-reversed k, walking k upwards with a running
// reversed index j. Element k of a line is the run of `run` complex values at k * run; the
// lines repeat every `period` values up to `total`. Advancing j clears its leading set bits
// (from the bit of value n/2 down) and sets the first clear one: as many bits as k + 1 has
// trailing zeros, plus one, counted from the top.
template <typename T>
void BitReverse(T* x, unsigned long n, unsigned long run, unsigned long period,
                unsigned long total) {
    unsigned long j = 0;
    for (unsigned long k = 0; k < n; ++k) {
        if (j > k) {
            for (unsigned long b = 0; b < total; b += period) {
                T* __restrict p = x + 2 * (b + k * run);
                T* __restrict q = x + 2 * (b + j * run);
                for (unsigned long t = 0; t < 2 * run; ++t) {
                    const T v = p[t];
                    p[t] = q[t];
                    q[t] = v;
                }
            }
        }
        if (k + 1 < n) j ^= n - (n >> (__builtin_ctzl(k + 1) + 1));
    }
}

// The same exchanges for one line of complex values (four1). Up to a cache-sized length every
// k loads both values and stores each back either exchanged or as it was, without a branch; a
// pair met again with j < k is simply stored unchanged.
template <typename T>
void BitReverseLine(T* x, unsigned long n) {
    if (n * 2 * sizeof(T) > (256u << 10)) {
        BitReverse(x, n, 1, n, n);
        return;
    }
    constexpr int kWords = 2 * sizeof(T) / sizeof(unsigned long long);
    unsigned long j = 0;
    for (unsigned long k = 0; k < n; ++k) {
        unsigned long long a[kWords], b[kWords];
        std::memcpy(a, x + 2 * k, sizeof a);
        std::memcpy(b, x + 2 * j, sizeof b);
        const bool exchange = j > k;
        for (int w = 0; w < kWords; ++w) {
            const unsigned long long ak = exchange ? b[w] : a[w];
            const unsigned long long bj = exchange ? a[w] : b[w];
            a[w] = ak;
            b[w] = bj;
        }
        std::memcpy(x + 2 * k, a, sizeof a);
        std::memcpy(x + 2 * j, b, sizeof b);
        if (k + 1 < n) j ^= n - (n >> (__builtin_ctzl(k + 1) + 1));
    }
}

// Twiddle factors are produced by the recurrence a chunk at a time, and each chunk is applied
// to every group before the next is produced: the offsets of a group are then walked in order,
// and the factors keep exactly the sequence the recurrence gives.
constexpr unsigned long kTwiddleChunk = 64;

// Below this many groups a pass advances the recurrence between the butterflies themselves,
// so that the two overlap.
constexpr unsigned long kFewGroups = 8;

// One butterfly pass of span L over the groups starting in [begin, end).
template <typename T>
void Pass(T* x, unsigned long begin, unsigned long end, unsigned long L, const Recurrence& rc) {
    const unsigned long half = L >> 1;
    double wr = 1.0, wi = 0.0;
    if ((end - begin) / L < kFewGroups) {
        for (unsigned long q = 0; q < half; ++q) {
            for (unsigned long g = begin; g < end; g += L) {
                T* xa = x + 2 * (g + q);
                Butterfly(xa, xa + 2 * half, wr, wi);
            }
            Advance(&wr, &wi, rc);
        }
        return;
    }
    Twiddle w[kTwiddleChunk];
    for (unsigned long q0 = 0; q0 < half; q0 += kTwiddleChunk) {
        const unsigned long count = half - q0 < kTwiddleChunk ? half - q0 : kTwiddleChunk;
        for (unsigned long q = 0; q < count; ++q) {
            w[q] = MakeTwiddle(wr, wi);
            Advance(&wr, &wi, rc);
        }
        for (unsigned long g = begin; g < end; g += L) {
            T* xa = x + 2 * (g + q0);
            T* ya = xa + 2 * half;
            Butterflies(xa, ya, w, count);
        }
    }
}

template <typename T>
void EightValueGroups(T* x, unsigned long begin, unsigned long end, const Twiddle* w4,
                      const Twiddle* w8) {
    for (unsigned long g = begin; g < end; g += 8) {
        T* v = x + 2 * g;
        for (int q = 0; q < 8; q += 2) Butterfly(v + 2 * q, v + 2 * q + 2, 1.0, 0.0);
        Butterflies(v, v + 4, w4, 2);
        Butterflies(v + 8, v + 12, w4, 2);
        Butterflies(v, v + 8, w8, 4);
    }
}

#if defined(__SSE2__)
// Float groups stay in four registers through the three passes.
template <>
void EightValueGroups(float* x, unsigned long begin, unsigned long end, const Twiddle* w4,
                      const Twiddle* w8) {
    const Twiddle one = MakeTwiddle(1.0, 0.0);
    for (unsigned long g = begin; g < end; g += 8) {
        float* v = x + 2 * g;
        __m128 a = AdjacentButterfly(_mm_loadu_ps(v), one);
        __m128 b = AdjacentButterfly(_mm_loadu_ps(v + 4), one);
        __m128 c = AdjacentButterfly(_mm_loadu_ps(v + 8), one);
        __m128 d = AdjacentButterfly(_mm_loadu_ps(v + 12), one);
        TwoButterflies(&a, &b, w4[0], w4[1]);
        TwoButterflies(&c, &d, w4[0], w4[1]);
        TwoButterflies(&a, &c, w8[0], w8[1]);
        TwoButterflies(&b, &d, w8[2], w8[3]);
        _mm_storeu_ps(v, a);
        _mm_storeu_ps(v + 4, b);
        _mm_storeu_ps(v + 8, c);
        _mm_storeu_ps(v + 12, d);
    }
}
#endif

// The passes of spans 2, 4 and 8 together, on each group of 8 values. The factors are the
// recurrence's: (1, 0) for span 2, two for span 4 and four for span 8.
template <typename T>
void FirstPasses(T* x, unsigned long begin, unsigned long end, const Recurrence* rc) {
    Twiddle w4[2], w8[4];
    double wr = 1.0, wi = 0.0;
    w4[0] = MakeTwiddle(wr, wi);
    Advance(&wr, &wi, rc[1]);
    w4[1] = MakeTwiddle(wr, wi);
    wr = 1.0;
    wi = 0.0;
    for (int q = 0; q < 4; ++q) {
        w8[q] = MakeTwiddle(wr, wi);
        Advance(&wr, &wi, rc[2]);
    }
    EightValueGroups(x, begin, end, w4, w8);
}

template <typename T>
void Normalise(T* x, unsigned long count, unsigned long n) {
    const double divisor = static_cast<double>(n);
    for (unsigned long i = 0; i < 2 * count; ++i) x[i] = D(x[i]) / divisor;
}

template <typename T>
void Transform1(T* data, unsigned long nn, int isign) {
    if (!PowerOfTwo(nn) || !Direction(isign)) return;
    T* x = data + 1;
    BitReverseLine(x, nn);
    Recurrence rc[8 * sizeof(unsigned long)];
    int spans = 0;
    for (unsigned long L = 2; L <= nn; L <<= 1) rc[spans++] = Coefficients(isign * (kTwoPi / L));
    // The short spans run block by block so that a block stays in cache through all of them;
    // the butterflies of a span only combine values within one group.
    const unsigned long kBlock = (256 * 1024) / (2 * sizeof(T));
    const unsigned long block = nn < kBlock ? nn : kBlock;
    int s = 0;
    for (unsigned long b = 0; b < nn; b += block) {
        s = 0;
        unsigned long L = 2;
        if (block >= 8) {
            FirstPasses(x, b, b + block, rc);
            s = 3;
            L = 16;
        }
        for (; L <= block; L <<= 1) Pass(x, b, b + block, L, rc[s++]);
    }
    for (unsigned long L = 2 * block; L <= nn; L <<= 1) Pass(x, 0, nn, L, rc[s++]);
    if (isign == -1) Normalise(x, nn, nn);
}

template <typename T>
void TransformN(T* data, unsigned long* nn, int ndim, int isign) {
    if (!Direction(isign)) return;
    unsigned long ntot = 1;
    for (int d = 1; d <= ndim; ++d) {
        if (!PowerOfTwo(nn[d]) || __builtin_mul_overflow(ntot, nn[d], &ntot)) return;
    }
    T* x = data + 1;
    unsigned long stride = 1;
    for (int d = ndim; d >= 1; --d) {
        const unsigned long n = nn[d];
        const unsigned long period = n * stride;
        BitReverse(x, n, stride, period, ntot);
        for (unsigned long L = 2; L <= n; L <<= 1) {
            // Direction times the constant first, then the division (unlike four1).
            const Recurrence rc = Coefficients((isign * kTwoPi) / L);
            const unsigned long half = L >> 1;
            double wr = 1.0, wi = 0.0;
            for (unsigned long q = 0; q < half; ++q) {
                for (unsigned long b = 0; b < ntot; b += period) {
                    for (unsigned long g = 0; g < n; g += L) {
                        T* xa = x + 2 * (b + (g + q) * stride);
                        T* ya = xa + 2 * half * stride;
                        for (unsigned long t = 0; t < stride; ++t)
                            Butterfly(xa + 2 * t, ya + 2 * t, wr, wi);
                    }
                }
                Advance(&wr, &wi, rc);
            }
        }
        stride = period;
    }
    if (isign == -1) Normalise(x, ntot, ntot);
}

}  // namespace

void four1(float* data, unsigned long nn, int isign) { Transform1(data, nn, isign); }
void four1(double* data, unsigned long nn, int isign) { Transform1(data, nn, isign); }

void fourn(float* data, unsigned long* nn, int ndim, int isign) {
    TransformN(data, nn, ndim, isign);
}
void fourn(double* data, unsigned long* nn, int ndim, int isign) {
    TransformN(data, nn, ndim, isign);
}

}  // namespace NumericalRecipes
