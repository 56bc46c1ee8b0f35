// AVX2 form of the row elimination: 4 columns per step. The lanes keep separate maxima,
// which are then combined (the largest value does not depend on the order in which it is met).
#include <immintrin.h>

#include "numeric/elimination_kernels.h"

namespace kiv_avx2 {
namespace {

double Eliminate(double* row, const double* prow, double dum, const double* excluded, int n) {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d factor = _mm256_set1_pd(dum);
    __m256d best = _mm256_set1_pd(-__builtin_inf());
    int l = 1;
    for (; l + 3 <= n; l += 4) {
        const __m256d r = _mm256_sub_pd(_mm256_loadu_pd(row + l),
                                        _mm256_mul_pd(_mm256_loadu_pd(prow + l), factor));
        _mm256_storeu_pd(row + l, r);
        const __m256d v = _mm256_add_pd(_mm256_and_pd(r, magnitude), _mm256_loadu_pd(excluded + l));
        const __m256d gt = _mm256_cmp_pd(v, best, _CMP_GT_OQ);
        best = _mm256_blendv_pd(best, v, gt);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, best);
    double top = lanes[0];
    for (int q = 1; q < 4; ++q) top = lanes[q] > top ? lanes[q] : top;
    if (l <= n) {
        const double rest = kiv_scalar::kEliminationKernels.eliminate(
            row + l - 1, prow + l - 1, dum, excluded + l - 1, n - l + 1);
        top = rest > top ? rest : top;
    }
    return top;
}

}  // namespace

const tKivEliminationKernels kEliminationKernels = {Eliminate};

}  // namespace kiv_avx2
