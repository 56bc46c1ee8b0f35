// svdcmp and svbksb: worked cases, reconstruction of seeded random matrices, refused shapes and
// least-squares solutions.
#include <gtest/gtest.h>
#include <kiv/numeric.h>

#include <cmath>
#include <vector>

#include "numeric_test_util.h"

namespace {

using numeric_test::Eps;
using numeric_test::Identity;
using numeric_test::Matrix;
using numeric_test::MaxDifference;
using numeric_test::RandomMatrix;
using numeric_test::TransposeTimes;
using numeric_test::Vector;

// The fixture holds no state; it only lets each typed test run once for the float overloads and
// once for the double ones.
template <typename T>
class SvdTest : public testing::Test {};
using ElementTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(SvdTest, ElementTypes);

// U diag(w) V^T in double.
template <typename T>
Matrix<double> Recompose(const Matrix<T>& u, const Vector<T>& w, const Matrix<T>& v) {
    // Column k of u and column k of v are tied together by w[k], so the result doesn't depend on
    // the order of the singular values. v is passed as V itself, not transposed, hence v.at(j, k).
    Matrix<double> r(u.rows(), v.rows());
    for (int i = 1; i <= u.rows(); ++i)
        for (int j = 1; j <= v.rows(); ++j) {
            double s = 0;
            for (int k = 1; k <= w.size(); ++k)
                s += double(u.at(i, k)) * double(w[k]) * double(v.at(j, k));
            r.at(i, j) = s;
        }
    return r;
}

// The sign of -2 has to move into the vectors, since singular values are not negative. With the
// expected factors, element (1, 1) is -1 * 3 * -1 = 3 and element (2, 2) is -1 * 2 * 1 = -2. These
// small integers are exact in both types, so no tolerance is used.
TYPED_TEST(SvdTest, DiagonalWithANegativeEntry) {
    using T = TypeParam;
    const Matrix<T> a0(2, 2, {3, 0, 0, -2});
    // svdcmp overwrites its input with U, so the tests work on a copy and keep a0 for the
    // comparison.
    Matrix<T> a = a0, v(2, 2);
    Vector<T> w(2);
    NumericalRecipes::svdcmp(a.get(), 2, 2, w.get(), v.get());
    EXPECT_EQ(w[1], T(3));
    EXPECT_EQ(w[2], T(2));
    EXPECT_EQ(MaxDifference(a, Matrix<T>(2, 2, {-1, 0, 0, -1})), 0.0);
    EXPECT_EQ(MaxDifference(v, Matrix<T>(2, 2, {-1, 0, 0, 1})), 0.0);
    EXPECT_EQ(MaxDifference(Recompose(a, w, v), a0), 0.0);
}

// The smaller value is expected first, which shows that callers can't rely on descending order.
// The numbers agree with A^T A = {35, 44, 44, 56}: its determinant is 24, and 0.5143 * 9.5255 is
// about 4.899, the root of 24.
TYPED_TEST(SvdTest, ThreeByTwoValuesComeUnsorted) {
    using T = TypeParam;
    const Matrix<T> a0(3, 2, {1, 2, 3, 4, 5, 6});
    Matrix<T> a = a0, v(2, 2);
    Vector<T> w(2);
    NumericalRecipes::svdcmp(a.get(), 3, 2, w.get(), v.get());
    EXPECT_NEAR(w[1], 0.5143, 1e-4);
    EXPECT_NEAR(w[2], 9.5255, 1e-4);
    EXPECT_LT(MaxDifference(Recompose(a, w, v), a0), 100 * Eps<T>());
    EXPECT_TRUE(a.guards_intact() && v.guards_intact() && w.guards_intact());
}

TYPED_TEST(SvdTest, ZeroColumnGivesAZeroSingularValue) {
    using T = TypeParam;
    const Matrix<T> a0(3, 3, {1, 0, 2, -1, 0, 4, 3, 0, 1});
    Matrix<T> a = a0, v(3, 3);
    Vector<T> w(3);
    NumericalRecipes::svdcmp(a.get(), 3, 3, w.get(), v.get());
    int zeros = 0;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_GE(w[i], T(0));
        // -0.0 passes the >= 0 check above, so the sign bit is tested separately.
        EXPECT_FALSE(std::signbit(w[i]));
        zeros += w[i] == T(0);
    }
    EXPECT_EQ(zeros, 1);
    EXPECT_LT(MaxDifference(Recompose(a, w, v), a0), 100 * Eps<T>());
}

TYPED_TEST(SvdTest, ZeroColumnAnywhereStillReconstructs) {
    // A zero column ahead of the last leaves a zero on the diagonal of the bidiagonal form with
    // a coupling after it, which is cancelled by rotations that carry the coupling along.
    using T = TypeParam;
    const struct {
        int m, n, zero;
    } cases[] = {{3, 3, 1}, {3, 3, 2}, {3, 3, 3}, {6, 5, 1}, {6, 5, 3}, {9, 6, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << " x " << c.n << ", column " << c.zero);
        Matrix<T> a0 = RandomMatrix<T>(c.m, c.n, 900 + 10 * c.m + c.zero);
        for (int i = 1; i <= c.m; ++i) a0.at(i, c.zero) = 0;
        Matrix<T> a = a0, v(c.n, c.n);
        Vector<T> w(c.n);
        NumericalRecipes::svdcmp(a.get(), c.m, c.n, w.get(), v.get());
        // The tolerance grows with the size: 6 x 5 gives 30 * 11 * Eps, which is 3.3e-13 in double
        // and 3.3e-4 in float.
        const double tol = 30 * (c.m + c.n) * Eps<T>();
        int zeros = 0;
        for (int i = 1; i <= c.n; ++i) {
            EXPECT_GE(w[i], T(0));
            // Rounding may leave the vanishing value slightly above zero, so it is counted against
            // tol. The count of exactly one also requires the other values to stay above tol.
            zeros += w[i] < tol;
        }
        EXPECT_EQ(zeros, 1);
        EXPECT_LT(MaxDifference(Recompose(a, w, v), a0), tol);
        EXPECT_LT(MaxDifference(TransposeTimes(v, v), Identity(c.n)), tol);
    }
}

// Every shape has at least as many rows as columns, because svdcmp leaves its arguments untouched
// otherwise.
TYPED_TEST(SvdTest, ReconstructsRandomMatrices) {
    using T = TypeParam;
    const struct {
        int m, n;
    } shapes[] = {{1, 1}, {2, 1}, {2, 2}, {5, 3}, {7, 7}, {40, 25}, {64, 64}, {130, 70}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.m << " x " << s.n);
        const Matrix<T> a0 = RandomMatrix<T>(s.m, s.n, 600 + s.m * 7 + s.n);
        Matrix<T> a = a0, v(s.n, s.n);
        Vector<T> w(s.n);
        NumericalRecipes::svdcmp(a.get(), s.m, s.n, w.get(), v.get());
        const double tol = 30 * (s.m + s.n) * Eps<T>();
        EXPECT_LT(MaxDifference(Recompose(a, w, v), a0), tol);
        // For m > n only the columns of U are orthonormal, so the n x n product U^T U is checked
        // and not U U^T.
        EXPECT_LT(MaxDifference(TransposeTimes(a, a), Identity(s.n)), tol);
        EXPECT_LT(MaxDifference(TransposeTimes(v, v), Identity(s.n)), tol);
        for (int i = 1; i <= s.n; ++i) EXPECT_GE(w[i], T(0));
        EXPECT_TRUE(a.guards_intact() && v.guards_intact() && w.guards_intact());
    }
}

TYPED_TEST(SvdTest, RankDeficientMatrix) {
    // Rank 2 in 6 x 4: two values vanish to rounding, the decomposition still holds.
    using T = TypeParam;
    const Matrix<T> x = RandomMatrix<T>(6, 2, 1), y = RandomMatrix<T>(4, 2, 2);
    Matrix<T> a0(6, 4);
    // Each element is a sum of two outer products, which limits the rank to 2. Rounding the sum to
    // T disturbs this slightly, so the two vanishing values are compared with a threshold below
    // instead of with zero.
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 4; ++j)
            a0.at(i, j) = T(double(x.at(i, 1)) * y.at(j, 1) + double(x.at(i, 2)) * y.at(j, 2));
    Matrix<T> a = a0, v(4, 4);
    Vector<T> w(4);
    NumericalRecipes::svdcmp(a.get(), 6, 4, w.get(), v.get());
    int small = 0;
    for (int i = 1; i <= 4; ++i) small += w[i] < 100 * Eps<T>();
    EXPECT_EQ(small, 2);
    EXPECT_LT(MaxDifference(Recompose(a, w, v), a0), 300 * Eps<T>());
    EXPECT_LT(MaxDifference(TransposeTimes(v, v), Identity(4)), 300 * Eps<T>());
}

// The outputs are filled with 7 and 5 beforehand, so that any write before the shape is refused
// would show. The comparisons are exact because nothing may change.
TYPED_TEST(SvdTest, FewerRowsThanColumnsIsRefused) {
    using T = TypeParam;
    const Matrix<T> a0 = RandomMatrix<T>(2, 3, 9);
    Matrix<T> a = a0, v(3, 3, {7, 7, 7, 7, 7, 7, 7, 7, 7});
    Vector<T> w(3, T(5));
    NumericalRecipes::svdcmp(a.get(), 2, 3, w.get(), v.get());
    EXPECT_EQ(MaxDifference(a, a0), 0.0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(w[i], T(5));
    EXPECT_EQ(MaxDifference(v, Matrix<T>(3, 3, {7, 7, 7, 7, 7, 7, 7, 7, 7})), 0.0);
}

TEST(SvdPrecision, FloatSplitTestIsFormedInDouble) {
    // The superdiagonal element 1e-9 vanishes beside anorm = 1 in float but not in double: the
    // float overload must still sweep, which turns U and V into 45-degree rotations of the
    // (numerically equal) singular values instead of leaving them diagonal.
    const Matrix<float> a0(2, 2, {1, 1e-9, 0, 1});
    Matrix<float> a = a0, v(2, 2);
    Vector<float> w(2);
    NumericalRecipes::svdcmp(a.get(), 2, 2, w.get(), v.get());
    const double h = std::sqrt(0.5);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_NEAR(w[i], 1.0, 1e-6);
        for (int j = 1; j <= 2; ++j) {
            // The signs of the rotated vectors are left open, so magnitudes are compared with
            // 0.7071. Had the sweep been skipped, the entries would be near 0 or 1 and miss that
            // value widely.
            EXPECT_NEAR(std::fabs(v.at(i, j)), h, 1e-6);
            EXPECT_NEAR(std::fabs(a.at(i, j)), h, 1e-6);
        }
    }
    EXPECT_LT(MaxDifference(Recompose(a, w, v), a0), 1e-6);
}

TEST(SvdBackSubstitution, SkipsZeroSingularValues) {
    Matrix<double> u(2, 2, {1, 0, 0, 1}), v(2, 2, {1, 0, 0, 1});
    // Braces select the initializer list, so w holds the elements 2 and 0, while x(2) in
    // parentheses is a vector of two zeros.
    Vector<double> w{2, 0}, b{4, 5}, x(2);
    NumericalRecipes::svbksb(u.get(), w.get(), v.get(), 2, 2, b.get(), x.get());
    // With U and V the identity, x[1] is 4 / 2 = 2. The zero in w[2] makes x[2] zero instead of
    // the infinite 5 / 0, and neither b nor w is altered.
    EXPECT_EQ(x[1], 2.0);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_EQ(b[1], 4.0);
    EXPECT_EQ(b[2], 5.0);
    EXPECT_EQ(w[2], 0.0);
    EXPECT_TRUE(x.guards_intact());
}

TEST(SvdBackSubstitution, SolvesLeastSquares) {
    // Overdetermined 30 x 6: the solution satisfies the normal equations A^T (A x - b) = 0.
    const int m = 30, n = 6;
    const Matrix<double> a0 = RandomMatrix<double>(m, n, 77);
    const Matrix<double> bm = RandomMatrix<double>(m, 1, 78);
    Matrix<double> u = a0, v(n, n);
    Vector<double> w(n), b(m), x(n);
    for (int i = 1; i <= m; ++i) b[i] = bm.at(i, 1);
    NumericalRecipes::svdcmp(u.get(), m, n, w.get(), v.get());
    // The copies are taken between the two calls to show that svbksb only reads the factors, which
    // can then serve further right-hand sides.
    const Matrix<double> u0 = u, v0 = v;
    NumericalRecipes::svbksb(u.get(), w.get(), v.get(), m, n, b.get(), x.get());
    EXPECT_EQ(MaxDifference(u, u0), 0.0);
    EXPECT_EQ(MaxDifference(v, v0), 0.0);
    std::vector<double> residual(m + 1);
    for (int i = 1; i <= m; ++i) {
        // Starting from -b[i] makes the sum (A x - b)[i]. It needs a0, since u no longer holds the
        // matrix.
        double s = -b[i];
        for (int j = 1; j <= n; ++j) s += a0.at(i, j) * x[j];
        residual[i] = s;
    }
    for (int j = 1; j <= n; ++j) {
        double g = 0;
        for (int i = 1; i <= m; ++i) g += a0.at(i, j) * residual[i];
        // Thirty equations in six unknowns leave a residual that is not zero in general; at the
        // least-squares solution only its product with each column of A vanishes.
        EXPECT_NEAR(g, 0.0, 1e-12);
    }
}

}  // namespace
