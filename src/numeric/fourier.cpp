// Radix-2 decimation-in-time FFTs of interleaved complex data, in place: bit reversal, then
// butterfly passes whose twiddle factors come from the trigonometric recurrence (two sines per
// span, in double precision).
#include <kiv/cpu.h>
#include <kiv/numeric.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "numeric/fourier_kernels.h"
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

// Factor q of a table of factors, laid out as the kernels take them (fourier_kernels.h).
inline void PutFactor(double* re, double* im, unsigned long q, double wr, double wi) {
    re[2 * q] = wr;
    re[2 * q + 1] = wr;
    im[2 * q] = -wi;
    im[2 * q + 1] = wi;
}

// Butterflies at offsets q = 0..count-1 of x and y with the factors q of a table.
template <typename T>
void ScalarButterflies(T* x, T* y, const double* re, const double* im, unsigned long count) {
    for (unsigned long q = 0; q < count; ++q)
        Butterfly(x + 2 * q, y + 2 * q, re[2 * q], im[2 * q + 1]);
}

template <typename T>
void ScalarEightValueGroups(T* x, unsigned long begin, unsigned long end, const double* re4,
                            const double* im4, const double* re8, const double* im8) {
    for (unsigned long g = begin; g < end; g += 8) {
        T* v = x + 2 * g;
        for (int q = 0; q < 8; q += 2) Butterfly(v + 2 * q, v + 2 * q + 2, 1.0, 0.0);
        ScalarButterflies(v, v + 4, re4, im4, 2);
        ScalarButterflies(v + 8, v + 12, re4, im4, 2);
        ScalarButterflies(v, v + 8, re8, im8, 4);
    }
}

// Double precision has the scalar kernels only.
const tKivButterflyKernels<double> kDoubleKernels = {ScalarButterflies<double>,
                                                     ScalarEightValueGroups<double>};

// Exchanges the values at k and at the bit-reversed k, walking k upwards with a running
// reversed index j. Element k of a line is the run of `run` complex values at k * run; the
// lines repeat every `period` values up to `total`.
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
        if (k + 1 < n) j = kivReversedNext(j, k, n);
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
        if (k + 1 < n) j = kivReversedNext(j, k, n);
    }
}

// Twiddle factors are produced by the recurrence a chunk at a time, and each chunk is applied
// to every group before the next is produced: the offsets of a group are then walked in order,
// and the factors keep exactly the sequence the recurrence gives.
constexpr unsigned long kTwiddleChunk = 64;

// Below this many groups a pass takes short chunks, so that the recurrence of the next chunk
// overlaps the butterflies of this one.
constexpr unsigned long kFewGroups = 8;
constexpr unsigned long kFewChunk = 8;

// One butterfly pass of span L over the groups starting in [begin, end).
template <typename T>
void Pass(T* x, unsigned long begin, unsigned long end, unsigned long L, const Recurrence& rc,
          const tKivButterflyKernels<T>* k) {
    const unsigned long half = L >> 1;
    const unsigned long chunk = (end - begin) / L < kFewGroups ? kFewChunk : kTwiddleChunk;
    alignas(32) double re[2 * kTwiddleChunk], im[2 * kTwiddleChunk];
    double wr = 1.0, wi = 0.0;
    for (unsigned long q0 = 0; q0 < half; q0 += chunk) {
        const unsigned long count = half - q0 < chunk ? half - q0 : chunk;
        for (unsigned long q = 0; q < count; ++q) {
            PutFactor(re, im, q, wr, wi);
            Advance(&wr, &wi, rc);
        }
        for (unsigned long g = begin; g < end; g += L) {
            T* xa = x + 2 * (g + q0);
            k->butterflies(xa, xa + 2 * half, re, im, count);
        }
    }
}

// The passes of spans 2, 4 and 8 together, on each group of 8 values. The factors are the
// recurrence's: (1, 0) for span 2, two for span 4 and four for span 8.
template <typename T>
void FirstPasses(T* x, unsigned long begin, unsigned long end, const Recurrence* rc,
                 const tKivButterflyKernels<T>* k) {
    alignas(32) double re4[4], im4[4], re8[8], im8[8];
    double wr = 1.0, wi = 0.0;
    PutFactor(re4, im4, 0, wr, wi);
    Advance(&wr, &wi, rc[1]);
    PutFactor(re4, im4, 1, wr, wi);
    wr = 1.0;
    wi = 0.0;
    for (int q = 0; q < 4; ++q) {
        PutFactor(re8, im8, q, wr, wi);
        Advance(&wr, &wi, rc[2]);
    }
    k->eightValueGroups(x, begin, end, re4, im4, re8, im8);
}

// Lengths up to this many values take every factor from tables made once (below).
constexpr unsigned long kTableLength = 4096;

// Span L = 2^(s+1) has L/2 = 2^s factors; in a table of the spans from 16 up they follow the
// 2^s - 8 factors of the shorter spans.
inline unsigned long TableOffset(int s) { return (1ul << s) - 8; }

// Factor q of each of the kActive longest chains of a group (spans top, top - 1, ...).
template <int kActive>
inline void StepChains(double* re, double* im, unsigned long q, int top, double* wr, double* wi,
                       const Recurrence* rc) {
    for (int c = 0; c < kActive; ++c) {
        PutFactor(re, im, TableOffset(top - c) + q, wr[c], wi[c]);
        Advance(&wr[c], &wi[c], rc[top - c]);
    }
}

// The factors of spans top, top - 1, .. top - kChains + 1, their recurrences side by side (in
// registers) so that the chains overlap; each still gives exactly the sequence a pass would.
template <int kChains>
void FactorGroup(double* re, double* im, const Recurrence* rc, int top) {
    double wr[kChains], wi[kChains];
    for (int c = 0; c < kChains; ++c) {
        wr[c] = 1.0;
        wi[c] = 0.0;
    }
    unsigned long q = 0;
    if constexpr (kChains >= 4) {
        for (; q < (1ul << (top - 3)); ++q) StepChains<4>(re, im, q, top, wr, wi, rc);
    }
    if constexpr (kChains >= 3) {
        for (; q < (1ul << (top - 2)); ++q) StepChains<3>(re, im, q, top, wr, wi, rc);
    }
    if constexpr (kChains >= 2) {
        for (; q < (1ul << (top - 1)); ++q) StepChains<2>(re, im, q, top, wr, wi, rc);
    }
    for (; q < (1ul << top); ++q) StepChains<1>(re, im, q, top, wr, wi, rc);
}

// Spans of the longest transform whose factors come from the tables below: 2 .. kTableLength.
constexpr int kTableSpans = 12;
static_assert((1ul << kTableSpans) == kTableLength, "one span for each factor of two");
constexpr unsigned long kTableFactors = (1ul << kTableSpans) - 8;

// The factors of spans 16 .. kTableLength in each direction, made once for the process. A
// span's factors depend only on the span and the direction, so a shorter transform takes the
// beginning of the table. Static storage (256 KiB in all), touched from the first transform on.
struct tFactorTables {
    alignas(32) double re[2][2 * kTableFactors];
    alignas(32) double im[2][2 * kTableFactors];
    Recurrence rc[2][kTableSpans];

    tFactorTables() {
        for (int d = 0; d < 2; ++d) {
            const int isign = d == 0 ? 1 : -1;
            for (int s = 0; s < kTableSpans; ++s) {
                rc[d][s] = Coefficients(isign * (kTwoPi / static_cast<double>(2ul << s)));
            }
            for (int top = kTableSpans - 1; top >= 3; top -= 4) {
                switch (top - 2 < 4 ? top - 2 : 4) {
                    case 4:
                        FactorGroup<4>(re[d], im[d], rc[d], top);
                        break;
                    case 3:
                        FactorGroup<3>(re[d], im[d], rc[d], top);
                        break;
                    case 2:
                        FactorGroup<2>(re[d], im[d], rc[d], top);
                        break;
                    default:
                        FactorGroup<1>(re[d], im[d], rc[d], top);
                        break;
                }
            }
        }
    }
};

const tFactorTables& FactorTables() {
    static const tFactorTables tables;
    return tables;
}

// The passes of a transform of 16 to kTableLength values, with the factors of the tables.
template <typename T>
void TablePasses(T* x, unsigned long nn, int isign, const tKivButterflyKernels<T>* k) {
    const tFactorTables& tables = FactorTables();
    const int d = isign == 1 ? 0 : 1;
    const double* re = tables.re[d];
    const double* im = tables.im[d];
    FirstPasses(x, 0, nn, tables.rc[d], k);
    for (int s = 3; (2ul << s) <= nn; ++s) {
        const unsigned long half = 1ul << s;
        const unsigned long at = 2 * TableOffset(s);
        for (unsigned long g = 0; g < nn; g += 2 * half) {
            k->butterflies(x + 2 * g, x + 2 * (g + half), re + at, im + at, half);
        }
    }
}

template <typename T>
void Normalise(T* x, unsigned long count, unsigned long n) {
    const double divisor = static_cast<double>(n);
    for (unsigned long i = 0; i < 2 * count; ++i) x[i] = D(x[i]) / divisor;
}

// The butterfly passes of four1 over values already in bit-reversed order, and the division of
// the inverse transform.
template <typename T>
void Passes(T* x, unsigned long nn, int isign, const tKivButterflyKernels<T>* k) {
    if (nn >= 16 && nn <= kTableLength) {
        TablePasses(x, nn, isign, k);
        if (isign == -1) Normalise(x, nn, nn);
        return;
    }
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
            FirstPasses(x, b, b + block, rc, k);
            s = 3;
            L = 16;
        }
        for (; L <= block; L <<= 1) Pass(x, b, b + block, L, rc[s++], k);
    }
    for (unsigned long L = 2 * block; L <= nn; L <<= 1) Pass(x, 0, nn, L, rc[s++], k);
    if (isign == -1) Normalise(x, nn, nn);
}

template <typename T>
void Transform1(T* data, unsigned long nn, int isign, const tKivButterflyKernels<T>* k) {
    if (!PowerOfTwo(nn) || !Direction(isign)) return;
    BitReverseLine(data + 1, nn);
    Passes(data + 1, nn, isign, k);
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

void Four1With(const tKivFourierKernels* kernels, float* data, unsigned long nn, int isign) {
    Transform1(data, nn, isign, kernels);
}

void Four1Reversed(float* data, unsigned long nn, int isign) {
    if (!PowerOfTwo(nn) || !Direction(isign)) return;
    Passes(data + 1, nn, isign, kivFourierKernels());
}

void four1(float* data, unsigned long nn, int isign) {
    Transform1(data, nn, isign, kivFourierKernels());
}
void four1(double* data, unsigned long nn, int isign) {
    Transform1(data, nn, isign, &kDoubleKernels);
}

void fourn(float* data, unsigned long* nn, int ndim, int isign) {
    TransformN(data, nn, ndim, isign);
}
void fourn(double* data, unsigned long* nn, int ndim, int isign) {
    TransformN(data, nn, ndim, isign);
}

}  // namespace NumericalRecipes

namespace kiv_scalar {
const tKivFourierKernels kFourierKernels = {NumericalRecipes::ScalarButterflies<float>,
                                            NumericalRecipes::ScalarEightValueGroups<float>};
}

const tKivFourierKernels* kivFourierKernelsFor(eKivCpuPath path) {
    return kivPickKernels(path, &kiv_scalar::kFourierKernels,
                          KIV_X86_TABLE(&kiv_sse2::kFourierKernels),
                          KIV_X86_TABLE(&kiv_avx2::kFourierKernels));
}

const tKivFourierKernels* kivFourierKernels() {
    static const tKivFourierKernels* const kernels = kivFourierKernelsFor(kivCpuPath());
    return kernels;
}
