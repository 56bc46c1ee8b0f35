// gaussj, choldc and qrdcmp: worked cases, the pivoting rules, and reconstructions over seeded
// random matrices.
#include <gtest/gtest.h>
#include <kiv/numeric.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "numeric_test_util.h"

namespace {

using numeric_test::Eps;
using numeric_test::Identity;
using numeric_test::Matrix;
using numeric_test::MaxDifference;
using numeric_test::RandomMatrix;
using numeric_test::Vector;

template <typename T>
class LinearSystemsTest : public testing::Test {};
using ElementTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(LinearSystemsTest, ElementTypes);

template <typename T>
Matrix<double> Product(const Matrix<T>& x, const Matrix<T>& y) {
    Matrix<double> r(x.rows(), y.cols());
    for (int i = 1; i <= x.rows(); ++i)
        for (int j = 1; j <= y.cols(); ++j) {
            double s = 0;
            for (int k = 1; k <= x.cols(); ++k) s += double(x.at(i, k)) * double(y.at(k, j));
            r.at(i, j) = s;
        }
    return r;
}

TYPED_TEST(LinearSystemsTest, GaussjWorkedCases) {
    using T = TypeParam;
    // The exchange matrix is its own inverse, and so is the solution for B = I.
    Matrix<T> a(2, 2, {0, 1, 1, 0}), b(2, 2, {1, 0, 0, 1});
    NumericalRecipes::gaussj(a.get(), 2, b.get(), 2);
    EXPECT_EQ(MaxDifference(a, Matrix<T>(2, 2, {0, 1, 1, 0})), 0.0);
    EXPECT_EQ(MaxDifference(b, Matrix<T>(2, 2, {0, 1, 1, 0})), 0.0);

    // Without right-hand sides b is never looked at.
    Matrix<T> d(2, 2, {2, 0, 0, 4});
    NumericalRecipes::gaussj(d.get(), 2, nullptr, 0);
    EXPECT_EQ(MaxDifference(d, Matrix<T>(2, 2, {0.5, 0, 0, 0.25})), 0.0);
    EXPECT_TRUE(d.guards_intact());
}

TYPED_TEST(LinearSystemsTest, GaussjInvertsEveryPermutationExactly) {
    // Each permutation exercises the row exchanges and the column unscrambling (in reverse
    // order of the steps); the inverse is the transpose.
    using T = TypeParam;
    for (int n : {3, 4}) {
        std::vector<int> perm(n);
        std::iota(perm.begin(), perm.end(), 1);
        do {
            Matrix<T> a(n, n), expected(n, n);
            for (int i = 1; i <= n; ++i) {
                a.at(i, perm[i - 1]) = 1;
                expected.at(perm[i - 1], i) = 1;
            }
            NumericalRecipes::gaussj(a.get(), n, nullptr, 0);
            EXPECT_EQ(MaxDifference(a, expected), 0.0);
        } while (std::next_permutation(perm.begin(), perm.end()));
    }
}

TYPED_TEST(LinearSystemsTest, GaussjPivotIsTheLastElementOfLargestMagnitude) {
    // All entries of magnitude 1: the first pivot is a[2][2], the last in row-then-column
    // order. Here the sign of a zero in the solution shows it: a pivot taken first within a
    // row, or from the first row reaching the maximum, gives +0 instead of -0.
    using T = TypeParam;
    Matrix<T> a(2, 2, {-1, 1, 1, 1}), b(2, 1, {1, 1});
    NumericalRecipes::gaussj(a.get(), 2, b.get(), 1);
    EXPECT_EQ(b.at(1, 1), T(0));
    EXPECT_TRUE(std::signbit(b.at(1, 1)));
    EXPECT_EQ(b.at(2, 1), T(1));
    EXPECT_EQ(MaxDifference(a, Matrix<T>(2, 2, {-0.5, 0.5, 0.5, 0.5})), 0.0);
}

TEST(GaussjPivoting, SingularDoubleMatrixShowsThePivotOrder) {
    // With the singular [[1, 1], [-1, -1]] the signs of the infinities depend on the column
    // of the first pivot: a[2][2] gives these, a[2][1] the opposite ones.
    Matrix<double> a(2, 2, {1, 1, -1, -1});
    NumericalRecipes::gaussj(a.get(), 2, nullptr, 0);
    const double inf = INFINITY;
    EXPECT_EQ(a.at(1, 1), inf);
    EXPECT_EQ(a.at(1, 2), inf);
    EXPECT_EQ(a.at(2, 1), -inf);
    EXPECT_EQ(a.at(2, 2), -inf);
}

TYPED_TEST(LinearSystemsTest, GaussjInverseAndSolutionOfRandomSystems) {
    using T = TypeParam;
    for (int n : {1, 2, 5, 17, 64}) {
        SCOPED_TRACE(n);
        const int m = 3;
        const Matrix<T> a0 = RandomMatrix<T>(n, n, 100 + n);
        const Matrix<T> b0 = RandomMatrix<T>(n, m, 200 + n);
        Matrix<T> a = a0, b = b0;
        NumericalRecipes::gaussj(a.get(), n, b.get(), m);
        EXPECT_LT(MaxDifference(Product(a0, a), Identity(n)), 1e4 * Eps<T>());
        EXPECT_LT(MaxDifference(Product(a, a0), Identity(n)), 1e4 * Eps<T>());
        const Matrix<double> ax = Product(a0, b);
        EXPECT_LT(MaxDifference(ax, b0), 1e4 * Eps<T>());
        EXPECT_TRUE(a.guards_intact());
        EXPECT_TRUE(b.guards_intact());
    }
}

TEST(GaussjPivoting, FloatZeroPivotEndsTheProcess) {
    Matrix<float> a(2, 2), b(2, 1);
    EXPECT_EXIT(NumericalRecipes::gaussj(a.get(), 2, b.get(), 1), testing::ExitedWithCode(1),
                "^Numerical Recipes run-time error\\.\\.\\.\ngaussj: Singular Matrix-2\n"
                "\\.\\.\\.now exiting to system\\.\\.\\.\n$");
    // A singular matrix whose second pivot cancels exactly.
    Matrix<float> c(2, 2, {1, 1, 1, 1});
    EXPECT_EXIT(NumericalRecipes::gaussj(c.get(), 2, nullptr, 0), testing::ExitedWithCode(1),
                "gaussj: Singular Matrix-2");
}

TEST(GaussjPivoting, DoubleZeroPivotGivesNonFiniteValues) {
    Matrix<double> a(2, 2), b(2, 1, {1, 1});
    NumericalRecipes::gaussj(a.get(), 2, b.get(), 1);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_FALSE(std::isfinite(b.at(i, 1)));
        for (int j = 1; j <= 2; ++j) EXPECT_FALSE(std::isfinite(a.at(i, j)));
    }
}

TYPED_TEST(LinearSystemsTest, GaussjWithNaNEntriesStaysInRange) {
    // No candidate compares with the running maximum: the first unused index is the pivot,
    // and the results are not finite.
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    Matrix<T> all(3, 3), b(3, 1, {1, 2, 3});
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) all.at(i, j) = nan;
    NumericalRecipes::gaussj(all.get(), 3, b.get(), 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(std::isnan(b.at(i, 1)));
        for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isnan(all.at(i, j)));
    }
    EXPECT_TRUE(all.guards_intact());

    // One NaN among finite values: it is never taken as a pivot while finite candidates
    // remain; at the last step only the NaN-tainted element is left, and every value ends
    // up NaN.
    Matrix<T> some(3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 4});
    some.at(2, 1) = nan;
    NumericalRecipes::gaussj(some.get(), 3, nullptr, 0);
    EXPECT_TRUE(some.guards_intact());
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isnan(some.at(i, j)));
}

TYPED_TEST(LinearSystemsTest, CholeskyWorkedCases) {
    using T = TypeParam;
    Matrix<T> a(2, 2, {4, 2, 2, 3});
    Vector<T> p(2);
    NumericalRecipes::choldc(a.get(), 2, p.get());
    EXPECT_EQ(p[1], T(2));
    EXPECT_EQ(p[2], T(std::sqrt(2.0)));
    EXPECT_EQ(a.at(2, 1), T(1));
    EXPECT_EQ(a.at(1, 2), T(2));
    EXPECT_TRUE(p.guards_intact());

    // Not positive definite: returns with a NaN diagonal element.
    Matrix<T> b(2, 2, {1, 2, 2, 1});
    Vector<T> q(2);
    NumericalRecipes::choldc(b.get(), 2, q.get());
    EXPECT_EQ(q[1], T(1));
    EXPECT_TRUE(std::isnan(q[2]));
}

TYPED_TEST(LinearSystemsTest, CholeskyReconstructsRandomMatrices) {
    using T = TypeParam;
    for (int n : {1, 3, 10, 40}) {
        SCOPED_TRACE(n);
        // A = B B^T + n I is positive definite.
        const Matrix<T> bm = RandomMatrix<T>(n, n, 300 + n);
        Matrix<T> a(n, n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                double s = i == j ? n : 0;
                for (int k = 1; k <= n; ++k) s += double(bm.at(i, k)) * double(bm.at(j, k));
                a.at(i, j) = T(s);
            }
        const Matrix<T> a0 = a;
        // The input's lower triangle is never read.
        for (int i = 2; i <= n; ++i)
            for (int j = 1; j < i; ++j) a.at(i, j) = T(1e6);
        Vector<T> p(n);
        NumericalRecipes::choldc(a.get(), n, p.get());
        Matrix<T> l(n, n);
        for (int i = 1; i <= n; ++i) {
            l.at(i, i) = p[i];
            for (int j = 1; j < i; ++j) l.at(i, j) = a.at(i, j);
        }
        Matrix<double> llt(n, n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                double s = 0;
                for (int k = 1; k <= n; ++k) s += double(l.at(i, k)) * double(l.at(j, k));
                llt.at(i, j) = s;
            }
        EXPECT_LT(MaxDifference(llt, a0), 100 * n * Eps<T>());
        for (int i = 1; i <= n; ++i)
            for (int j = i; j <= n; ++j) EXPECT_EQ(a.at(i, j), a0.at(i, j));
        EXPECT_TRUE(a.guards_intact());
        EXPECT_TRUE(p.guards_intact());
    }
}

// Q R from the output of qrdcmp: R from d and the strict upper triangle, Q applied as the
// product of the reflections H_k = I - u_k u_k^T / c[k] (skipping singular steps, c[k] = 0).
template <typename T>
Matrix<double> QTimesR(const Matrix<T>& a, const Vector<T>& c, const Vector<T>& d, int n) {
    Matrix<double> r(n, n);
    for (int i = 1; i <= n; ++i) {
        r.at(i, i) = d[i];
        for (int j = i + 1; j <= n; ++j) r.at(i, j) = a.at(i, j);
    }
    for (int k = n - 1; k >= 1; --k) {
        if (c[k] == 0) continue;
        for (int j = 1; j <= n; ++j) {
            double s = 0;
            for (int i = k; i <= n; ++i) s += double(a.at(i, k)) * r.at(i, j);
            s /= double(c[k]);
            for (int i = k; i <= n; ++i) r.at(i, j) -= s * double(a.at(i, k));
        }
    }
    return r;
}

TYPED_TEST(LinearSystemsTest, QrWorkedCases) {
    using T = TypeParam;
    // n = 1: only d[1] is written; the flag says whether it is 0.
    for (double value : {3.0, 0.0}) {
        Matrix<T> a(1, 1, {value});
        Vector<T> c(1, T(-5)), d(1, T(-5));
        int singular = -1;
        NumericalRecipes::qrdcmp(a.get(), 1, c.get(), d.get(), &singular);
        EXPECT_EQ(d[1], T(value));
        EXPECT_EQ(c[1], T(-5));
        EXPECT_EQ(singular, value == 0.0 ? 1 : 0);
    }
    // The identity: d = (-1, ..., -1, 1).
    const int n = 4;
    Matrix<T> id(n, n);
    for (int i = 1; i <= n; ++i) id.at(i, i) = 1;
    Vector<T> c(n, T(-5)), d(n);
    int singular = -1;
    NumericalRecipes::qrdcmp(id.get(), n, c.get(), d.get(), &singular);
    EXPECT_EQ(singular, 0);
    for (int i = 1; i < n; ++i) EXPECT_EQ(d[i], T(-1));
    EXPECT_EQ(d[n], T(1));
    EXPECT_EQ(c[n], T(-5));  // c[n] is not written
}

TYPED_TEST(LinearSystemsTest, QrWithAZeroColumnFlagsItAndDecomposesTheRest) {
    using T = TypeParam;
    const Matrix<T> a0(3, 3, {2, 0, 1, 1, 0, 3, -2, 0, 5});
    Matrix<T> a = a0;
    Vector<T> c(3), d(3);
    int singular = 0;
    NumericalRecipes::qrdcmp(a.get(), 3, c.get(), d.get(), &singular);
    EXPECT_EQ(singular, 1);
    EXPECT_EQ(c[2], T(0));
    EXPECT_EQ(d[2], T(0));
    EXPECT_NE(c[1], T(0));
    for (int i = 2; i <= 3; ++i) EXPECT_EQ(a.at(i, 2), T(0));  // column 2 below the diagonal
    EXPECT_LT(MaxDifference(QTimesR(a, c, d, 3), a0), 100 * Eps<T>());
}

TYPED_TEST(LinearSystemsTest, QrReconstructsRandomMatrices) {
    using T = TypeParam;
    for (int n : {2, 3, 8, 33, 70}) {
        SCOPED_TRACE(n);
        const Matrix<T> a0 = RandomMatrix<T>(n, n, 400 + n);
        Matrix<T> a = a0;
        Vector<T> c(n), d(n);
        int singular = -1;
        NumericalRecipes::qrdcmp(a.get(), n, c.get(), d.get(), &singular);
        EXPECT_EQ(singular, 0);
        EXPECT_LT(MaxDifference(QTimesR(a, c, d, n), a0), 20 * n * Eps<T>());
        // c[k] = u_k . u_k / 2
        for (int k = 1; k < n; ++k) {
            double uu = 0;
            for (int i = k; i <= n; ++i) uu += double(a.at(i, k)) * double(a.at(i, k));
            EXPECT_NEAR(double(c[k]), uu / 2, 100 * Eps<T>() * uu);
        }
        EXPECT_TRUE(a.guards_intact());
        EXPECT_TRUE(c.guards_intact());
        EXPECT_TRUE(d.guards_intact());
    }
}

}  // namespace
