// Gauss-Jordan elimination with full pivoting, Cholesky and Householder QR decompositions.
#include <kiv/numeric.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "numeric/elimination_kernels.h"
#include "numeric/numeric_internal.h"
#include "numeric/row_kernels.h"

namespace NumericalRecipes {
namespace {

using detail::D;
using detail::Magnitude;

template <typename T>
inline void SwapRows(T* a, T* b, int count) {
    for (int l = 1; l <= count; ++l) {
        const T t = a[l];
        a[l] = b[l];
        b[l] = t;
    }
}

// The float overload gives up on a zero pivot; the double overload divides by it.
inline void CheckPivot(float pivot) {
    if (pivot == 0.0f) fatal_error("gaussj: Singular Matrix-2");
}
inline void CheckPivot(double) {}

// The pivot search looks at |a[j][k]| + excluded[k], where excluded[k] is 0 for a column
// still unused and -inf for a pivot column, so a used column never qualifies. Each unused row
// carries its largest such value (NaN terms ignored; -inf when there is none), formed while
// the row is eliminated.

// row[l] -= prow[l] * dum for l = 1..n; returns the row's largest |row[l]| + excluded[l].
template <typename T>
inline T EliminateRow(T* __restrict row, const T* __restrict prow, D dum,
                      const T* __restrict excluded, int n) {
    T best = -std::numeric_limits<T>::infinity();
    for (int l = 1; l <= n; ++l) {
        row[l] -= D(prow[l]) * dum;
        const T v = Magnitude(row[l]) + excluded[l];
        best = v > best ? v : best;
    }
    return best;
}

// Double rows go to the processor path's kernels.
template <>
inline double EliminateRow(double* __restrict row, const double* __restrict prow, D dum,
                           const double* __restrict excluded, int n) {
    return kivEliminationKernels()->eliminate(row, prow, dum, excluded, n);
}

template <typename T>
inline T RowMaximum(const T* row, const T* excluded, int n) {
    T best = -std::numeric_limits<T>::infinity();
    for (int k = 1; k <= n; ++k) {
        const T v = Magnitude(row[k]) + excluded[k];
        best = v > best ? v : best;
    }
    return best;
}

template <typename T>
void GaussJordan(T** a, int n, T** b, int m) {
    int* indxc = ivector(1, n);
    int* indxr = ivector(1, n);
    int* ipiv = ivector(1, n);
    for (int j = 1; j <= n; ++j) ipiv[j] = 0;
    T* excluded = VectorOf<T>(1, n);
    T* rowBig = VectorOf<T>(1, n);
    for (int k = 1; k <= n; ++k) excluded[k] = 0;
    for (int j = 1; j <= n; ++j) rowBig[j] = RowMaximum(a[j], excluded, n);
    for (int i = 1; i <= n; ++i) {
        // Full pivot search over unused rows and columns in row-then-column order, taking
        // every element whose magnitude is at least the largest so far: the pivot is the last
        // occurrence of the largest magnitude. Only a row whose maximum reaches the running
        // maximum is scanned, backwards, for its last occurrence. NaN entries never qualify;
        // when nothing qualifies the first unused index serves as pivot.
        T big = 0;
        int irow = 0, icol = 0;
        for (int j = 1; j <= n; ++j) {
            if (ipiv[j] == 1 || !(rowBig[j] >= big)) continue;
            const T* row = a[j];
            int k = n;
            while (!(Magnitude(row[k]) + excluded[k] == rowBig[j])) --k;
            big = rowBig[j];
            irow = j;
            icol = k;
        }
        if (irow == 0) {
            int u = 1;
            while (ipiv[u] != 0) ++u;
            irow = icol = u;
        }
        ++ipiv[icol];
        excluded[icol] = -std::numeric_limits<T>::infinity();
        if (irow != icol) {
            SwapRows(a[irow], a[icol], n);
            if (m > 0) SwapRows(b[irow], b[icol], m);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        // b is not dereferenced without right-hand sides, so it may then be null.
        T* __restrict prow = a[icol];
        T* __restrict pb = m > 0 ? b[icol] : nullptr;
        CheckPivot(prow[icol]);
        const T pivinv = 1.0 / D(prow[icol]);
        prow[icol] = 1;
        for (int l = 1; l <= n; ++l) prow[l] *= D(pivinv);
        for (int l = 1; l <= m; ++l) pb[l] *= D(pivinv);
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol) continue;
            T* __restrict row = a[ll];
            const D dum = row[icol];
            row[icol] = 0;
            if (ipiv[ll] == 0) {
                rowBig[ll] = EliminateRow(row, prow, dum, excluded, n);
            } else {
                for (int l = 1; l <= n; ++l) row[l] -= D(prow[l]) * dum;
            }
            if (m > 0) {
                T* __restrict rb = b[ll];
                for (int l = 1; l <= m; ++l) rb[l] -= D(pb[l]) * dum;
            }
        }
    }
    for (int l = n; l >= 1; --l) {
        const int r = indxr[l], c = indxc[l];
        if (r == c) continue;
        for (int k = 1; k <= n; ++k) {
            const T t = a[k][r];
            a[k][r] = a[k][c];
            a[k][c] = t;
        }
    }
    ReleaseVectorOf(rowBig, 1, n);
    ReleaseVectorOf(excluded, 1, n);
    release_ivector(ipiv, 1, n);
    release_ivector(indxr, 1, n);
    release_ivector(indxc, 1, n);
}

template <typename T>
void Cholesky(T** a, int n, T* p) {
    for (int i = 1; i <= n; ++i) {
        const T* ai = a[i];
        for (int j = i; j <= n; ++j) {
            const T* aj = a[j];
            T sum = ai[j];
            for (int k = i - 1; k >= 1; --k) sum -= D(ai[k]) * D(aj[k]);
            if (i == j) {
                p[i] = std::sqrt(D(sum));
            } else {
                a[j][i] = D(sum) / D(p[i]);
            }
        }
    }
}

// (a > b) ? a : b, so a NaN second operand wins and a NaN first operand loses.
template <typename T>
inline T Larger(T a, T b) {
    return a > b ? a : b;
}

template <typename T>
void HouseholderQR(T** a, int n, T* c, T* d, int* singular) {
    *singular = 0;
    if (n < 1) return;
    for (int k = 1; k < n; ++k) {
        T scale = 0;
        for (int i = k; i <= n; ++i) scale = Larger(scale, Magnitude(a[i][k]));
        if (scale == 0) {
            *singular = 1;
            c[k] = d[k] = 0;
            continue;
        }
        T sum = 0;
        for (int i = k; i <= n; ++i) {
            a[i][k] /= D(scale);
            sum += D(a[i][k]) * D(a[i][k]);
        }
        const T root = std::sqrt(D(sum));
        const T sigma = a[k][k] >= 0 ? Magnitude(root) : -Magnitude(root);
        a[k][k] += D(sigma);
        c[k] = D(sigma) * D(a[k][k]);
        d[k] = -D(scale) * D(sigma);
        const T ck = c[k];
        auto column = [a, k](int i) { return a[i][k]; };
        detail::ColumnReflect(a, k, n, column, k, n, column, k + 1, n,
                              [ck](T s) { return T(-T(D(s) / D(ck))); });
    }
    d[n] = a[n][n];
    if (d[n] == 0) *singular = 1;
}

}  // namespace

void gaussj(float** a, int n, float** b, int m) { GaussJordan(a, n, b, m); }
void gaussj(double** a, int n, double** b, int m) { GaussJordan(a, n, b, m); }

void choldc(float** a, int n, float* p) { Cholesky(a, n, p); }
void choldc(double** a, int n, double* p) { Cholesky(a, n, p); }

void qrdcmp(float** a, int n, float* c, float* d, int* singular) {
    HouseholderQR(a, n, c, d, singular);
}
void qrdcmp(double** a, int n, double* c, double* d, int* singular) {
    HouseholderQR(a, n, c, d, singular);
}

}  // namespace NumericalRecipes
