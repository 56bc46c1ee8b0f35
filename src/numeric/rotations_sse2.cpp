// SSE2 form of the plane rotations: two rows in one register, up to four registers side by
// side. Lane arithmetic is the scalar arithmetic, so the results do not change.
#include <emmintrin.h>

#include "numeric/rotation_kernels.h"

namespace kiv_sse2 {
namespace {

// _mm_set_pd takes the high lane first, so *a lands in the low lane, which Put stores back to a.
// The two doubles lie in different rows, hence the separate loads and stores.
inline __m128d Pair(const double* a, const double* b) { return _mm_set_pd(*b, *a); }
inline void Put(double* a, double* b, __m128d v) {
    _mm_storel_pd(a, v);
    _mm_storeh_pd(b, v);
}

// Carries the shared column of 2 * kPairs rows in x, one register a pair. The rows must be
// distinct, since both lanes are read before either is stored.
template <int kPairs>
void AscendingPairs(double* const* p, int count, const double* c, const double* s) {
    __m128d x[kPairs];
    for (int q = 0; q < kPairs; ++q) x[q] = Pair(p[2 * q], p[2 * q + 1]);
    for (int t = 0; t < count; ++t) {
        const __m128d ct = _mm_set1_pd(c[t]), st = _mm_set1_pd(s[t]);
        for (int q = 0; q < kPairs; ++q) {
            const __m128d z = Pair(p[2 * q] + t + 1, p[2 * q + 1] + t + 1);
            Put(p[2 * q] + t, p[2 * q + 1] + t,
                _mm_add_pd(_mm_mul_pd(x[q], ct), _mm_mul_pd(z, st)));
            // Overwrites the x that Put has just used, so it must follow the store.
            x[q] = _mm_sub_pd(_mm_mul_pd(z, ct), _mm_mul_pd(x[q], st));
        }
    }
    for (int q = 0; q < kPairs; ++q) Put(p[2 * q] + count, p[2 * q + 1] + count, x[q]);
}

template <int kPairs>
void DescendingPairs(double* const* p, int count, const double* c, const double* s) {
    __m128d f[kPairs];
    for (int q = 0; q < kPairs; ++q) f[q] = Pair(p[2 * q] + 1, p[2 * q + 1] + 1);
    for (int t = 0; t < count; ++t) {
        const __m128d ct = _mm_set1_pd(c[t]), st = _mm_set1_pd(s[t]);
        for (int q = 0; q < kPairs; ++q) {
            const __m128d zi = Pair(p[2 * q] - t, p[2 * q + 1] - t);
            // Rotation 0 finishes column 1 and leaves column 0 half done in f; rotation 1 finishes
            // that, and so on down to column 1 - count, stored after the loop.
            Put(p[2 * q] + 1 - t, p[2 * q + 1] + 1 - t,
                _mm_add_pd(_mm_mul_pd(st, zi), _mm_mul_pd(ct, f[q])));
            f[q] = _mm_sub_pd(_mm_mul_pd(ct, zi), _mm_mul_pd(st, f[q]));
        }
    }
    for (int q = 0; q < kPairs; ++q) Put(p[2 * q] + 1 - count, p[2 * q + 1] + 1 - count, f[q]);
}

// Eight rows at a time, then two, then the last one by the scalar path's kernel.
void Ascending(double* const* p, int rows, int count, const double* c, const double* s) {
    int r = 0;
    for (; r + 8 <= rows; r += 8) AscendingPairs<4>(p + r, count, c, s);
    for (; r + 2 <= rows; r += 2) AscendingPairs<1>(p + r, count, c, s);
    if (r < rows) kiv_scalar::kRotationKernels.ascending(p + r, rows - r, count, c, s);
}

void Descending(double* const* p, int rows, int count, const double* c, const double* s) {
    int r = 0;
    for (; r + 8 <= rows; r += 8) DescendingPairs<4>(p + r, count, c, s);
    for (; r + 2 <= rows; r += 2) DescendingPairs<1>(p + r, count, c, s);
    // At most one row is left here: 11 rows go as 8, 2 and 1.
    if (r < rows) kiv_scalar::kRotationKernels.descending(p + r, rows - r, count, c, s);
}

}  // namespace

// The extern declaration in the header gives this const external linkage, so the table selection
// can refer to it.
const tKivRotationKernels kRotationKernels = {Ascending, Descending};

}  // namespace kiv_sse2
