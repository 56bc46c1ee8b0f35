// Plane rotations of the factorisations over groups of double-precision rows, one table per
// processor path. Every path performs the scalar rule's arithmetic in the same order for each
// row, so the results are those of the scalar loops bit for bit.
#ifndef KIV_SRC_NUMERIC_ROTATION_KERNELS_H
#define KIV_SRC_NUMERIC_ROTATION_KERNELS_H

#include <kiv/cpu.h>

struct tKivRotationKernels {
    // Rotations t = 0..count-1 in order on each of the rows p[0..rows-1]: rotation t acts on
    // columns j = t and j + 1; with x = p[r][j] and z = p[r][j + 1], p[r][j] = x c + z s and
    // p[r][j + 1] = z c - x s.
    void (*ascending)(double* const* p, int rows, int count, const double* c, const double* s);
    // Rotation t acts on columns i = -t and i + 1: with f = p[r][i + 1],
    // p[r][i + 1] = s p[r][i] + c f and p[r][i] = c p[r][i] - s f.
    void (*descending)(double* const* p, int rows, int count, const double* c, const double* s);
};

namespace kiv_scalar {
extern const tKivRotationKernels kRotationKernels;
}
namespace kiv_sse2 {
extern const tKivRotationKernels kRotationKernels;
}

// The table of a path (the best one not above it) and that of the path in use.
const tKivRotationKernels* kivRotationKernelsFor(eKivCpuPath path);
const tKivRotationKernels* kivRotationKernels();

#endif  // KIV_SRC_NUMERIC_ROTATION_KERNELS_H
