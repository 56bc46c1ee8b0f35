/*
 * Checks the point arithmetic and the matrix-to-point transfers against values small enough to
 * work out by hand. ExpectPoint compares components and Matrix builds row-by-row inputs, so each
 * check sets an input beside its expected output. The transfer tests put the same numbers through
 * raw arrays and through CMatrix to hold both forms to one result. They also fix where the
 * homogeneous divide happens, and that undersized matrices give NaNs. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>
#include <kiv/geometry.h>

#include <cmath>
#include <vector>

namespace {

typedef Tmpl2DPoint<float> P2;
typedef Tmpl3DPoint<float> P3;

// The default tolerance of 0 asks for equal values. A NaN component fails whatever the tolerance,
// so NaN results are tested with std::isnan instead.
void ExpectPoint(P2 p, float x, float y, float tolerance = 0) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

void ExpectPoint(P3 p, float x, float y, float z, float tolerance = 0) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

// Value i lands in row i / cols, column i % cols: with 4 columns, value 6 goes to row 1, column 2.
// The list must hold at least rows * cols values, since the index is not checked.
CMatrix<float> Matrix(int rows, int cols, const std::vector<float>& values) {
    CMatrix<float> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.rowPtr[i / cols][i % cols] = values[i];
    return m;
}

TEST(Points, LengthsProductsAndComponents) {
    const P2 a = {3, 4};
    EXPECT_EQ(sq_sum(a), 25.0f);
    EXPECT_EQ(norm(a), 5.0f);
    EXPECT_EQ(dist(a, a), 0.0f);
    EXPECT_EQ(dist(a, P2{0, 0}), 5.0f);
    EXPECT_EQ(dot(a, P2{2, -1}), 2.0f);
    const P3 b = {1, 2, 2};
    EXPECT_EQ(norm(b), 3.0f);
    EXPECT_EQ(dot(b, P3{1, 1, 1}), 5.0f);
    EXPECT_EQ(dist(b, P3{1, 2, 0}), 2.0f);
    ExpectPoint(cross(P3{1, 0, 0}, P3{0, 1, 0}), 0, 0, 1);
    ExpectPoint(cross(P3{0, 1, 0}, P3{1, 0, 0}), 0, 0, -1);

    const P2 m = abs(P2{-0.0f, -2});
    EXPECT_EQ(m.x, 0.0f);
    // EXPECT_EQ takes -0.0f and 0.0f as equal, so the sign needs its own test.
    EXPECT_FALSE(std::signbit(m.x));
    EXPECT_EQ(m.y, 2.0f);
    const P2 r = sqrt(P2{-4, 9});
    EXPECT_TRUE(std::isnan(r.x));
    EXPECT_EQ(r.y, 3.0f);
    ExpectPoint(sqrt(P3{4, 16, 0}), 2, 4, 0);
    ExpectPoint(pow(P2{2, 3}, 2), 4, 9);
    ExpectPoint(pow(P3{4, 9, 1}, 0.5f), 2, 3, 1);
    // A negative base with a fractional exponent gives NaN, even though -8 has a real cube root.
    EXPECT_TRUE(std::isnan(pow(P2{-8, 1}, 1.0f / 3).x));
}

TEST(Points, Rotation) {
    // The float nearest a quarter turn is slightly off, so its cosine is about -4e-8 instead of 0.
    ExpectPoint(rotate(P2{1, 0}, 1.5707963f), 0, 1, 1e-7f);
    // The two-number form takes cosine, then sine, and does not normalise them: 0.5, 0.5 also
    // shortens the vector to about 0.71.
    ExpectPoint(rotate(P2{1, 0}, 0.5f, 0.5f), 0.5f, 0.5f);
    ExpectPoint(rotate(P2{2, 1}, 0.0f, 1.0f), -1, 2);
    const P2 p = {3.5f, -2.25f};
    for (float angle : {0.0f, 0.3f, 2.0f, -5.0f}) ExpectPoint(rotate(p, p, angle), p.x, p.y);
    // About (1, 1): (2, 1) turns a quarter toward +y.
    ExpectPoint(rotate(P2{2, 1}, P2{1, 1}, 1.5707963f), 1, 2, 1e-6f);
    ExpectPoint(rotate(P2{2, 1}, P2{1, 1}, 0.0f, -1.0f), 1, 0);
}

TEST(PointTransfer, ColumnVectors) {
    const P2 p = {5, -7};
    const CMatrix<float> v = f2DPointToMat3x1(p);
    ASSERT_EQ(v.GetRows(), 3);
    ASSERT_EQ(v.GetCols(), 1);
    EXPECT_EQ(v.body->refCount, 1);
    EXPECT_EQ(v[2][0], 1.0f);
    ExpectPoint(fMat3x1To2DPoint(v), 5, -7);
    ExpectPoint(fMat2x1To2DPoint(f2DPointToMat2x1(p)), 5, -7);
    const CMatrix<float> w = f3DPointToMat4x1(P3{1, 2, 3});
    ASSERT_EQ(w.GetRows(), 4);
    EXPECT_EQ(w[3][0], 1.0f);
    ExpectPoint(fMat4x1To3DPoint(w), 1, 2, 3);
    ExpectPoint(fMat3x1To3DPoint(f3DPointToMat3x1(P3{1, 2, 3})), 1, 2, 3);
    // A last component other than 1 is divided out: (4, 6, 2) gives (4 / 2, 6 / 2).
    ExpectPoint(fMat3x1To2DPoint(Matrix(3, 1, {4, 6, 2})), 2, 3);
    ExpectPoint(fMat4x1To3DPoint(Matrix(4, 1, {4, 6, 8, 2})), 2, 3, 4);
    // Too few rows: nothing is read past the matrix.
    EXPECT_TRUE(std::isnan(fMat3x1To2DPoint(Matrix(2, 1, {1, 2})).x));
    EXPECT_TRUE(std::isnan(fMat2x1To2DPoint(CMatrix<float>()).y));
}

TEST(PointTransfer, RawAndMatrixFormsAgree) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float scale2[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    const CMatrix<float> I = Matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const P2 p = {5, 7};
    const P3 q = {5, 7, 1};
    ExpectPoint(kivTransferPoint3x3(identity, p), 5, 7);
    ExpectPoint(kivTransferPoint3x3(I, p), 5, 7);
    ExpectPoint(kivTransferPoint3x3(identity, q), 5, 7, 1);
    ExpectPoint(kivTransferPoint3x3(I, q), 5, 7, 1);
    // scale2 turns (5, 7, 1) into (10, 14, 2). The 2D form divides by that 2 and returns (5, 7);
    // the 3D form returns the three numbers undivided.
    ExpectPoint(kivTransferPoint3x3(scale2, p), 5, 7);
    ExpectPoint(kivTransferPoint3x3(scale2, q), 10, 14, 2);

    const float shift[6] = {1, 0, 3, 0, 1, -2};
    ExpectPoint(kivTransferPoint2x3(shift, P2{0, 0}), 3, -2);
    // A 3 x 3 matrix given to the 2x3 form acts as its first two rows.
    ExpectPoint(kivTransferPoint2x3(Matrix(3, 3, {1, 0, 3, 0, 1, -2, 9, 9, 9}), P2{0, 0}), 3, -2);
    const float turn[4] = {0, -1, 1, 0};
    ExpectPoint(kivTransferPoint2x2(turn, P2{2, 3}), -3, 2);
    ExpectPoint(kivTransferPoint2x2(Matrix(2, 2, {0, -1, 1, 0}), P2{2, 3}), -3, 2);

    const float m34[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 0};
    // The rows give (1 + 1, 2 + 2, 4), and dividing by 4 leaves (0.5, 1).
    ExpectPoint(kivTransferPoint3x4(m34, P3{1, 2, 4}), 0.5f, 1.0f);
    ExpectPoint(
        kivTransferPoint3x4(Matrix(3, 4, {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 0}), P3{1, 2, 4}), 0.5f,
        1.0f);
    const float m44[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 2};
    ExpectPoint(kivTransferPoint4x4(m44, P3{1, 2, 3}), 1, 2, 3);

    // The zero last row makes the divisor 0, so the results 22 / 0 and 61 / 0 must come out
    // non-finite.
    const float flat[9] = {1, 2, 3, 4, 5, 6, 0, 0, 0};
    const P2 horizon = kivTransferPoint3x3(flat, p);
    EXPECT_FALSE(std::isfinite(horizon.x));
    EXPECT_FALSE(std::isfinite(horizon.y));
    // A matrix smaller than the form reads gives NaNs.
    EXPECT_TRUE(std::isnan(kivTransferPoint3x3(Matrix(2, 2, {1, 0, 0, 1}), p).x));
    EXPECT_TRUE(std::isnan(kivTransferPoint4x4(I, q).z));
}

TEST(PointTransfer, ArrayForm) {
    const float m[9] = {2, 0, 1, 0, 3, -1, 0, 0, 1};
    CKivArrBase<P2> empty;
    const CKivArrBase<P2> none = kivTransferPoint3x3(m, empty);
    EXPECT_EQ(none.size, 0);
    EXPECT_EQ(none.data, nullptr);

    CKivArrBase<P2> points;
    points.SetCapacity(3);
    points.size = 3;
    points.data[0] = {0, 0};
    points.data[1] = {1, 1};
    points.data[2] = {-2, 4};
    const CKivArrBase<P2> mapped = kivTransferPoint3x3(m, points);
    ASSERT_EQ(mapped.size, 3);
    EXPECT_EQ(mapped.body->refCount, 1);
    ExpectPoint(mapped.data[0], 1, -1);
    ExpectPoint(mapped.data[1], 3, 2);
    // x = 2 * -2 + 1 = -3 and y = 3 * 4 - 1 = 11. The check after it shows that the input array
    // was not mapped in place.
    ExpectPoint(mapped.data[2], -3, 11);
    ExpectPoint(points.data[2], -2, 4);
    const CKivArrBase<P2> viaMatrix =
        kivTransferPoint3x3(Matrix(3, 3, {2, 0, 1, 0, 3, -1, 0, 0, 1}), points);
    ASSERT_EQ(viaMatrix.size, 3);
    ExpectPoint(viaMatrix.data[2], -3, 11);
}

}  // namespace
