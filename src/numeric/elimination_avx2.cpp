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
        best = _mm256_max_pd(v, best);  // v > best ? v : best, lane by lane
    }
    const __m128d pair = _mm_max_pd(_mm256_extractf128_pd(best, 1), _mm256_castpd256_pd128(best));
    __m128d top = _mm_max_sd(_mm_unpackhi_pd(pair, pair), pair);
    const __m128d magnitude1 = _mm256_castpd256_pd128(magnitude);
    const __m128d factor1 = _mm256_castpd256_pd128(factor);
    for (; l <= n; ++l) {
        const __m128d r =
            _mm_sub_sd(_mm_load_sd(row + l), _mm_mul_sd(_mm_load_sd(prow + l), factor1));
        _mm_store_sd(row + l, r);
        top = _mm_max_sd(_mm_add_sd(_mm_and_pd(r, magnitude1), _mm_load_sd(excluded + l)), top);
    }
    return _mm_cvtsd_f64(top);
}

}  // namespace

const tKivEliminationKernels kEliminationKernels = {Eliminate};

}  // namespace kiv_avx2
