// Symmetric eigenproblems: Householder tridiagonalisation and QL iteration with implicit shifts.
#include <kiv/numeric.h>

#include <cmath>

#include "numeric/row_kernels.h"

namespace NumericalRecipes {
namespace {

using detail::D;
using detail::Magnitude;

// Reduces the symmetric a[1..n][1..n] to tridiagonal form and replaces a with the orthogonal
// matrix that does it. Rows are reduced from n down to 2; row i keeps its Householder vector u and
// column i keeps u / h until the second loop multiplies the reflections together. On return
// d[1..n] is the diagonal and e[2..n] the subdiagonal, with e[1] zero.
template <typename T>
void Tridiagonalise(T** a, int n, T* d, T* e) {
    if (n < 1) return;
    for (int i = n; i >= 2; --i) {
        const int l = i - 1;
        T* __restrict u = a[i];
        T h = 0;
        if (l > 1) {
            T scale = 0;
            for (int k = 1; k <= l; ++k) scale += D(Magnitude(u[k]));
            // A row that is already zero here needs no reflection and could not be divided by
            // scale; h stays 0, which makes the second loop skip it.
            if (scale == 0) {
                e[i] = u[l];
            } else {
                for (int k = 1; k <= l; ++k) {
                    u[k] /= D(scale);
                    h += D(u[k]) * D(u[k]);
                }
                T f = u[l];
                const T root = std::sqrt(D(h));
                // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling.
                // For the row (3, 4), scale is 7, f = 4/7, g = -5/7, e[i] = -5, u[l] = 9/7 and h =
                // 45/49, half the squared length of u.
                T g = f > 0 ? T(-root) : root;
                e[i] = D(scale) * D(g);
                h -= D(f) * D(g);
                u[l] = D(f) - D(g);
                // p = A u / h, with A read from its lower triangle only: row k contributes
                // its leading part to p[k] and its other elements to p[j], j < k, so that
                // every p[j] is summed in the order k = 1..l. p is kept in e[1..l]. Four rows
                // run side by side to keep the chains of their sums busy.
                int k = 1;
                for (; k + 3 <= l; k += 4) {
                    const T* __restrict a0 = a[k];
                    const T* __restrict a1 = a[k + 1];
                    const T* __restrict a2 = a[k + 2];
                    const T* __restrict a3 = a[k + 3];
                    T g0 = 0, g1 = 0, g2 = 0, g3 = 0;
                    for (int j = 1; j <= k; ++j) {
                        const D uj = u[j];
                        g0 += D(a0[j]) * uj;
                        g1 += D(a1[j]) * uj;
                        g2 += D(a2[j]) * uj;
                        g3 += D(a3[j]) * uj;
                    }
                    const D u0 = u[k], u1 = u[k + 1], u2 = u[k + 2], u3 = u[k + 3];
                    g1 += D(a1[k + 1]) * u1;
                    g2 += D(a2[k + 1]) * u1;
                    g2 += D(a2[k + 2]) * u2;
                    g3 += D(a3[k + 1]) * u1;
                    g3 += D(a3[k + 2]) * u2;
                    g3 += D(a3[k + 3]) * u3;
                    for (int j = 1; j < k; ++j) {
                        T v = e[j];
                        v += D(a0[j]) * u0;
                        v += D(a1[j]) * u1;
                        v += D(a2[j]) * u2;
                        v += D(a3[j]) * u3;
                        e[j] = v;
                    }
                    // By symmetry these elements below the diagonal of the 4 x 4 block stand in
                    // for those above it. They come after each row's own leading part because
                    // another order would change the rounding.
                    g0 += D(a1[k]) * u1;
                    g0 += D(a2[k]) * u2;
                    g0 += D(a3[k]) * u3;
                    g1 += D(a2[k + 1]) * u2;
                    g1 += D(a3[k + 1]) * u3;
                    g2 += D(a3[k + 2]) * u3;
                    e[k] = g0;
                    e[k + 1] = g1;
                    e[k + 2] = g2;
                    e[k + 3] = g3;
                }
                for (; k <= l; ++k) {
                    const T* __restrict ak = a[k];
                    T g2 = 0;
                    for (int j = 1; j <= k; ++j) g2 += D(ak[j]) * D(u[j]);
                    e[k] = g2;
                    const D uk = u[k];
                    for (int j = 1; j < k; ++j) e[j] += D(ak[j]) * uk;
                }
                f = 0;
                for (int j = 1; j <= l; ++j) {
                    // Column i above the diagonal is free to hold u / h, since the reduction reads
                    // only the lower triangle.
                    a[j][i] = D(u[j]) / D(h);
                    e[j] = D(e[j]) / D(h);
                    f += D(e[j]) * D(u[j]);
                }
                const T hh = D(f) / (D(h) + D(h));
                for (int j = 1; j <= l; ++j) {
                    T* __restrict aj = a[j];
                    const T fj = u[j];
                    // Forms q = p - (u.p / 2h) u, so that A -= u q' + q u'. Row j needs only
                    // q[1..j], which e already holds by then.
                    const T gj = D(e[j]) - D(hh) * D(fj);
                    e[j] = gj;
                    for (int k = 1; k <= j; ++k) aj[k] -= D(fj) * D(e[k]) + D(gj) * D(u[k]);
                }
            }
        } else {
            e[i] = u[l];
        }
        // Until the second loop reaches row i, d[i] holds h rather than a diagonal element; 0
        // means no reflection.
        d[i] = h;
    }
    d[1] = 0;
    e[1] = 0;
    T acc[detail::kColumnBlock];
    for (int i = 1; i <= n; ++i) {
        const int l = i - 1;
        T* __restrict ai = a[i];
        if (d[i] != 0) {
            // For each column j: G = row i of a times column j, then column j -= G column i.
            for (int jb = 1; jb <= l; jb += detail::kColumnBlock) {
                const int w =
                    (l - jb + 1 < detail::kColumnBlock) ? l - jb + 1 : detail::kColumnBlock;
                for (int j = 0; j < w; ++j) acc[j] = 0;
                for (int k = 1; k <= l; ++k) {
                    const D aik = ai[k];
                    const T* __restrict ak = a[k] + jb;
                    for (int j = 0; j < w; ++j) acc[j] += aik * D(ak[j]);
                }
                for (int k = 1; k <= l; ++k) {
                    T* __restrict ak = a[k];
                    const D aki = ak[i];
                    T* __restrict row = ak + jb;
                    for (int j = 0; j < w; ++j) row[j] -= D(acc[j]) * aki;
                }
            }
        }
        // Steps up to i change only rows and columns below i, so a[i][i] is still the tridiagonal
        // diagonal. It must be read before row and column i become those of the identity, which
        // the next step expects in its leading block.
        d[i] = ai[i];
        ai[i] = 1;
        for (int j = 1; j <= l; ++j) a[j][i] = ai[j] = 0;
    }
}

// Finds the eigenvalues of the tridiagonal matrix in d and e[2..n], leaving them unsorted in d and
// destroying e. Each rotation is also applied to the columns of z: starting from the matrix left
// by Tridiagonalise, they become eigenvectors of the original matrix, and starting from the
// identity, those of the tridiagonal one.
template <typename T>
bool QLImplicit(T* d, T* e, int n, T** z) {
    if (n < 1) return true;
    // Moves the subdiagonal down so that e[i] couples d[i] and d[i + 1]; the zero in e[n] ends the
    // last block.
    for (int i = 2; i <= n; ++i) e[i - 1] = e[i];
    e[n] = 0;
    T cs[detail::kRotationBlock], sn[detail::kRotationBlock];
    for (int l = 1; l <= n; ++l) {
        int iter = 0;
        int m;
        do {
            // The split test compares in double, so a float |e| must be negligible against
            // the double sum rather than vanish in float rounding.
            for (m = l; m <= n - 1; ++m) {
                const D dd = D(Magnitude(d[m])) + D(Magnitude(d[m + 1]));
                if (D(Magnitude(e[m])) + dd == dd) break;
            }
            if (m == l) break;
            // Each l gets at most 30 sweeps; on failure d, e and z are left partly transformed.
            if (iter == 30) return false;
            ++iter;
            T g = (D(d[l + 1]) - D(d[l])) / (2.0 * D(e[l]));
            T r = std::sqrt(D(g) * D(g) + 1.0);
            const T signedR = g >= 0 ? Magnitude(r) : T(-Magnitude(r));
            // g becomes d[m] minus the shift, the eigenvalue of the leading 2 x 2 block nearer
            // d[l]. With d[l] = 1, d[l + 1] = 4 and e[l] = 2, g is 0.75 and r 1.25, so the shift
            // is 1 - 2/2 = 0; the eigenvalues are 0 and 5.
            g = D(d[m]) - D(d[l]) + D(e[l]) / (D(g) + D(signedR));
            T s = 1, c = 1, p = 0;
            // Rotations are gathered and applied to z row by row; top is the column of the
            // first gathered rotation.
            int gathered = 0, top = m - 1;
            for (int i = m - 1; i >= l; --i) {
                const T f = D(s) * D(e[i]);
                const T b = D(c) * D(e[i]);
                // Dividing by the larger magnitude keeps the squared ratio within 1. For f = 3 and
                // g = 4, s starts as 0.75, r is 1.25, e[i + 1] is 5, and c and s end as 0.8 and
                // 0.6.
                if (Magnitude(f) >= Magnitude(g)) {
                    c = D(g) / D(f);
                    r = std::sqrt(D(c) * D(c) + 1.0);
                    e[i + 1] = D(f) * D(r);
                    s = 1.0 / D(r);
                    c *= D(s);
                } else {
                    s = D(f) / D(g);
                    r = std::sqrt(D(s) * D(s) + 1.0);
                    e[i + 1] = D(g) * D(r);
                    c = 1.0 / D(r);
                    s *= D(c);
                }
                g = D(d[i + 1]) - D(p);
                r = (D(d[i]) - D(g)) * D(s) + 2.0 * D(c) * D(b);
                p = D(s) * D(r);
                d[i + 1] = D(g) + D(p);
                g = D(c) * D(r) - D(b);
                cs[gathered] = c;
                sn[gathered] = s;
                if (++gathered == detail::kRotationBlock) {
                    detail::RotateDescending(z, 1, n, top, gathered, cs, sn);
                    top -= gathered;
                    gathered = 0;
                }
            }
            // Applies the remaining rotations before the next sweep reuses cs and sn.
            detail::RotateDescending(z, 1, n, top, gathered, cs, sn);
            d[l] = D(d[l]) - D(p);
            e[l] = g;
            // The sweep's first rotation wrote to e[m], so the split there is restored.
            e[m] = 0;
        } while (m != l);
    }
    return true;
}

}  // namespace

void tred2(float** a, int n, float* d, float* e) { Tridiagonalise(a, n, d, e); }
void tred2(double** a, int n, double* d, double* e) { Tridiagonalise(a, n, d, e); }

bool tqli(float* d, float* e, int n, float** z) { return QLImplicit(d, e, n, z); }
bool tqli(double* d, double* e, int n, double** z) { return QLImplicit(d, e, n, z); }

}  // namespace NumericalRecipes
