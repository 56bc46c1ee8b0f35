// Row kernels of the single-precision rules, one table per group and processor path. A kernel
// applies its rule to the leading elements of a row and returns their count (the vector forms
// take whole vectors only); the walk finishes the row with the scalar rule. With stream set the
// kernel writes with streaming stores and needs a destination on a 32-byte boundary. Every path
// gives, element by element, exactly the scalar rule's result.
#ifndef KIV_SRC_ARITH_KERNELS_H
#define KIV_SRC_ARITH_KERNELS_H

#include "core/cpu_features.h"

// Quotients: a / b, a / value and value / a.
struct tKivDivideKernels {
    int (*divide)(float* d, const float* a, const float* b, int n, bool stream);
    int (*divideBy)(float* d, const float* a, float value, int n, bool stream);
    int (*divideInto)(float* d, const float* a, float value, int n, bool stream);
};

// Powers 2 and 0.5.
struct tKivPowerKernels {
    int (*square)(float* d, const float* a, int n, bool stream);
    int (*root)(float* d, const float* a, int n, bool stream);
};

namespace kiv_scalar {
extern const tKivDivideKernels kDivideKernels;
extern const tKivPowerKernels kPowerKernels;
}  // namespace kiv_scalar
namespace kiv_sse2 {
extern const tKivDivideKernels kDivideKernels;
extern const tKivPowerKernels kPowerKernels;
}  // namespace kiv_sse2
namespace kiv_avx2 {
extern const tKivDivideKernels kDivideKernels;
extern const tKivPowerKernels kPowerKernels;
}  // namespace kiv_avx2

// The tables of a path (the best ones not above it), and those of the path in use.
const tKivDivideKernels* kivDivideKernelsFor(eKivCpuPath path);
const tKivPowerKernels* kivPowerKernelsFor(eKivCpuPath path);
const tKivDivideKernels* kivDivideKernels();
const tKivPowerKernels* kivPowerKernels();

// kivDivide and kivPowSFP with the kernels of the given tables (for benchmarks and tests of
// one path).
struct _IplImage;
void kivDivideWith(const tKivDivideKernels* kernels, const _IplImage* source1,
                   const _IplImage* source2, _IplImage* destination);
void kivPowSFPWith(const tKivPowerKernels* kernels, const _IplImage* source, _IplImage* destination,
                   float value, bool valueFirst);

#endif  // KIV_SRC_ARITH_KERNELS_H
