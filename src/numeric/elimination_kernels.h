// The row elimination of Gauss-Jordan elimination in double precision, one table per processor
// path. Every path gives the scalar rule's rows bit for bit and the same largest value.
#ifndef KIV_SRC_NUMERIC_ELIMINATION_KERNELS_H
#define KIV_SRC_NUMERIC_ELIMINATION_KERNELS_H

#include <kiv/cpu.h>

struct tKivEliminationKernels {
    // row[l] -= prow[l] * dum for l = 1..n; returns the largest |row[l]| + excluded[l] (NaN
    // terms ignored, -inf when there is none).
    double (*eliminate)(double* row, const double* prow, double dum, const double* excluded, int n);
};

namespace kiv_scalar {
extern const tKivEliminationKernels kEliminationKernels;
}
namespace kiv_sse2 {
extern const tKivEliminationKernels kEliminationKernels;
}
namespace kiv_avx2 {
extern const tKivEliminationKernels kEliminationKernels;
}

// The table of a path (the best one not above it) and that of the path in use.
const tKivEliminationKernels* kivEliminationKernelsFor(eKivCpuPath path);
const tKivEliminationKernels* kivEliminationKernels();

#endif  // KIV_SRC_NUMERIC_ELIMINATION_KERNELS_H
