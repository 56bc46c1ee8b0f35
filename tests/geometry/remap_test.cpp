/*
 * Fixes the sampling rules of kivRemap with small pictures whose results can be worked out by
 * hand, then holds the vector kernels to the same rules. The first tests send lists of positions
 * through Sample and compare the bytes that come back, including positions at the border, outside
 * the source and not finite. The RemapPaths tests take the kernel tables straight from
 * kiv_remap::ForPath and demand that the SSE2 and AVX2 versions match the scalar ones byte for
 * byte.
 */
#include <gtest/gtest.h>
#include <kiv/geometry.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/cpu_features.h"
#include "core/stream_store.h"
#include "geometry/geometry_internal.h"
#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Samples source at the listed positions (one map row) into a destination prefilled with 77.
std::vector<int> Sample(const ByteImage& source, const std::vector<float>& xs,
                        const std::vector<float>& ys, int interpolation) {
    // The count comes from xs alone, so ys must hold at least as many entries.
    const int n = static_cast<int>(xs.size());
    FloatImage x(n, 1, 1), y(n, 1, 1);
    for (int k = 0; k < n; ++k) {
        *x.Pixel(k, 0, 0) = xs[k];
        *y.Pixel(k, 0, 0) = ys[k];
    }
    ByteImage d(n, 1, 1);
    // A pixel that kivRemap skips keeps 77, a value that Small does not contain, so skipped and
    // sampled pixels can be told apart.
    d.Assign(77);
    kivRemap(source.GetIplImageConst(), x.GetIplImageConst(), y.GetIplImageConst(), d.GetIplImage(),
             interpolation);
    std::vector<int> out(n);
    for (int k = 0; k < n; ++k) out[k] = *d.Pixel(k, 0, 0);
    return out;
}

// 5 x 3, one channel: row 0 = 10 20 30 40 50, row 1 = 60 .. 100, row 2 = 0 0 255 255 255.
ByteImage Small() {
    ByteImage s(5, 3, 1);
    const int values[15] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 0, 255, 255, 255};
    for (int i = 0; i < 15; ++i) *s.Pixel(i % 5, i / 5, 0) = values[i];
    return s;
}

TEST(Remap, NearestRoundsHalfUp) {
    const ByteImage s = Small();
    // The largest float below 0.5. Adding 0.5f to it rounds to exactly 1.0f, so taking the floor
    // of x + 0.5f in float would wrongly pick pixel 1 instead of pixel 0.
    const float below = std::nextafter(0.5f, 0.0f);
    const std::vector<int> got = Sample(s, {0, 0.5f, below, 1.5f, 2.5f, 3.49f, 4, 4, 2.5f},
                                        {0, 0, 0, 0, 0, 0, 0.5f, 2, below}, 0);
    // 2.5 must go to column 3 (40); rounding halves to even would give column 2 (30). The same
    // rule holds for rows: 4, 0.5 reads row 1, which is 100.
    const std::vector<int> expected = {10, 20, 10, 30, 40, 40, 100, 255, 40};
    EXPECT_EQ(got, expected);
}

TEST(Remap, BilinearKnownValuesAndBorders) {
    const ByteImage s = Small();
    // Positions with x = 4 or y = 2 have no neighbour to the right or below. That neighbour would
    // weigh 0, so the result is the pixel itself: 4, 1 gives 100 and 4, 2 gives 255.
    const std::vector<int> got = Sample(s, {0.5f, 0.25f, 1.0f, 4.0f, 4.0f, 3.5f, 0.5f, 0.05f, 2.5f},
                                        {0, 0.5f, 0.5f, 2.0f, 1.0f, 2.0f, 0.55f, 0, 1.5f}, 1);
    // 1, 0.5: (20 + 70) / 2. 0.25, 0.5: (10 * 0.75 + 20 * 0.25) * 0.5 + (60 * 0.75 + 70 * 0.25) *
    // 0.5 = 37.5 -> 38. 0.05, 0: 10.5 -> 11 (half up). 3.5, 2: 255. 0.5, 0.55: 15 * 0.45 + 65 *
    // 0.55 = 42.5 -> 43. 2.5, 1.5: (85 + 255) / 2 = 170.
    const std::vector<int> expected = {15, 38, 45, 255, 100, 255, 43, 11, 170};
    EXPECT_EQ(got, expected);
}

TEST(Remap, BicubicReproducesRampsAndSaturates) {
    // A horizontal ramp 10 x + 5: Keys' cubic reproduces it inside and at the borders'
    // repeated pixels; the step row of Small overshoots and saturates.
    ByteImage ramp(12, 6, 1);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 12; ++x) *ramp.Pixel(x, y, 0) = 10 * x + 5;
    }
    const std::vector<int> got = Sample(ramp, {3.25f, 5.5f, 7, 2.05f}, {2.5f, 1, 4.75f, 0}, 2);
    // 10 x 3.25 + 5 = 37.5 becomes 38 and 10 x 2.05 + 5 = 25.5 becomes 26, so halves round up here
    // too.
    const std::vector<int> expected = {38, 60, 75, 26};
    EXPECT_EQ(got, expected);
    const ByteImage s = Small();
    // Row 2 is 0 0 255 255 255: past the step the cubic overshoots (255 x 1.0703) and before it
    // undershoots (255 x -0.0703); 1.75 and 1.25 weigh the step by 0.7969 and 0.2031.
    EXPECT_EQ(Sample(s, {2.0f, 2.25f, 0.75f, 1.75f, 1.25f}, {2, 2, 2, 2, 2}, 2),
              (std::vector<int>{255, 255, 0, 203, 52}));
    // Constant picture: every position gives the constant.
    ByteImage flat(7, 7, 1);
    flat.Assign(123);
    // At 0.3, 0.9 the 4 x 4 neighbourhood reaches column -1 and row -1, so the repeated border
    // pixels must carry their full weight for the sum to stay 123.
    EXPECT_EQ(Sample(flat, {0, 0.3f, 6, 3.7f}, {6, 0.9f, 0, 2.2f}, 2), (std::vector<int>(4, 123)));
}

TEST(Remap, OutsideAndNonFinitePositionsKeepTheDestination) {
    const ByteImage s = Small();
    // The valid range is 0 to 4 in x and 0 to 2 in y, ends included. It is tested before any
    // rounding: nearest sampling would otherwise move -0.001 to pixel 0 and accept it.
    const std::vector<float> xs = {kNaN, 1, kInf, -kInf, 1, -0.001f, 4.001f, 1, 1, 1, -0.0f};
    const std::vector<float> ys = {1, kNaN, 1, 1, kInf, 1, 1, -0.001f, 2.001f, -kInf, -0.0f};
    for (int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        std::vector<int> expected(xs.size(), 77);
        // The last position is -0, -0. It equals 0 and is inside, so a test of the sign bit alone
        // would wrongly reject it.
        expected.back() = 10;
        EXPECT_EQ(Sample(s, xs, ys, code), expected);
    }
}

TEST(Remap, OtherCodesSampleBilinearly) {
    const ByteImage s = Small();
    for (int code : {-1, 3, 100}) {
        // These two positions tell the modes apart: nearest sampling would give 20 and 60 instead
        // of 15 and 38.
        EXPECT_EQ(Sample(s, {0.5f, 0.25f}, {0, 0.5f}, code), (std::vector<int>{15, 38}));
    }
}

TEST(Remap, ChannelZeroWholeImageAndUntouchedInputs) {
    ByteImage s = Picture(9, 7, 3, 1);
    // The region must be ignored: positions count from the corner of the whole picture, and 0, 0
    // and 8, 6 lie outside the region yet are still sampled.
    s.SetROI(2, 2, 4, 4, 0);
    const ByteImage keep(Picture(9, 7, 3, 1));
    const std::vector<int> got = Sample(s, {0, 8, 3}, {0, 6, 4}, 0);
    EXPECT_EQ(got[0], *keep.Pixel(0, 0, 0));
    EXPECT_EQ(got[1], *keep.Pixel(8, 6, 0));
    EXPECT_EQ(got[2], *keep.Pixel(3, 4, 0));
    EXPECT_EQ(std::memcmp(s.GetBufferConst(), keep.GetBufferConst(), s.GetBufferSize()), 0);
    EXPECT_EQ(s.roiWidth(), 4);
}

TEST(Remap, RefusesMapsSmallerThanTheDestinationAndOtherDepths) {
    const ByteImage s = Small();
    FloatImage x(4, 3, 1), y(4, 3, 1);
    ByteImage d(5, 3, 1);
    // No pixel of Small is 9, so a single write by one of the refused calls would show.
    d.Assign(9);
    // The maps are one column narrower than the destination; the whole call is refused, not just
    // the last column.
    kivRemap(s.GetIplImageConst(), x.GetIplImageConst(), y.GetIplImageConst(), d.GetIplImage(), 1);
    FloatImage x2(5, 3, 2), y2(5, 3, 1);
    kivRemap(s.GetIplImageConst(), x2.GetIplImageConst(), y2.GetIplImageConst(), d.GetIplImage(),
             1);
    FloatImage x3(5, 3, 1), y3(5, 3, 1);
    CKivImgTempl<float, 32> wrongSource(5, 3, 1);
    kivRemap(wrongSource.GetIplImageConst(), x3.GetIplImageConst(), y3.GetIplImageConst(),
             d.GetIplImage(), 1);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(*d.Pixel(i % 5, i / 5, 0), 9);
    // Larger maps serve.
    FloatImage x4(6, 4, 1), y4(6, 4, 1);
    kivRemap(s.GetIplImageConst(), x4.GetIplImageConst(), y4.GetIplImageConst(), d.GetIplImage(),
             1);
    // The maps were never filled and hold zeros, so every output pixel samples 0, 0, which is 10.
    EXPECT_EQ(*d.Pixel(4, 2, 0), 10);
}

// Every path's kernels give the scalar rule's bytes on long rows, at every alignment, with tails,
// including positions at the borders, outside and at the end of the pixel block.
TEST(RemapPaths, MatchTheScalarRule) {
    const kiv_remap::Kernels* scalar = kiv_remap::ForPath(kivCpuScalar);
    // The shapes have one to four channels. Those only one or two pixels wide or high leave no
    // room for a full neighbourhood inside the picture.
    struct Shape {
        int width, height, channels;
    } shapes[] = {{61, 23, 1}, {64, 17, 1}, {33, 9, 2}, {40, 12, 3},
                  {19, 5, 4},  {1, 8, 1},   {9, 1, 1},  {2, 2, 1}};
    for (eKivCpuPath path : {kivCpuSse2, kivCpuAvx2}) {
        // GTEST_SKIP leaves the whole test, not just this round. SSE2 comes first in the list, so
        // its checks are already done when AVX2 turns out to be missing.
        if (!kivCpuHas(path)) {
            GTEST_SKIP() << kivCpuPathName(path) << " not available";
        }
        const kiv_remap::Kernels* kernels = kiv_remap::ForPath(path);
        for (const Shape& shape : shapes) {
            const ByteImage image = Picture(shape.width, shape.height, shape.channels, 7);
            kiv_remap::Source s;
            ASSERT_TRUE(kiv_remap::Describe(image.GetIplImageConst(), &s));
            std::mt19937 random(shape.width * 31 + shape.channels);
            const int n = 1031;
            // Eight spare entries, because the runs below start up to 7 entries in: 7 + 1031 =
            // 1038 of 1039.
            std::vector<float> xs(n + 8), ys(n + 8);
            std::uniform_real_distribution<float> ux(-1.5f, shape.width + 0.5f);
            std::uniform_real_distribution<float> uy(-1.5f, shape.height + 0.5f);
            for (int k = 0; k < n + 8; ++k) {
                switch (random() % 8) {
                    case 0:  // the last pixels of the block
                        // Takes x from the last column or up to one pixel before it, and y from
                        // the last row or a quarter above, where a load wider than the pixels
                        // needed could run past the block.
                        xs[k] = static_cast<float>(shape.width - 1) - (random() % 3) * 0.5f;
                        ys[k] = static_cast<float>(shape.height - 1) - (random() % 2) * 0.25f;
                        break;
                    case 1:
                        xs[k] = static_cast<float>(random() % shape.width);
                        // About one in five of these rows is NaN, mixed in between valid
                        // positions, so a vector has to handle both at once.
                        ys[k] = random() % 5 == 0 ? kNaN : static_cast<float>(shape.height - 1);
                        break;
                    default:
                        xs[k] = ux(random);
                        ys[k] = uy(random);
                }
            }
            for (int code = 0; code < 3; ++code) {
                // Eight float offsets cover every position of a float within a 32-byte vector; the
                // destination shifts by the same number of bytes.
                for (int offset = 0; offset < 8; ++offset) {
                    // 7, 8, 9 and 17 lie around multiples of eight, and 1031 = 128 x 8 + 7 leaves
                    // a long tail.
                    for (int length : {n, 7, 8, 9, 17}) {
                        SCOPED_TRACE(testing::Message()
                                     << kivCpuPathName(path) << " " << shape.width << "x"
                                     << shape.height << "x" << shape.channels << " code " << code
                                     << " offset " << offset << " length " << length);
                        // The 16 extra bytes leave at least 9 behind the run even at offset 7.
                        // Whole vectors are compared, so a write before or after the run fails, as
                        // does one to a pixel that should be skipped.
                        std::vector<unsigned char> want(length + 16, 3), got(length + 16, 3);
                        scalar->sample[code](s, xs.data() + offset, ys.data() + offset,
                                             want.data() + offset, length, 1);
                        kernels->sample[code](s, xs.data() + offset, ys.data() + offset,
                                              got.data() + offset, length, 1);
                        ASSERT_EQ(want, got);
                    }
                }
                // With a destination step of 3 the samples land on every third byte, and the two
                // bytes after each must keep their 3.
                std::vector<unsigned char> want(3 * 40, 3), got(3 * 40, 3);
                scalar->sample[code](s, xs.data(), ys.data(), want.data(), 40, 3);
                kernels->sample[code](s, xs.data(), ys.data(), got.data(), 40, 3);
                ASSERT_EQ(want, got);
            }
        }
    }
}

TEST(RemapPaths, TableRowsMatchTheScalarRule) {
    const kiv_remap::Kernels* scalar = kiv_remap::ForPath(kivCpuScalar);
    // In the second matrix the last row is 1, 0, 0, so the divisor w depends on the horizontal
    // offset alone; the third is affine, with a constant divisor of 1.
    const float ms[][9] = {{1.01f, 0.02f, -3.5f, -0.015f, 0.98f, 2.25f, 1.3e-4f, -2.1e-4f, 1.002f},
                           {1, 0, 0, 0, 1, 0, 1, 0, 0},
                           {0.7f, -0.7f, 10, 0.7f, 0.7f, -4, 0, 0, 1}};
    for (eKivCpuPath path : {kivCpuSse2, kivCpuAvx2}) {
        if (!kivCpuHas(path)) {
            GTEST_SKIP() << kivCpuPathName(path) << " not available";
        }
        const kiv_remap::Kernels* kernels = kiv_remap::ForPath(path);
        for (const auto& m : ms) {
            kiv_remap::TableColumns columns;
            kiv_remap::SetColumns(m, 301.5f, 1111, &columns);
            kiv_remap::TableRow r;
            kiv_remap::SetRow(m, columns, 17.5f - 40.25f, 200.0f, 150.5f, &r);
            // A run may start at any column. The furthest reaches 511 + 600 = 1111, exactly the
            // number of columns set up above.
            for (int j0 : {0, 1, 5, 8, 511}) {
                for (int n : {1, 7, 8, 13, 600}) {
                    std::vector<float> wx(n), wy(n), gx(n), gy(n);
                    scalar->table(r, j0, n, wx.data(), wy.data(), false);
                    for (bool stream : {false, true}) {
                        kernels->table(r, j0, n, gx.data(), gy.data(), stream);
                        // Streamed stores are weakly ordered, so the fence comes before the rows
                        // are read.
                        kivStreamFence();
                        // Comparing the bytes is stricter than ==: it tells -0 from 0, and it lets
                        // equal NaNs match.
                        ASSERT_EQ(std::memcmp(wx.data(), gx.data(), n * 4), 0) << j0 << " " << n;
                        ASSERT_EQ(std::memcmp(wy.data(), gy.data(), n * 4), 0) << j0 << " " << n;
                    }
                }
            }
        }
    }
}

}  // namespace
