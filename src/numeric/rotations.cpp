// The scalar rule of the plane rotations: one row after another.
#include <kiv/cpu.h>

#include "numeric/rotation_kernels.h"

namespace {

// Carries the shared column in x, so each element is loaded and stored once per row. With row {1,
// 2}, c = 0 and s = 1, row[0] becomes 2 and x becomes -1, stored last.
void Ascending(double* const* p, int rows, int count, const double* c, const double* s) {
    for (int r = 0; r < rows; ++r) {
        double* __restrict row = p[r];
        double x = row[0];
        for (int t = 0; t < count; ++t) {
            const double z = row[t + 1];
            row[t] = x * c[t] + z * s[t];
            // Must follow the store to row[t], which still needs the old x.
            x = z * c[t] - x * s[t];
        }
        row[count] = x;
    }
}

// Mirror of Ascending: p[r] points at the top column, and indices run from 1 down to 1 - count.
void Descending(double* const* p, int rows, int count, const double* c, const double* s) {
    for (int r = 0; r < rows; ++r) {
        double* __restrict row = p[r];
        double f = row[1];
        for (int t = 0; t < count; ++t) {
            const double zi = row[-t];
            row[1 - t] = s[t] * zi + c[t] * f;
            f = c[t] * zi - s[t] * f;
        }
        // With count 0 this puts row[1] back unchanged.
        row[1 - count] = f;
    }
}

}  // namespace

namespace kiv_scalar {
// Positional: the order must match the struct's members.
const tKivRotationKernels kRotationKernels = {Ascending, Descending};
}

const tKivRotationKernels* kivRotationKernelsFor(eKivCpuPath path) {
    // AVX2 brings nothing here: the rows are gathered two by two either way.
    return kivPickKernels<tKivRotationKernels>(path, &kiv_scalar::kRotationKernels,
                                               KIV_X86_TABLE(&kiv_sse2::kRotationKernels), nullptr);
}

const tKivRotationKernels* kivRotationKernels() {
    // Chosen once, on the first call; later calls reuse the same table.
    static const tKivRotationKernels* const kernels = kivRotationKernelsFor(kivCpuPath());
    return kernels;
}
