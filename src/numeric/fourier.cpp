// Radix-2 decimation-in-time FFTs of interleaved complex data, in place: bit reversal, then
// butterfly passes whose twiddle factors come from the trigonometric recurrence (two sines per
// span, in double precision).
#include <kiv/numeric.h>

#include <cmath>

#include "numeric/row_kernels.h"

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

// x + t and x - t with t = w y; the products are formed in double and t is rounded to T. A
// single sum or difference of two T values rounds to the same T whether it is formed in T or
// in double, so those are written in T.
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

// Exchanges the values at k and at the bit-reversed k, walking k upwards with a running
// reversed index j; the values are runs of `run` complex values spaced `spacing` apart,
// repeated every `period` values up to `total`.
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
        unsigned long bit = n >> 1;
        while (bit != 0 && (j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// Twiddle factors are produced by the recurrence a chunk at a time, and each chunk is applied
// to every group before the next is produced: the offsets of a group are then walked in order,
// and the factors keep exactly the sequence the recurrence gives.
constexpr unsigned long kTwiddleChunk = 64;

// One butterfly pass of span L over the groups starting in [begin, end).
template <typename T>
void Pass(T* x, unsigned long begin, unsigned long end, unsigned long L, const Recurrence& rc) {
    const unsigned long half = L >> 1;
    double twr[kTwiddleChunk], twi[kTwiddleChunk];
    double wr = 1.0, wi = 0.0;
    for (unsigned long q0 = 0; q0 < half; q0 += kTwiddleChunk) {
        const unsigned long count = half - q0 < kTwiddleChunk ? half - q0 : kTwiddleChunk;
        for (unsigned long q = 0; q < count; ++q) {
            twr[q] = wr;
            twi[q] = wi;
            Advance(&wr, &wi, rc);
        }
        for (unsigned long g = begin; g < end; g += L) {
            T* xa = x + 2 * (g + q0);
            T* ya = xa + 2 * half;
            for (unsigned long q = 0; q < count; ++q)
                Butterfly(xa + 2 * q, ya + 2 * q, twr[q], twi[q]);
        }
    }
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
    BitReverse(x, nn, 1, nn, nn);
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
        for (unsigned long L = 2; L <= block; L <<= 1) Pass(x, b, b + block, L, rc[s++]);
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
