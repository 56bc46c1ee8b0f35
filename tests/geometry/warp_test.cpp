/*
 * Checks the picture warps TransferImage and TransferImageInv against the two steps they stand
 * for: building a position table with MakeTransferTable and sampling through it with kivRemap.
 * TransferImageInv uses its matrix as given to lead from output to source, while TransferImage
 * takes the opposite direction and needs the inverse. Further tests work out shifts, zooms and
 * horizons by hand, and fix the default arguments, the scaling of the matrix and what comes back
 * for unusable matrices, sizes and sources.
 */
#include <gtest/gtest.h>
#include <kiv/geometry.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/geometry_internal.h"
#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

int At(const ByteImage& image, int x, int y) { return *image.Pixel(x, y, 0); }

// The table built whole, then remapped into a zero-filled destination.
ByteImage TableThenRemap(const CMatrix<float>& table, const ByteImage& source, P2 src, P2 dst,
                         Size size, int interpolation) {
    // The table leads from output positions to source positions, so callers pass the inverse of a
    // matrix that maps source to output.
    const CRemapLUT t = MakeTransferTable(table, src, dst, size);
    ByteImage d(size.x, size.y, 1);
    kivRemap(source.GetIplImageConst(), t.xMap.GetIplImageConst(), t.yMap.GetIplImageConst(),
             d.GetIplImage(), interpolation);
    return d;
}

// Compares one byte per pixel, so both pictures must have one channel. A failed ASSERT only
// returns from this helper; the calling test goes on.
void ExpectSamePixels(const ByteImage& a, const ByteImage& b) {
    ASSERT_EQ(a.GetXSize(), b.GetXSize());
    ASSERT_EQ(a.GetYSize(), b.GetYSize());
    for (int y = 0; y < a.GetYSize(); ++y) {
        ASSERT_EQ(std::memcmp(a.GetBufferConst(0, y), b.GetBufferConst(0, y), a.GetXSize()), 0)
            << "row " << y;
    }
}

TEST(Warp, RunsEqualTheWholeTableRemappedBitForBit) {
    const ByteImage source = Picture(1300, 90, 1, 5);
    const ByteImage colour = Picture(700, 60, 3, 6);
    const std::vector<std::vector<float>> ms = {
        {1.01f, 0.02f, -3.5f, -0.015f, 0.98f, 2.25f, 1.3e-5f, -2.1e-5f, 1.002f},
        {0.8f, -0.6f, 3, 0.6f, 0.8f, -1, 0, 0, 1},
        {1, 0, 0, 0, 1, 0, 0.002f, 0, 1},  // has a horizon inside the output
    };
    // For the third matrix w = 0.002 dx + 1 is 0 at dx = -500, which is output column 101 with the
    // origin at 601. Its inverse has the horizon at dx = 500, column 1101, so both directions
    // cross one within the 1203 columns.
    for (const auto& values : ms) {
        const CMatrix<float> M = Matrix3(values);
        for (int code : {0, 1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << values[0] << " code " << code);
            const P2 src = {650.5f, 45}, dst = {601, 40.25f};
            const Size size = {1203, 77};
            ExpectSamePixels(TransferImage(M, source, src, dst, size, code),
                             TableThenRemap(M.Inverse(), source, src, dst, size, code));
            ExpectSamePixels(TransferImageInv(M, source, src, dst, size, code),
                             TableThenRemap(M, source, src, dst, size, code));
            ExpectSamePixels(TransferImageInv(M, colour, src, dst, size, code),
                             TableThenRemap(M, colour, src, dst, size, code));
        }
    }
}

TEST(Warp, TranslationInBothDirections) {
    const ByteImage source = Picture(40, 30, 1, 9);
    const CMatrix<float> shift = Matrix3({1, 0, 5, 0, 1, -3, 0, 0, 1});
    const ByteImage forward = TransferImage(shift, source);
    const ByteImage back = TransferImageInv(shift, source);
    ASSERT_EQ(forward.GetXSize(), 40);
    ASSERT_EQ(forward.GetYSize(), 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // The matrix moves content 5 right and 3 up, so output 5, 0 takes source 0, 3. Only
            // two bounds need a check: x - 5 is always below 40 and y + 3 is never negative.
            const bool forwardInside = x - 5 >= 0 && y + 3 < 30;
            EXPECT_EQ(At(forward, x, y), forwardInside ? At(source, x - 5, y + 3) : 0);
            const bool backInside = x + 5 < 40 && y - 3 >= 0;
            EXPECT_EQ(At(back, x, y), backInside ? At(source, x + 5, y - 3) : 0);
        }
    }
}

TEST(Warp, ZoomAboutTheCentre) {
    ByteImage ramp(100, 100, 1);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) *ramp.Pixel(x, y, 0) = 2 * x + (y & 1);
    }
    const ByteImage zoomed = TransferImage(Matrix3({2, 0, 0, 0, 2, 0, 0, 0, 1}), ramp, P2{50, 50},
                                           P2{50, 50}, Size{100, 100}, 1);
    // Output x samples 50 + (x - 50) / 2, where the ramp is 100 + (x - 50); an even row y samples
    // source row 25 + y / 2, which adds 1 when it is odd.
    for (int y = 0; y < 100; y += 2) {
        // Output 0, 0 samples source 25, 25: 2 x 25 plus 1 for the odd row is 51, the same as 100
        // - 50 + 1. Half positions in x still give whole values because the ramp rises by 2 per
        // pixel.
        for (int x = 0; x < 100; ++x) EXPECT_EQ(At(zoomed, x, y), 100 + (x - 50) + (y / 2 + 1) % 2);
    }
    EXPECT_EQ(At(zoomed, 50, 50), At(ramp, 50, 50));
}

TEST(Warp, TwoParameterDefaults) {
    const ByteImage source = Picture(7, 5, 1, 4);
    // A turn depends on where its origin lies, which a shift with equal origins would not show.
    // The extra 0.5 puts samples between pixels, so a different default interpolation would show
    // as well.
    const CMatrix<float> turn = Matrix3({0, -1, 0.5f, 1, 0, 0, 0, 0, 1});
    const ByteImage a = TransferImage(turn, source);
    ASSERT_EQ(a.GetXSize(), 7);
    ASSERT_EQ(a.GetYSize(), 5);
    // The defaults are the middle pixel 3, 2 as both origins, the source's own size and bilinear
    // sampling.
    ExpectSamePixels(a, TransferImage(turn, source, P2{3, 2}, P2{3, 2}, Size{7, 5}, 1));
    ExpectSamePixels(TransferImageInv(turn, source),
                     TransferImageInv(turn, source, P2{3, 2}, P2{3, 2}, Size{7, 5}, 1));
    // The region of interest does not change the defaults.
    ByteImage withRoi = source;
    withRoi.SetROI(1, 1, 2, 2, 0);
    ExpectSamePixels(TransferImage(turn, withRoi), a);
}

TEST(Warp, ResultsAreOneChannelAndInputsStay) {
    const ByteImage colour = Picture(20, 10, 3, 2);
    const ByteImage keep(Picture(20, 10, 3, 2));
    const CMatrix<float> I = Matrix3({1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The output is larger than the 20 x 10 source, so the columns from 20 and the rows from 10
    // must stay 0.
    const ByteImage out = TransferImageInv(I, colour, P2{0, 0}, P2{0, 0}, Size{25, 12}, 0);
    ASSERT_EQ(out.GetCSize(), 1);
    ASSERT_EQ(out.GetXSize(), 25);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 25; ++x) {
            EXPECT_EQ(At(out, x, y), x < 20 && y < 10 ? *keep.Pixel(x, y, 0) : 0);
        }
    }
    EXPECT_EQ(std::memcmp(colour.GetBufferConst(), keep.GetBufferConst(), colour.GetBufferSize()),
              0);
    EXPECT_EQ(I[0][0], 1.0f);
}

TEST(Warp, MultiplesOfAHomographyWarpAlike) {
    const ByteImage source = Picture(120, 90, 1, 8);
    const std::vector<float> values = {0.85f, 0.35f, 3, -0.3f, 0.9f, -2, 0.0012f, 0.0004f, 1};
    const P2 src = {60, 45}, dst = {50, 40};
    const Size size = {100, 80};
    auto scaled = [&](double factor) {
        std::vector<float> v(values);
        // Scaled in double and rounded once. For the powers of two used below this is exact, since
        // every entry stays within the normal range of a float.
        for (float& x : v) x = static_cast<float>(x * factor);
        return Matrix3(v);
    };
    const ByteImage base = TransferImage(Matrix3(values), source, src, dst, size, 1);
    int lit = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) lit += At(base, x, y) != 0;
    }
    // An almost black base would make the comparisons below pass too easily, so more than half of
    // the 8000 pixels must be non-zero.
    ASSERT_GT(lit, size.x * size.y / 2);
    // The determinant grows with the cube of the factor. At 2^43 that is 2^129, already above the
    // float range, and at 2^-100 it is 2^-300, which a float would turn into 0.
    for (int k : {-100, -43, -20, 20, 43, 100}) {
        SCOPED_TRACE(testing::Message() << "2^" << k);
        ExpectSamePixels(TransferImage(scaled(std::ldexp(1.0, k)), source, src, dst, size, 1),
                         base);
    }
    // Other multiples change the sampled positions by their rounding only.
    const CRemapLUT reference = MakeTransferTable(Matrix3(values).Inverse(), src, dst, size);
    // These factors round each entry a little, which can tip a byte by one level, so positions are
    // compared within 0.001 pixel instead of pixels. The negative factor flips the sign of w as
    // well, which cancels in the quotient.
    for (double factor : {1e-13, 3.0, 1e13, -7.5}) {
        SCOPED_TRACE(factor);
        const CRemapLUT t = MakeTransferTable(scaled(factor).Inverse(), src, dst, size);
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                ASSERT_NEAR(*t.xMap.Pixel(x, y, 0), *reference.xMap.Pixel(x, y, 0), 1e-3);
                ASSERT_NEAR(*t.yMap.Pixel(x, y, 0), *reference.yMap.Pixel(x, y, 0), 1e-3);
            }
        }
    }
}

TEST(Warp, SingularMatricesSizesAndShapes) {
    const ByteImage source = Picture(16, 12, 1, 3);
    // The second row is twice the first, so there is no inverse. The result still has the source's
    // size, with every pixel 0.
    const ByteImage zero = TransferImage(Matrix3({1, 2, 3, 2, 4, 6, 1, 1, 1}), source);
    ASSERT_EQ(zero.GetXSize(), 16);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(At(zero, x, y), 0);
    }
    // w = dx: the output column at the destination origin lies on the horizon and stays 0;
    // its neighbours sample the source.
    ByteImage bright(16, 12, 1);
    bright.Assign(200);
    // Both source coordinates are 5 / dx with dx = x - 8: column 9 samples 5, 5 inside the source,
    // and column 8 divides by 0.
    const ByteImage horizon = TransferImageInv(Matrix3({0, 0, 5, 0, 0, 5, 1, 0, 0}), bright,
                                               P2{0, 0}, P2{8, 6}, Size{16, 12}, 1);
    for (int y = 0; y < 12; ++y) {
        EXPECT_EQ(At(horizon, 8, y), 0);
        EXPECT_EQ(At(horizon, 7, y), 0);  // 5 / -1: outside
        EXPECT_EQ(At(horizon, 9, y), 200);
    }
    const CMatrix<float> I = Matrix3({1, 0, 0, 0, 1, 0, 0, 0, 1});
    // 65536 x 65536 is 2^32 pixels, which wraps to 0 in 32 bits, so the size has to be refused
    // before such a product is trusted.
    EXPECT_TRUE(TransferImage(I, source, P2{0, 0}, P2{0, 0}, Size{65536, 65536}, 1).IsEmpty());
    EXPECT_TRUE(TransferImageInv(I, source, P2{0, 0}, P2{0, 0}, Size{-1, 5}, 1).IsEmpty());
    // Matrices that are not 3 x 3 give an empty picture, unlike the singular one above.
    EXPECT_TRUE(TransferImage(CMatrix<float>(3, 4), source).IsEmpty());
    EXPECT_TRUE(TransferImageInv(CMatrix<float>(2, 2), source).IsEmpty());
    // An empty source is no error: the output has the requested size and stays 0.
    const ByteImage fromEmpty = TransferImage(I, ByteImage(), P2{0, 0}, P2{0, 0}, Size{4, 3}, 1);
    ASSERT_EQ(fromEmpty.GetXSize(), 4);
    EXPECT_EQ(At(fromEmpty, 3, 2), 0);
}

}  // namespace
