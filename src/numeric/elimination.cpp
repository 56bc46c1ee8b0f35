// The scalar rule of the row elimination.
#include <kiv/cpu.h>

#include <cmath>
#include <limits>

#include "numeric/elimination_kernels.h"

namespace {

// Updates columns 1 to n in place, leaving element 0 alone, and returns the largest |row[l]| +
// excluded[l] after the update.
double Eliminate(double* __restrict row, const double* __restrict prow, double dum,
                 const double* __restrict excluded, int n) {
    // Returned unchanged when n is below 1; an excluded[l] of minus infinity likewise keeps a
    // finite column from winning.
    double best = -std::numeric_limits<double>::infinity();
    for (int l = 1; l <= n; ++l) {
        row[l] -= prow[l] * dum;
        const double v = std::fabs(row[l]) + excluded[l];
        // A NaN compares false and leaves best as it was, as the AVX2 maximum's operand order
        // does.
        best = v > best ? v : best;
    }
    return best;
}

}  // namespace

namespace kiv_scalar {
const tKivEliminationKernels kEliminationKernels = {Eliminate};
}

const tKivEliminationKernels* kivEliminationKernelsFor(eKivCpuPath path) {
    return kivPickKernels(path, &kiv_scalar::kEliminationKernels,
                          KIV_X86_TABLE(&kiv_sse2::kEliminationKernels),
                          KIV_X86_TABLE(&kiv_avx2::kEliminationKernels));
}

const tKivEliminationKernels* kivEliminationKernels() {
    // Picked once, on the first call; later calls return the same table.
    static const tKivEliminationKernels* const kernels = kivEliminationKernelsFor(kivCpuPath());
    return kernels;
}
