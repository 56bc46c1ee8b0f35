/*
 * Checks the lookup tables that tell, for each output pixel, which source position to read: polar
 * and log-polar tables first, then projective tables made from a 3 x 3 matrix. The expected
 * entries are worked out in the tests and compared, exactly in many places, with the x and y
 * images of the table. Both families have a form that returns a table and one that fills the
 * caller's images, and the filling form has to respect pixel sharing.
 */
#include <gtest/gtest.h>
#include <kiv/geometry.h>

#include <cmath>
#include <vector>

#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

float At(const FloatImage& image, int x, int y) { return *image.Pixel(x, y, 0); }

// Columns are angles and rows are radii. A span of 8 in 4 rows gives row h the radius 2h, and with
// 4 angles column g points g quarter turns from the x axis, about the centre (10, 20).
TEST(PolarTable, WorkedTable) {
    const CRemapLUT t = MakePolarTable(10, 20, 0, 8, 4, 4);
    ASSERT_EQ(t.xMap.GetXSize(), 4);
    ASSERT_EQ(t.xMap.GetYSize(), 4);
    ASSERT_EQ(t.yMap.GetXSize(), 4);
    const double step = 6.283185308 / 4;
    for (int h = 0; h < 4; ++h) {
        for (int g = 0; g < 4; ++g) {
            SCOPED_TRACE(testing::Message() << g << ", " << h);
            const double r = h * 2.0;
            EXPECT_EQ(At(t.xMap, g, h), static_cast<float>(10 + std::cos(g * step) * r));
            EXPECT_EQ(At(t.yMap, g, h), static_cast<float>(20 + std::sin(g * step) * r));
        }
    }
    EXPECT_EQ(At(t.xMap, 0, 0), 10.0f);
    EXPECT_NEAR(At(t.xMap, 1, 1), 10.0f, 1e-6f);
    EXPECT_EQ(At(t.yMap, 1, 1), 22.0f);
    // The last row stays short of r0 + dr.
    EXPECT_EQ(At(t.xMap, 0, 3), 16.0f);
}

// Row h has radius 16^(h / 4), so each row doubles the one before and 16 itself is not reached.
// The one column is angle 0, where x equals the radius and y stays 0.
TEST(PolarTable, LogPolarWorkedTable) {
    const CRemapLUT t = MakeLogPolarTable(0, 0, 0, 16, 4, 1);
    ASSERT_EQ(t.xMap.GetXSize(), 1);
    ASSERT_EQ(t.xMap.GetYSize(), 4);
    const float radii[] = {1, 2, 4, 8};
    for (int h = 0; h < 4; ++h) {
        EXPECT_NEAR(At(t.xMap, 0, h), radii[h], 1e-5f);
        EXPECT_EQ(At(t.yMap, 0, h), 0.0f);
    }
}

TEST(PolarTable, BothFormsAgreeAndSharedImagesStayApart) {
    // Caller images of the table's size, each shared with another object.
    FloatImage x(9, 6, 1), y(9, 6, 1);
    // The copies share pixel storage with x and y. Filling the table must first give x and y
    // storage of their own, or the zeros seen through the copies would change.
    const FloatImage xSharer = x, ySharer = y;
    MakeLogPolarTable(5.5, -2, 0.5, 3, 6, 9, x, y);
    const CRemapLUT t = MakeLogPolarTable(5.5, -2, 0.5, 3, 6, 9);
    ASSERT_EQ(x.GetXSize(), 9);
    ASSERT_EQ(x.GetYSize(), 6);
    for (int h = 0; h < 6; ++h) {
        for (int g = 0; g < 9; ++g) {
            EXPECT_EQ(At(x, g, h), At(t.xMap, g, h));
            EXPECT_EQ(At(y, g, h), At(t.yMap, g, h));
            EXPECT_EQ(At(xSharer, g, h), 0.0f);
            EXPECT_EQ(At(ySharer, g, h), 0.0f);
        }
    }
    EXPECT_NE(At(x, 3, 5), 0.0f);
}

TEST(PolarTable, NonPositiveCountsAllocateAndWriteNothing) {
    // Width follows the angle count and height the radius count. One zero count keeps the other
    // dimension, so 5 radii and 0 angles give 0 x 5, while a negative count gives 0 x 0.
    struct Case {
        int nRadii, nAngles;
        int width, height;
    } cases[] = {{0, 0, 0, 0}, {5, 0, 0, 5}, {0, 4, 4, 0}, {-1, 4, 0, 0}, {3, -2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nRadii << " x " << c.nAngles);
        FloatImage x(2, 2, 1), y(2, 2, 1);
        MakePolarTable(0, 0, 1, 1, c.nRadii, c.nAngles, x, y);
        EXPECT_EQ(x.GetXSize(), c.width);
        EXPECT_EQ(x.GetYSize(), c.height);
        EXPECT_EQ(y.GetYSize(), c.height);
        EXPECT_TRUE(x.IsEmpty());  // no pixels in any case
        const CRemapLUT t = MakeLogPolarTable(0, 0, 0, 2, c.nRadii, c.nAngles);
        EXPECT_EQ(t.xMap.GetXSize(), c.width);
        EXPECT_EQ(t.yMap.GetYSize(), c.height);
    }
    FloatImage x, y;
    // Both count pairs multiply to 2^32, as 65536 * 65536 and 2^30 * 4, which wraps to 0 in 32
    // bits; the images must come out empty.
    for (int side : {65536, 1 << 30}) {
        MakePolarTable(0, 0, 1, 1, side, static_cast<int>((1LL << 32) / side), x, y);
        EXPECT_TRUE(x.IsEmpty());
        EXPECT_EQ(x.GetXSize(), 0);
    }
}

TEST(TransferTable, FollowsTheFloatFormula) {
    const std::vector<float> m = {1.01f, 0.02f,   -3.5f,    -0.015f, 0.98f,
                                  2.25f, 1.3e-4f, -2.1e-4f, 1.002f};
    const P2 src = {40.5f, 31.0f}, dst = {37.0f, 29.5f};
    const Size size = {77, 53};
    const CRemapLUT t = MakeTransferTable(Matrix3(m), src, dst, size);
    ASSERT_EQ(t.xMap.GetXSize(), 77);
    ASSERT_EQ(t.yMap.GetYSize(), 53);
    for (int i = 0; i < size.y; ++i) {
        for (int j = 0; j < size.x; ++j) {
            // The comparison is exact, so the steps stay in float and in this order: offset from
            // dst, divide by w, add src. Other orders or wider types could change the last bit.
            const float dx = static_cast<float>(j) - dst.x, dy = static_cast<float>(i) - dst.y;
            const float w = m[6] * dx + m[7] * dy + m[8];
            const float x = (m[0] * dx + m[1] * dy + m[2]) / w + src.x;
            const float y = (m[3] * dx + m[4] * dy + m[5]) / w + src.y;
            ASSERT_EQ(At(t.xMap, j, i), x) << j << ", " << i;
            ASSERT_EQ(At(t.yMap, j, i), y) << j << ", " << i;
        }
    }
}

TEST(TransferTable, IdentityTranslationZoomAndInverse) {
    const P2 o = {50, 50};
    const Size size = {100, 100};
    const CRemapLUT identity = MakeTransferTable(Matrix3({1, 0, 0, 0, 1, 0, 0, 0, 1}), o, o, size);
    const CMatrix<float> shift = Matrix3({1, 0, 5, 0, 1, -3, 0, 0, 1});
    // The table maps output to source. With the shift (5, -3), output (10, 10) has dx = dy = -40
    // and reads (-40 + 5 + 50, -40 - 3 + 50) = (15, 7).
    const CRemapLUT forward = MakeTransferTable(shift, o, o, size);
    const CRemapLUT inverse = MakeTransferTable(shift.Inverse(), o, o, size);
    // An enlargement by 2 needs the inverse matrix, as output pixel 60 must read source position
    // 50 + 10 / 2 = 55.
    const CRemapLUT zoom =
        MakeTransferTable(Matrix3({2, 0, 0, 0, 2, 0, 0, 0, 1}).Inverse(), o, o, size);
    for (int i = 0; i < 100; i += 7) {
        for (int j = 0; j < 100; j += 3) {
            EXPECT_EQ(At(identity.xMap, j, i), j);
            EXPECT_EQ(At(identity.yMap, j, i), i);
            EXPECT_EQ(At(forward.xMap, j, i), j + 5);
            EXPECT_EQ(At(forward.yMap, j, i), i - 3);
            EXPECT_EQ(At(inverse.xMap, j, i), j - 5);
            EXPECT_EQ(At(inverse.yMap, j, i), i + 3);
            EXPECT_EQ(At(zoom.xMap, j, i), 50 + (j - 50) / 2.0f);
            EXPECT_EQ(At(zoom.yMap, j, i), 50 + (i - 50) / 2.0f);
        }
    }
}

TEST(TransferTable, SingularAndHorizonEntries) {
    const P2 o = {4, 3};
    // The second row is twice the first, so the determinant is 0. The entries must then be NaN, as
    // 0 / 0 gives, and not a finite position that could be sampled.
    const CMatrix<float> singular = Matrix3({1, 2, 3, 2, 4, 6, 1, 1, 1});
    const CRemapLUT zero = MakeTransferTable(singular.Inverse(), o, o, Size{8, 6});
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 8; ++j) {
            EXPECT_TRUE(std::isnan(At(zero.xMap, j, i)));
            EXPECT_TRUE(std::isnan(At(zero.yMap, j, i)));
        }
    }
    // w = dx: the column at the destination origin lies on the horizon.
    const CRemapLUT horizon =
        MakeTransferTable(Matrix3({1, 0, 1, 0, 1, 0, 1, 0, 0}), o, o, Size{8, 6});
    for (int i = 0; i < 6; ++i) {
        // At column 4 dx is 0, so x is (0 + 1) / 0 and infinite; at column 5 it is (1 + 1) / 1 + 4
        // = 6.
        EXPECT_FALSE(std::isfinite(At(horizon.xMap, 4, i)));
        EXPECT_TRUE(std::isfinite(At(horizon.xMap, 5, i)));
    }
}

TEST(TransferTable, CallersTable) {
    const CMatrix<float> I = Matrix3({1, 0, 0, 0, 1, 0, 0, 0, 1});
    const P2 o = {0, 0};
    {
        // Too small, and not one-channel: allocated to the size and filled.
        CRemapLUT t;
        t.xMap.Allocate(3, 20, 1, true, nullptr, nullptr);
        t.yMap.Allocate(10, 8, 2, true, nullptr, nullptr);
        MakeTransferTable(I, o, o, Size{10, 8}, t);
        ASSERT_EQ(t.xMap.GetXSize(), 10);
        ASSERT_EQ(t.xMap.GetYSize(), 8);
        ASSERT_EQ(t.yMap.GetCSize(), 1);
        EXPECT_EQ(At(t.xMap, 9, 7), 9.0f);
        EXPECT_EQ(At(t.yMap, 9, 7), 7.0f);
    }
    {
        // Large enough: the images stay and so do their entries outside the size.
        CRemapLUT t;
        t.xMap.Allocate(12, 9, 1, true, nullptr, nullptr);
        t.yMap.Allocate(12, 9, 1, true, nullptr, nullptr);
        t.xMap.Assign(-1.0f);
        t.yMap.Assign(-1.0f);
        // Sharing xMap but not yMap covers both paths: xMap has to move to its own storage before
        // the write, while yMap must keep its buffer address.
        const FloatImage sharer = t.xMap;
        const char* before = t.yMap.GetBufferConst();
        MakeTransferTable(I, o, o, Size{10, 8}, t);
        EXPECT_EQ(t.xMap.GetXSize(), 12);
        EXPECT_EQ(t.yMap.GetBufferConst(), before);
        EXPECT_EQ(At(t.xMap, 9, 7), 9.0f);
        EXPECT_EQ(At(t.xMap, 10, 7), -1.0f);
        EXPECT_EQ(At(t.yMap, 3, 8), -1.0f);
        // The image that shared xMap's body keeps its values.
        EXPECT_EQ(At(sharer, 9, 7), -1.0f);
    }
    {
        // Sizes beyond int, negative sizes and matrices smaller than 3 x 3 are refused.
        CRemapLUT t;
        t.xMap.Allocate(2, 2, 1, true, nullptr, nullptr);
        // 65536 * 65536 is 2^32. The filling form leaves the caller's table as it was, so xMap
        // stays 2 wide and yMap stays empty; the returning form gives an empty table.
        MakeTransferTable(I, o, o, Size{65536, 65536}, t);
        MakeTransferTable(I, o, o, Size{-4, 4}, t);
        MakeTransferTable(CMatrix<float>(2, 2), o, o, Size{4, 4}, t);
        EXPECT_EQ(t.xMap.GetXSize(), 2);
        EXPECT_TRUE(t.yMap.IsEmpty());
        EXPECT_TRUE(MakeTransferTable(I, o, o, Size{65536, 65536}).xMap.IsEmpty());
        EXPECT_TRUE(MakeTransferTable(CMatrix<float>(3, 2), o, o, Size{4, 4}).xMap.IsEmpty());
    }
}

}  // namespace
