// tred2 and tqli: worked cases, the eigenvector equations over seeded random symmetric
// matrices, and the convergence rules.
#include <gtest/gtest.h>
#include <kiv/numeric.h>

#include <cmath>
#include <limits>

#include "numeric_test_util.h"

namespace {

using numeric_test::Eps;
using numeric_test::Identity;
using numeric_test::Matrix;
using numeric_test::MaxDifference;
using numeric_test::RandomSymmetric;
using numeric_test::TransposeTimes;
using numeric_test::Vector;

template <typename T>
class EigenTest : public testing::Test {};
using ElementTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(EigenTest, ElementTypes);

TYPED_TEST(EigenTest, TwoByTwoNeedsNoReflection) {
    using T = TypeParam;
    Matrix<T> a(2, 2, {5, 99, -3, 7});  // the upper element is not read
    Vector<T> d(2), e(2);
    NumericalRecipes::tred2(a.get(), 2, d.get(), e.get());
    EXPECT_EQ(d[1], T(5));
    EXPECT_EQ(d[2], T(7));
    EXPECT_EQ(e[1], T(0));
    EXPECT_EQ(e[2], T(-3));
    EXPECT_EQ(MaxDifference(a, Identity(2)), 0.0);
}

TYPED_TEST(EigenTest, WorkedThreeByThreeCases) {
    using T = TypeParam;
    const double r2 = std::sqrt(2.0);
    const struct {
        double a[9];
        double d[3], e[3];
        double q[9];  // the transformation returned by tred2, when checked
        bool checkQ;
        double values[3];  // eigenvalues in the order tqli returns them
    } cases[] = {
        // In row 3 the element left of the diagonal is 0: the positive root, e[3] = +1.
        {{1, 0, 1, 0, 1, 0, 1, 0, 1},
         {1, 1, 1},
         {0, 0, 1},
         {0, 1, 0, 1, 0, 0, 0, 0, 1},
         true,
         {1, 0, 2}},
        {{2, -1, 0, -1, 2, -1, 0, -1, 2}, {2, 2, 2}, {0, 1, 1}, {}, false, {2 - r2, 2, 2 + r2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values[0]);
        Matrix<T> a(3, 3);
        for (int i = 0; i < 9; ++i) a.at(i / 3 + 1, i % 3 + 1) = T(c.a[i]);
        const Matrix<T> a0 = a;
        Vector<T> d(3), e(3);
        NumericalRecipes::tred2(a.get(), 3, d.get(), e.get());
        for (int i = 1; i <= 3; ++i) {
            EXPECT_NEAR(d[i], c.d[i - 1], 10 * Eps<T>());
            EXPECT_NEAR(e[i], c.e[i - 1], 10 * Eps<T>());
        }
        if (c.checkQ) {
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(a.at(i / 3 + 1, i % 3 + 1), c.q[i], 10 * Eps<T>());
        }
        ASSERT_TRUE(NumericalRecipes::tqli(d.get(), e.get(), 3, a.get()));
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(d[i], c.values[i - 1], 10 * Eps<T>());
        // The columns of a are the eigenvectors of the input.
        for (int k = 1; k <= 3; ++k)
            for (int i = 1; i <= 3; ++i) {
                double s = 0;
                for (int j = 1; j <= 3; ++j) s += double(a0.at(i, j)) * double(a.at(j, k));
                EXPECT_NEAR(s, double(d[k]) * double(a.at(i, k)), 20 * Eps<T>());
            }
    }
}

TYPED_TEST(EigenTest, TqliSmallCases) {
    using T = TypeParam;
    // d = (2, 2), off-diagonal 1, z = I: eigenvalues (1, 3) with their normalised vectors.
    Vector<T> d{2, 2}, e{123, 1};
    Matrix<T> z(2, 2, {1, 0, 0, 1});
    ASSERT_TRUE(NumericalRecipes::tqli(d.get(), e.get(), 2, z.get()));
    EXPECT_NEAR(d[1], 1.0, 10 * Eps<T>());
    EXPECT_NEAR(d[2], 3.0, 10 * Eps<T>());
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(z.at(1, 1), h, 10 * Eps<T>());
    EXPECT_NEAR(z.at(2, 1), -h, 10 * Eps<T>());
    EXPECT_NEAR(z.at(1, 2), h, 10 * Eps<T>());
    EXPECT_NEAR(z.at(2, 2), h, 10 * Eps<T>());

    // n = 1: converged at once; only e[1] changes, to 0.
    Vector<T> d1{4}, e1{9};
    Matrix<T> z1(1, 1, {1});
    ASSERT_TRUE(NumericalRecipes::tqli(d1.get(), e1.get(), 1, z1.get()));
    EXPECT_EQ(d1[1], T(4));
    EXPECT_EQ(e1[1], T(0));
    EXPECT_EQ(z1.at(1, 1), T(1));
    EXPECT_TRUE(d1.guards_intact() && e1.guards_intact() && z1.guards_intact());
}

TEST(EigenPrecision, FloatSplitTestIsFormedInDouble) {
    // |e| = 1e-9 vanishes when added to 2 in float but not in double: the float overload must
    // still iterate, which turns z into the 45-degree rotation of the (numerically equal)
    // eigenvalues instead of leaving the identity.
    Vector<float> d{1, 1}, e{0, 1e-9f};
    Matrix<float> z(2, 2, {1, 0, 0, 1});
    ASSERT_TRUE(NumericalRecipes::tqli(d.get(), e.get(), 2, z.get()));
    const double h = std::sqrt(0.5);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_NEAR(std::fabs(z.at(i, j)), h, 1e-6);
    EXPECT_FLOAT_EQ(d[1], 1.0f);
    EXPECT_FLOAT_EQ(d[2], 1.0f);
}

TYPED_TEST(EigenTest, TqliGivesUpAfterThirtyIterations) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    Vector<T> d{nan, 1, 2}, e{0, 1, 1};
    Matrix<T> z(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_FALSE(NumericalRecipes::tqli(d.get(), e.get(), 3, z.get()));
    EXPECT_TRUE(d.guards_intact() && e.guards_intact() && z.guards_intact());
}

TYPED_TEST(EigenTest, UpperTriangleIsNeverRead) {
    using T = TypeParam;
    const int n = 12;
    Matrix<T> clean = RandomSymmetric<T>(n, 7);
    Matrix<T> dirty = clean;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) dirty.at(i, j) = T(1000 + i * j);
    Vector<T> d1(n), e1(n), d2(n), e2(n);
    NumericalRecipes::tred2(clean.get(), n, d1.get(), e1.get());
    NumericalRecipes::tred2(dirty.get(), n, d2.get(), e2.get());
    EXPECT_EQ(MaxDifference(clean, dirty), 0.0);
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(d1[i], d2[i]);
        EXPECT_EQ(e1[i], e2[i]);
    }
}

TYPED_TEST(EigenTest, EigenvectorEquationsForRandomSymmetricMatrices) {
    using T = TypeParam;
    for (int n : {1, 2, 3, 4, 9, 31, 80, 150}) {
        SCOPED_TRACE(n);
        const Matrix<T> a0 = RandomSymmetric<T>(n, 500 + n);
        Matrix<T> z = a0;
        Vector<T> d(n), e(n);
        NumericalRecipes::tred2(z.get(), n, d.get(), e.get());
        // tred2 returns Q with Q^T A Q tridiagonal (d, e).
        ASSERT_TRUE(NumericalRecipes::tqli(d.get(), e.get(), n, z.get()));
        double residual = 0;
        for (int k = 1; k <= n; ++k)
            for (int i = 1; i <= n; ++i) {
                double s = 0;
                for (int j = 1; j <= n; ++j) s += double(a0.at(i, j)) * double(z.at(j, k));
                residual = std::fmax(residual, std::fabs(s - double(d[k]) * double(z.at(i, k))));
            }
        EXPECT_LT(residual, 50 * n * Eps<T>());
        EXPECT_LT(MaxDifference(TransposeTimes(z, z), Identity(n)), 50 * n * Eps<T>());
        // The trace is the sum of the eigenvalues.
        double trace = 0, sum = 0;
        for (int i = 1; i <= n; ++i) {
            trace += a0.at(i, i);
            sum += d[i];
        }
        EXPECT_NEAR(trace, sum, 50 * n * Eps<T>());
        EXPECT_TRUE(z.guards_intact() && d.guards_intact() && e.guards_intact());
    }
}

TYPED_TEST(EigenTest, TridiagonalFormIsSimilarToTheInput) {
    // Q^T A Q has d on the diagonal, e[i] beside it, and zeros elsewhere.
    using T = TypeParam;
    const int n = 25;
    const Matrix<T> a0 = RandomSymmetric<T>(n, 42);
    Matrix<T> q = a0;
    Vector<T> d(n), e(n);
    NumericalRecipes::tred2(q.get(), n, d.get(), e.get());
    EXPECT_EQ(e[1], T(0));
    Matrix<T> aq(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            double s = 0;
            for (int k = 1; k <= n; ++k) s += double(a0.at(i, k)) * double(q.at(k, j));
            aq.at(i, j) = T(s);
        }
    const Matrix<double> t = TransposeTimes(q, aq);
    Matrix<double> expected(n, n);
    for (int i = 1; i <= n; ++i) {
        expected.at(i, i) = d[i];
        if (i > 1) expected.at(i, i - 1) = expected.at(i - 1, i) = e[i];
    }
    EXPECT_LT(MaxDifference(t, expected), 100 * n * Eps<T>());
}

}  // namespace
