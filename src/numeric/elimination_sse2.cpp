// SSE2 form of the row elimination: 2 columns per step. The lanes keep separate maxima,
// which are then combined (the largest value does not depend on the order in which it is met).
#include <emmintrin.h>

#include "numeric/elimination_kernels.h"

namespace kiv_sse2 {
namespace {

double Eliminate(double* row, const double* prow, double dum, const double* excluded, int n) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d factor = _mm_set1_pd(dum);
    __m128d best = _mm_set1_pd(-__builtin_inf());
    int l = 1;
    for (; l + 1 <= n; l += 2) {
        const __m128d r =
            _mm_sub_pd(_mm_loadu_pd(row + l), _mm_mul_pd(_mm_loadu_pd(prow + l), factor));
        _mm_storeu_pd(row + l, r);
        const __m128d v = _mm_add_pd(_mm_and_pd(r, magnitude), _mm_loadu_pd(excluded + l));
        const __m128d gt = _mm_cmpgt_pd(v, best);
        best = _mm_or_pd(_mm_and_pd(gt, v), _mm_andnot_pd(gt, best));
    }
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, best);
    double top = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    if (l <= n) {
        const double rest = kiv_scalar::kEliminationKernels.eliminate(
            row + l - 1, prow + l - 1, dum, excluded + l - 1, n - l + 1);
        top = rest > top ? rest : top;
    }
    return top;
}

}  // namespace

const tKivEliminationKernels kEliminationKernels = {Eliminate};

}  // namespace kiv_sse2
