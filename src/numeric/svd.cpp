// Singular value decomposition (Householder bidiagonalisation and implicitly shifted QR
// sweeps) and the back-substitution that uses it.
#include <kiv/numeric.h>

#include <cmath>

#include "numeric/numeric_internal.h"
#include "numeric/row_kernels.h"

namespace NumericalRecipes {
namespace {

using detail::D;
using detail::Magnitude;

// sqrt(a^2 + b^2) without destructive overflow or underflow.
inline D Hypotenuse(D a, D b) {
    const D absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) {
        // The larger magnitude is the divisor, so ratio stays at or below 1 and its square cannot
        // overflow. For 3 and 4 the ratio is 0.75 and the result 4 * 1.25 = 5.
        const D ratio = absb / absa;
        return absa * std::sqrt(1.0 + ratio * ratio);
    }
    // The larger magnitude is zero here, so both are; returning now avoids 0 / 0.
    if (absb == 0.0) return 0.0;
    const D ratio = absa / absb;
    return absb * std::sqrt(1.0 + ratio * ratio);
}

template <typename T>
inline T WithSignOf(T magnitude, T sign) {
    // A zero sign counts as positive. Decompose relies on this: g gets the sign opposite to f, so
    // f - g adds magnitudes and does not cancel.
    return sign >= 0 ? Magnitude(magnitude) : T(-Magnitude(magnitude));
}

// |x| + anorm compared with anorm in double: x is negligible at the scale of the matrix.
template <typename T>
inline bool Negligible(T x, T anorm) {
    // The limit is the rounding of double even when T is float: with anorm = 1, 1e-17 is
    // negligible and 1e-15 is not.
    return D(Magnitude(x)) + D(anorm) == D(anorm);
}

// Factors a = U * diag(w) * V^T with indices from 1. U replaces a, and v receives V itself, not
// its transpose. The values in w end up non-negative but are not sorted. With m < n nothing is
// written.
template <typename T>
void Decompose(T** a, int m, int n, T* w, T** v) {
    if (m < n) return;
    T* rv1 = VectorOf<T>(1, n);
    T g = 0, scale = 0, anorm = 0;
    int l = 1;
    // Householder reduction to bidiagonal form.
    for (int i = 1; i <= n; ++i) {
        l = i + 1;
        // scale and g still come from the row reflection of the previous pass, so rv1[i] couples
        // columns i - 1 and i. On the first pass both are 0, which makes rv1[1] zero.
        rv1[i] = D(scale) * D(g);
        g = scale = 0;
        T s = 0;
        // Dividing by the sum of magnitudes keeps the squares in s within range. A zero sum means
        // there is nothing to eliminate, and g stays 0.
        for (int k = i; k <= m; ++k) scale += D(Magnitude(a[k][i]));
        if (scale != 0) {
            for (int k = i; k <= m; ++k) {
                a[k][i] /= D(scale);
                s += D(a[k][i]) * D(a[k][i]);
            }
            const T f = a[i][i];
            // For a column (3, 4), scale is 7, f = 3/7, s = 25/49 and g = -5/7, so h = -40/49 and
            // w[i] becomes 7 * g = -5. Negative values are allowed until the diagonalisation ends.
            g = -WithSignOf(T(std::sqrt(D(s))), f);
            const T h = D(f) * D(g) - D(s);
            a[i][i] = D(f) - D(g);
            auto column = [a, i](int k) { return a[k][i]; };
            detail::ColumnReflect(a, i, m, column, i, m, column, l, n,
                                  [h](T sum) { return T(D(sum) / D(h)); });
            // The vector is kept unscaled in a. The later accumulation needs no stored h, because
            // a[i][i] * w[i] equals h times the squared scale: 8 * -5 = -40 in the example above.
            for (int k = i; k <= m; ++k) a[k][i] *= D(scale);
        }
        w[i] = D(scale) * D(g);
        g = s = scale = 0;
        if (i != n) {
            T* __restrict ai = a[i];
            for (int k = l; k <= n; ++k) scale += D(Magnitude(ai[k]));
            if (scale != 0) {
                for (int k = l; k <= n; ++k) {
                    ai[k] /= D(scale);
                    s += D(ai[k]) * D(ai[k]);
                }
                const T f = ai[l];
                g = -WithSignOf(T(std::sqrt(D(s))), f);
                const T h = D(f) * D(g) - D(s);
                ai[l] = D(f) - D(g);
                // rv1[l..n] serves as scratch for the row vector divided by h. Each of these
                // entries gets its final value at the top of a later pass, after this use.
                for (int k = l; k <= n; ++k) rv1[k] = D(ai[k]) / D(h);
                detail::RowDotUpdate(a, l, m, ai, rv1, l, n);
                for (int k = l; k <= n; ++k) ai[k] *= D(scale);
            }
        }
        const T candidate = D(Magnitude(w[i])) + D(Magnitude(rv1[i]));
        anorm = anorm > candidate ? anorm : candidate;
    }
    // Accumulation of the right-hand transformations in v.
    for (int i = n; i >= 1; --i) {
        // The first pass, i = n, has no row reflection and skips this block. Each pass then leaves
        // g and l ready for the next lower i, where g is the coupling rv1[i + 1] and l is i + 1.
        if (i < n) {
            const T* __restrict ai = a[i];
            if (g != 0) {
                // Two divisions replace one by the product ai[l] * g, which could underflow.
                for (int j = l; j <= n; ++j) v[j][i] = (D(ai[j]) / D(ai[l])) / D(g);
                detail::ColumnReflect(
                    v, l, n, [ai](int k) { return ai[k]; }, l, n, [v, i](int k) { return v[k][i]; },
                    l, n, [](T sum) { return sum; });
            }
            for (int j = l; j <= n; ++j) v[i][j] = v[j][i] = 0;
        }
        v[i][i] = 1;
        g = rv1[i];
        l = i;
    }
    // Accumulation of the left-hand transformations in a.
    for (int i = n; i >= 1; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j <= n; ++j) a[i][j] = 0;
        if (g != 0) {
            g = 1.0 / D(g);
            const T aii = a[i][i], gi = g;
            auto column = [a, i](int k) { return a[k][i]; };
            // The sum can start at row l because row i of these columns was just cleared, while
            // the update must include row i.
            detail::ColumnReflect(a, l, m, column, i, m, column, l, n,
                                  [aii, gi](T sum) { return T((D(sum) / D(aii)) * D(gi)); });
            for (int j = i; j <= m; ++j) a[j][i] *= D(g);
        } else {
            for (int j = i; j <= m; ++j) a[j][i] = 0;
        }
        // Adds the diagonal of the identity. The column (3, 4), stored as (8, 4) with w = -5,
        // becomes (1 - 1.6, -0.8) = (-0.6, -0.8).
        a[i][i] += 1.0;
    }
    // Diagonalisation of the bidiagonal form.
    T cv[detail::kRotationBlock], sv[detail::kRotationBlock];
    T ca[detail::kRotationBlock], sa[detail::kRotationBlock];
    // Values settle from the bottom up; k is done once its block has shrunk to l == k.
    for (int k = n; k >= 1; --k) {
        for (int its = 1; its <= 30; ++its) {
            bool cancel = true;
            int nm = 0;
            // Looks upwards for the start of the block ending at k. A negligible rv1[l] already
            // separates it; a negligible w[l - 1] does so only after rv1[l] has been rotated away,
            // which is what cancel requests.
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                // rv1[1] is 0, so l = 1 ends the search; it does so for any anorm.
                if (l == 1 || Negligible(rv1[l], anorm)) {
                    cancel = false;
                    break;
                }
                if (Negligible(w[nm], anorm)) break;
            }
            if (cancel) {
                T c = 0, s = 1;
                for (int i = l; i <= k; ++i) {
                    const T f = D(s) * D(rv1[i]);
                    if (Negligible(f, anorm)) continue;
                    // The previous rotation kept c times this coupling in row i - 1 and moved s
                    // times it into row nm (f).
                    rv1[i] = D(c) * D(rv1[i]);
                    g = w[i];
                    T h = Hypotenuse(f, g);
                    w[i] = h;
                    h = 1.0 / D(h);
                    c = D(g) * D(h);
                    s = -D(f) * D(h);
                    // The same rotation goes into columns nm and i of a, so that the product of
                    // the three factors is unchanged.
                    for (int j = 1; j <= m; ++j) {
                        T* aj = a[j];
                        const T y = aj[nm], z = aj[i];
                        aj[nm] = D(y) * D(c) + D(z) * D(s);
                        aj[i] = D(z) * D(c) - D(y) * D(s);
                    }
                }
            }
            T z = w[k];
            if (l == k) {
                // Negating w[k] together with column k of v leaves the product as it was.
                if (z < 0) {
                    w[k] = -z;
                    for (int j = 1; j <= n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            T x = w[l];
            nm = k - 1;
            T y = w[nm];
            g = rv1[nm];
            T h = rv1[k];
            // The shift comes from the lower end of the block. The search went past l = k, so
            // rv1[k] and w[k - 1] both tested as not negligible; dividing by h and y depends on
            // that.
            T f = ((D(y) - D(z)) * (D(y) + D(z)) + (D(g) - D(h)) * (D(g) + D(h))) /
                  (2.0 * D(h) * D(y));
            g = Hypotenuse(f, 1.0);
            f = ((D(x) - D(z)) * (D(x) + D(z)) +
                 D(h) * ((D(y) / (D(f) + D(WithSignOf(g, f)))) - D(h))) /
                D(x);
            T c = 1, s = 1;
            // Rotations of v and of a are gathered and applied row by row; first is the
            // left column of the first gathered rotation.
            int gathered = 0, first = l;
            // Each step makes one right rotation, gathered for v, and one left rotation, gathered
            // for a, pushing the unwanted element h one place further down. No step reads a or v,
            // so their updates can wait.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = D(s) * D(g);
                g = D(c) * D(g);
                z = Hypotenuse(f, h);
                rv1[j] = z;
                c = D(f) / D(z);
                s = D(h) / D(z);
                f = D(x) * D(c) + D(g) * D(s);
                g = D(g) * D(c) - D(x) * D(s);
                h = D(y) * D(s);
                y = D(y) * D(c);
                cv[gathered] = c;
                sv[gathered] = s;
                z = Hypotenuse(f, h);
                w[j] = z;
                // With z zero any rotation will do, so c and s keep the values of the right
                // rotation.
                if (z != 0) {
                    z = 1.0 / D(z);
                    c = D(f) * D(z);
                    s = D(h) * D(z);
                }
                f = D(c) * D(g) + D(s) * D(y);
                x = D(c) * D(y) - D(s) * D(g);
                ca[gathered] = c;
                sa[gathered] = s;
                if (++gathered == detail::kRotationBlock) {
                    detail::RotateAscending(v, 1, n, first, gathered, cv, sv);
                    detail::RotateAscending(a, 1, m, first, gathered, ca, sa);
                    first += gathered;
                    gathered = 0;
                }
            }
            // The remainder must be applied before the next sweep, since the cancellation and the
            // sign change work directly on the columns of a and v.
            detail::RotateAscending(v, 1, n, first, gathered, cv, sv);
            detail::RotateAscending(a, 1, m, first, gathered, ca, sa);
            // The first step stored a length in rv1[l], which is no coupling inside the block, so
            // it is cleared.
            rv1[l] = 0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    ReleaseVectorOf(rv1, 1, n);
}

}  // namespace

void svdcmp(float** a, int m, int n, float* w, float** v) { Decompose(a, m, n, w, v); }
void svdcmp(double** a, int m, int n, double* w, double** v) { Decompose(a, m, n, w, v); }

// Computes x = V * diag(1/w) * U^T * b from the output of svdcmp. b is read completely before x is
// written.
void svbksb(double** u, double* w, double** v, int m, int n, double* b, double* x) {
    double* tmp = dvector(1, n);
    // tmp = U^T b, summed over the rows of u in order, then divided by w.
    for (int j = 1; j <= n; ++j) tmp[j] = 0.0;
    for (int i = 1; i <= m; ++i) {
        const double* ui = u[i];
        const double bi = b[i];
        for (int j = 1; j <= n; ++j) tmp[j] += ui[j] * bi;
    }
    // Only an exact zero drops its term instead of dividing. A caller who wants tiny singular
    // values ignored must set them to zero first.
    for (int j = 1; j <= n; ++j) tmp[j] = w[j] != 0.0 ? tmp[j] / w[j] : 0.0;
    for (int j = 1; j <= n; ++j) {
        const double* vj = v[j];
        double s = 0.0;
        for (int jj = 1; jj <= n; ++jj) s += vj[jj] * tmp[jj];
        x[j] = s;
    }
    release_dvector(tmp, 1, n);
}

}  // namespace NumericalRecipes
