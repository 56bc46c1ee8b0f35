// Butterfly kernels of the single-precision FFT, one table per processor path. Every path
// gives the scalar butterfly's results bit for bit: the product w y is formed in double from
// the single-precision y and rounded to single precision, then added to and subtracted from x.
//
// Twiddle factors come as two arrays: factor q is re[2q] = re[2q + 1] = wr and
// im[2q] = -wi, im[2q + 1] = wi, so that w y = re * {yr, yi} + im * {yi, yr} lane by lane
// (adding (-wi) yi is subtracting wi yi).
#ifndef KIV_SRC_NUMERIC_FOURIER_KERNELS_H
#define KIV_SRC_NUMERIC_FOURIER_KERNELS_H

#include <kiv/cpu.h>

template <typename T>
struct tKivButterflyKernels {
    // The butterflies of x[q] and y[q] (complex values) with factor q, for q < count.
    void (*butterflies)(T* x, T* y, const double* re, const double* im, unsigned long count);
    // The passes of spans 2, 4 and 8 on each group of 8 complex values from x[begin] to
    // x[end]: factor (1, 0) for span 2, the two factors w4 for span 4 and the four w8 for 8.
    void (*eightValueGroups)(T* x, unsigned long begin, unsigned long end, const double* re4,
                             const double* im4, const double* re8, const double* im8);
};

typedef tKivButterflyKernels<float> tKivFourierKernels;

namespace kiv_scalar {
extern const tKivFourierKernels kFourierKernels;
}
namespace kiv_sse2 {
extern const tKivFourierKernels kFourierKernels;
}
namespace kiv_avx2 {
extern const tKivFourierKernels kFourierKernels;
}

// The table of a path (the best one not above it) and that of the path in use.
const tKivFourierKernels* kivFourierKernelsFor(eKivCpuPath path);
const tKivFourierKernels* kivFourierKernels();

namespace NumericalRecipes {
// four1 of single-precision data with the kernels of the given table.
void Four1With(const tKivFourierKernels* kernels, float* data, unsigned long nn, int isign);
// four1 of data whose values the caller has already put in bit-reversed order (value k at the
// bit reversal of k): the same result as four1 of the values in their own order, without its
// exchanges.
void Four1Reversed(float* data, unsigned long nn, int isign);
}  // namespace NumericalRecipes

// Walking k = 0, 1, .. n - 1 of a power of two n with j its bit reversal (j = 0 for k = 0),
// the reversal of k + 1, for k + 1 < n: the leading set bits of j are cleared, from the bit of
// value n/2 down, and the first clear one is set (as many as k + 1 has trailing zeros, plus one).
inline unsigned long kivReversedNext(unsigned long j, unsigned long k, unsigned long n) {
    return j ^ (n - (n >> (__builtin_ctzl(k + 1) + 1)));
}

#endif  // KIV_SRC_NUMERIC_FOURIER_KERNELS_H
