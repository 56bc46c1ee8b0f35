// Loops shared by the factorisations, over 1-based row-pointer matrices. They walk rows by
// pointer where the textbook loops walk columns, and perform exactly the same arithmetic in the
// same order for every element: each column sum still runs over the rows in ascending order,
// and each row still sees its rotations in sequence. The results are therefore bit for bit
// those of the column-wise loops.
//
// Precision: T is the element type; every expression is evaluated in double (D) and rounded to
// T when it is stored, accumulators included.
#ifndef KIV_SRC_NUMERIC_ROW_KERNELS_H
#define KIV_SRC_NUMERIC_ROW_KERNELS_H

#include <cmath>
#include <type_traits>

#include "numeric/rotation_kernels.h"

namespace NumericalRecipes {
namespace detail {

using D = double;

// Columns handled per pass of the column kernels, and rotations gathered before they are
// applied: both bound small buffers on the stack.
constexpr int kColumnBlock = 128;
constexpr int kRotationBlock = 64;

inline float Magnitude(float x) { return std::fabs(x); }
inline double Magnitude(double x) { return std::fabs(x); }

// For each column j = j0..j1 of M: sum = the sum over r = sr0..sr1 (ascending) of
// su(r) * M[r][j], then f = factor(sum), then M[r][j] += f * uu(r) for r = ur0..ur1.
// The columns j0..j1 must not be read by su or uu.
template <typename T, typename SumVector, typename UpdateVector, typename Factor>
void ColumnReflect(T* const* M, int sr0, int sr1, SumVector su, int ur0, int ur1, UpdateVector uu,
                   int j0, int j1, Factor factor) {
    T acc[kColumnBlock];
    for (int jb = j0; jb <= j1; jb += kColumnBlock) {
        const int w = (j1 - jb + 1 < kColumnBlock) ? j1 - jb + 1 : kColumnBlock;
        for (int j = 0; j < w; ++j) acc[j] = 0;
        for (int r = sr0; r <= sr1; ++r) {
            const D ur = su(r);
            const T* __restrict row = M[r] + jb;
            for (int j = 0; j < w; ++j) acc[j] += ur * D(row[j]);
        }
        for (int j = 0; j < w; ++j) acc[j] = factor(acc[j]);
        for (int r = ur0; r <= ur1; ++r) {
            const D ur = uu(r);
            T* __restrict row = M[r] + jb;
            for (int j = 0; j < w; ++j) row[j] += D(acc[j]) * ur;
        }
    }
}

// For each row r = r0..r1: s = the sum over k = k0..k1 (ascending) of M[r][k] * x[k], then
// M[r][k] += s * y[k]. Four rows run side by side to keep the sums' chains busy.
template <typename T>
void RowDotUpdate(T* const* M, int r0, int r1, const T* x, const T* y, int k0, int k1) {
    int r = r0;
    for (; r + 3 <= r1; r += 4) {
        T* __restrict p0 = M[r];
        T* __restrict p1 = M[r + 1];
        T* __restrict p2 = M[r + 2];
        T* __restrict p3 = M[r + 3];
        T s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = k0; k <= k1; ++k) {
            const D xk = x[k];
            s0 += D(p0[k]) * xk;
            s1 += D(p1[k]) * xk;
            s2 += D(p2[k]) * xk;
            s3 += D(p3[k]) * xk;
        }
        for (int k = k0; k <= k1; ++k) {
            const D yk = y[k];
            p0[k] += D(s0) * yk;
            p1[k] += D(s1) * yk;
            p2[k] += D(s2) * yk;
            p3[k] += D(s3) * yk;
        }
    }
    for (; r <= r1; ++r) {
        T* __restrict p = M[r];
        T s = 0;
        for (int k = k0; k <= k1; ++k) s += D(p[k]) * D(x[k]);
        for (int k = k0; k <= k1; ++k) p[k] += D(s) * D(y[k]);
    }
}

// Rows handed to a rotation kernel at once.
constexpr int kRotationRows = 64;

// Applies rotations t = 0..count-1 in order, rotation t to columns j = col0 + t and j + 1 of
// every row r0..r1: with x = M[r][j] and z = M[r][j + 1], M[r][j] = x c + z s and
// M[r][j + 1] = z c - x s.
template <typename T>
void RotateAscending(T* const* M, int r0, int r1, int col0, int count, const T* c, const T* s) {
    if (count <= 0) return;
    int r = r0;
    if constexpr (std::is_same<T, double>::value) {
        // Double rows go to the processor path's kernels.
        const tKivRotationKernels* k = kivRotationKernels();
        double* p[kRotationRows];
        while (r <= r1) {
            const int rows = r1 - r + 1 < kRotationRows ? r1 - r + 1 : kRotationRows;
            for (int q = 0; q < rows; ++q) p[q] = M[r + q] + col0;
            k->ascending(p, rows, count, c, s);
            r += rows;
        }
        return;
    } else {
        for (; r + 3 <= r1; r += 4) {
            T* __restrict p[4] = {M[r] + col0, M[r + 1] + col0, M[r + 2] + col0, M[r + 3] + col0};
            T x[4] = {p[0][0], p[1][0], p[2][0], p[3][0]};
            for (int t = 0; t < count; ++t) {
                const D ct = c[t], st = s[t];
                for (int q = 0; q < 4; ++q) {
                    const T z = p[q][t + 1];
                    p[q][t] = D(x[q]) * ct + D(z) * st;
                    x[q] = D(z) * ct - D(x[q]) * st;
                }
            }
            for (int q = 0; q < 4; ++q) p[q][count] = x[q];
        }
    }
    for (; r <= r1; ++r) {
        T* __restrict p = M[r] + col0;
        T x = p[0];
        for (int t = 0; t < count; ++t) {
            const T z = p[t + 1];
            p[t] = D(x) * D(c[t]) + D(z) * D(s[t]);
            x = D(z) * D(c[t]) - D(x) * D(s[t]);
        }
        p[count] = x;
    }
}

// Applies rotations t = 0..count-1 in order, rotation t to columns i = top - t and i + 1 of
// every row r0..r1: with f = M[r][i + 1], M[r][i + 1] = s M[r][i] + c f and
// M[r][i] = c M[r][i] - s f.
template <typename T>
void RotateDescending(T* const* M, int r0, int r1, int top, int count, const T* c, const T* s) {
    if (count <= 0) return;
    int r = r0;
    if constexpr (std::is_same<T, double>::value) {
        const tKivRotationKernels* k = kivRotationKernels();
        double* p[kRotationRows];
        while (r <= r1) {
            const int rows = r1 - r + 1 < kRotationRows ? r1 - r + 1 : kRotationRows;
            for (int q = 0; q < rows; ++q) p[q] = M[r + q] + top;
            k->descending(p, rows, count, c, s);
            r += rows;
        }
        return;
    } else {
        for (; r + 3 <= r1; r += 4) {
            T* __restrict p[4] = {M[r] + top, M[r + 1] + top, M[r + 2] + top, M[r + 3] + top};
            T f[4] = {p[0][1], p[1][1], p[2][1], p[3][1]};
            for (int t = 0; t < count; ++t) {
                const D ct = c[t], st = s[t];
                for (int q = 0; q < 4; ++q) {
                    const T zi = p[q][-t];
                    p[q][1 - t] = st * D(zi) + ct * D(f[q]);
                    f[q] = ct * D(zi) - st * D(f[q]);
                }
            }
            for (int q = 0; q < 4; ++q) p[q][1 - count] = f[q];
        }
    }
    for (; r <= r1; ++r) {
        T* __restrict p = M[r] + top;
        T f = p[1];
        for (int t = 0; t < count; ++t) {
            const T zi = p[-t];
            p[1 - t] = D(s[t]) * D(zi) + D(c[t]) * D(f);
            f = D(c[t]) * D(zi) - D(s[t]) * D(f);
        }
        p[1 - count] = f;
    }
}

}  // namespace detail
}  // namespace NumericalRecipes

#endif  // KIV_SRC_NUMERIC_ROW_KERNELS_H
