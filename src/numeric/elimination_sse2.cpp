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
        best = _mm_max_pd(v, best);  // v > best ? v : best, lane by lane
    }
    __m128d top = _mm_max_sd(_mm_unpackhi_pd(best, best), best);
    for (; l <= n; ++l) {
        const __m128d r =
            _mm_sub_sd(_mm_load_sd(row + l), _mm_mul_sd(_mm_load_sd(prow + l), factor));
        _mm_store_sd(row + l, r);
        top = _mm_max_sd(_mm_add_sd(_mm_and_pd(r, magnitude), _mm_load_sd(excluded + l)), top);
    }
    return _mm_cvtsd_f64(top);
}

}  // namespace

const tKivEliminationKernels kEliminationKernels = {Eliminate};

}  // namespace kiv_sse2
