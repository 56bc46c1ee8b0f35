// Numerical routines on 1-based arrays: vectors are addressed v[1..n], matrices through
// row-pointer arrays a[1..rows][1..columns]; entry 0 is never touched. A caller with zero-based
// storage passes its address minus one element (and, for a matrix, row pointers moved back by
// one element in an array moved back by one entry).
//
// Every routine exists for float and for double (svbksb for double only). The float overloads
// evaluate expressions in double precision and round when they store. Results are delivered in
// place or in caller-supplied arrays; work vectors live only during the call. A heap exhaustion
// while making one (and a zero pivot in the float gaussj) writes a three-line report to standard
// error and ends the process with status 1.
#ifndef KIV_NUMERIC_H
#define KIV_NUMERIC_H

#include <kiv/export.h>

namespace NumericalRecipes {

// In-place radix-2 FFT of nn complex values interleaved in data[1..2nn] (real, imaginary).
// isign = +1: X[k] = sum x[j] exp(+2 pi i jk/nn); isign = -1: the inverse, divided by nn.
// A length that is not a power of two, or another isign, leaves the data untouched.
KIV_API void four1(float* data, unsigned long nn, int isign);
KIV_API void four1(double* data, unsigned long nn, int isign);

// The same transform along every dimension of an array with lengths nn[1..ndim] (last index
// fastest), in data[1..2N], N = product of the lengths; the inverse is divided by N. Lengths
// must be powers of two (not 0); otherwise, or for another isign, the data are untouched.
KIV_API void fourn(float* data, unsigned long* nn, int ndim, int isign);
KIV_API void fourn(double* data, unsigned long* nn, int ndim, int isign);

// Gauss-Jordan elimination with full pivoting: a[1..n][1..n] is replaced by its inverse and
// b[1..n][1..m] by the solution of A X = B. The float overload ends the process on a zero
// pivot; the double overload then delivers non-finite values.
KIV_API void gaussj(float** a, int n, float** b, int m);
KIV_API void gaussj(double** a, int n, double** b, int m);

// Cholesky factor L of a symmetric positive-definite a (diagonal and upper triangle read):
// the diagonal of L goes to p[1..n], the elements below it to the lower triangle of a.
KIV_API void choldc(float** a, int n, float* p);
KIV_API void choldc(double** a, int n, double* p);

// Householder QR of a[1..n][1..n]: R above the diagonal in a, its diagonal in d[1..n];
// column k of a from the diagonal down holds the Householder vector u_k and c[k] = u_k.u_k / 2
// (k < n). *singular becomes 1 when a singular step was met, 0 otherwise.
KIV_API void qrdcmp(float** a, int n, float* c, float* d, int* singular);
KIV_API void qrdcmp(double** a, int n, double* c, double* d, int* singular);

// Householder reduction of a symmetric a[1..n][1..n] (lower triangle read) to tridiagonal
// form: diagonal in d[1..n], off-diagonal in e[2..n] (e[1] = 0); a becomes the orthogonal Q.
KIV_API void tred2(float** a, int n, float* d, float* e);
KIV_API void tred2(double** a, int n, double* d, double* e);

// Eigenvalues (into d, unsorted) of the tridiagonal matrix (d, e) by QL with implicit shifts;
// the rotations are applied to the columns of z[1..n][1..n]. False when an eigenvalue needed
// more than 30 iterations. e is destroyed.
KIV_API bool tqli(float* d, float* e, int n, float** z);
KIV_API bool tqli(double* d, double* e, int n, double** z);

// Singular value decomposition A = U diag(w) V^T of a[1..m][1..n], m >= n: a becomes U,
// w[1..n] the singular values (unsorted), v[1..n][1..n] the matrix V. With m < n nothing is
// touched.
KIV_API void svdcmp(float** a, int m, int n, float* w, float** v);
KIV_API void svdcmp(double** a, int m, int n, double* w, double** v);

// x[1..n] = V diag(1/w) U^T b[1..m], with 1/w[j] taken as 0 where w[j] = 0.
KIV_API void svbksb(double** u, double* w, double** v, int m, int n, double* b, double* x);

}  // namespace NumericalRecipes

#endif  // KIV_NUMERIC_H
