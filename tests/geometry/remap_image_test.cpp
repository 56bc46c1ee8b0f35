/*
 * Checks that RemapImage turns a source and a pair of coordinate maps into a new one-channel
 * picture with the same bytes as kivRemap and TransferImageInv give. The tests build tables with
 * MakeTransferTable or MakePolarTable, or plain float maps, run RemapImage on them and look at the
 * pixels or the size that comes back. They also fix how the output takes its size from the two
 * maps, and which inputs give an empty picture.
 */
#include <gtest/gtest.h>
#include <kiv/geometry.h>

#include <cstring>
#include <vector>

#include "geometry/geometry_internal.h"
#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

// The sizes are compared first because memcmp would otherwise read past the end of the smaller
// picture. Rows are compared one by one over width times channels bytes, so padding between rows
// does not count.
bool SamePixels(const ByteImage& a, const ByteImage& b) {
    if (a.GetXSize() != b.GetXSize() || a.GetYSize() != b.GetYSize() ||
        a.GetCSize() != b.GetCSize()) {
        return false;
    }
    for (int y = 0; y < a.GetYSize(); ++y) {
        if (std::memcmp(a.GetBufferConst(0, y), b.GetBufferConst(0, y),
                        static_cast<size_t>(a.GetXSize()) * a.GetCSize()) != 0) {
            return false;
        }
    }
    return true;
}

// The primitive into a zero-filled destination of the maps' size.
ByteImage Primitive(const ByteImage& source, const CRemapLUT& t, int interpolation) {
    // kivRemap does not write pixels whose position lies outside the source, so the zeros show
    // through there.
    ByteImage d(t.xMap.GetXSize(), t.xMap.GetYSize(), 1);
    kivRemap(source.GetIplImageConst(), t.xMap.GetIplImageConst(), t.yMap.GetIplImageConst(),
             d.GetIplImage(), interpolation);
    return d;
}

TEST(RemapImage, EqualsTheWarpAndThePrimitiveForEveryInterpolation) {
    const ByteImage source = Picture(97, 61, 1, 11);
    const ByteImage colour = Picture(97, 61, 3, 12);
    const CMatrix<float> M =
        Matrix3({0.97f, 0.21f, -4.5f, -0.18f, 1.04f, 3.25f, 2.0e-4f, -1.5e-4f, 1.0f});
    const P2 src{48, 30}, dst{40, 35};
    const Size size{83, 71};
    const CRemapLUT table = MakeTransferTable(M, src, dst, size);
    const CRemapLUT polar = MakePolarTable(48, 30, 2, 40, 50, 180);
    // 0, 1 and 2 select nearest, bilinear and bicubic sampling; 7 is none of these and has to fall
    // back to bilinear.
    for (int code : {0, 1, 2, 7}) {
        SCOPED_TRACE(code);
        const ByteImage remapped = RemapImage(source, table, code);
        ASSERT_EQ(remapped.GetXSize(), size.x);
        ASSERT_EQ(remapped.GetYSize(), size.y);
        ASSERT_EQ(remapped.GetCSize(), 1);
        EXPECT_TRUE(SamePixels(remapped, TransferImageInv(M, source, src, dst, size, code)));
        EXPECT_TRUE(SamePixels(remapped, RemapImage(source, table.xMap, table.yMap, code)));
        // Channel 0 of a colour source.
        EXPECT_TRUE(SamePixels(RemapImage(colour, table, code), Primitive(colour, table, code)));
        EXPECT_TRUE(SamePixels(RemapImage(source, polar, code), Primitive(source, polar, code)));
    }
}

TEST(RemapImage, LeavesItsArgumentsAloneAndSharesNothing) {
    const ByteImage source = Picture(20, 10, 1, 3);
    // Built again from the same seed instead of copied, so the check on the source does not depend
    // on how copies behave.
    const ByteImage before = Picture(20, 10, 1, 3);
    const CRemapLUT table = MakePolarTable(10, 5, 0, 5, 8, 16);
    const CRemapLUT copy = MakePolarTable(10, 5, 0, 5, 8, 16);
    const ByteImage out = RemapImage(source, table, 1);
    // An empty result would let the pointer comparison below pass without proving anything.
    ASSERT_FALSE(out.IsEmpty());
    EXPECT_NE(out.GetBufferConst(), source.GetBufferConst());
    EXPECT_TRUE(SamePixels(source, before));
    for (int y = 0; y < 8; ++y) {
        // A row of the table has 16 floats of 4 bytes, hence 64 bytes.
        EXPECT_EQ(std::memcmp(table.xMap.GetBufferConst(0, y), copy.xMap.GetBufferConst(0, y), 64),
                  0);
        EXPECT_EQ(std::memcmp(table.yMap.GetBufferConst(0, y), copy.yMap.GetBufferConst(0, y), 64),
                  0);
    }
}

TEST(RemapImage, OutputSizeComesFromTheMapsRegions) {
    const ByteImage source = Picture(30, 30, 1, 4);
    CRemapLUT table = MakePolarTable(15, 15, 0, 12, 20, 40);
    // Taken before the regions are set, so it still describes the full 40 x 20 output.
    const CRemapLUT whole = table;
    table.xMap.SetROI(0, 0, 25, 20, 0);
    table.yMap.SetROI(0, 0, 40, 9, 0);
    const ByteImage out = RemapImage(source, table, 0);
    ASSERT_EQ(out.GetXSize(), 25);
    ASSERT_EQ(out.GetYSize(), 9);
    const ByteImage full = RemapImage(source, whole, 0);
    // The regions start at 0, 0, so the 25 x 9 result must equal the top left corner of the full
    // one.
    for (int y = 0; y < 9; ++y) {
        EXPECT_EQ(std::memcmp(out.GetBufferConst(0, y), full.GetBufferConst(0, y), 25), 0);
    }
}

TEST(RemapImage, RefusesMapsThatDoNotHoldTheOutput) {
    const ByteImage source = Picture(16, 16, 1, 5);
    const ByteImage noSource;
    const FloatImage x4x5(4, 5, 1), y4x5(4, 5, 1), y4x6(4, 6, 1), y3x5(3, 5, 1), two(4, 5, 2);
    const FloatImage empty;
    struct Case {
        const char* what;
        const ByteImage& source;
        const FloatImage& x;
        const FloatImage& y;
    };
    // The output is as wide as the x map and as high as the y map, so each map must also cover the
    // other's extent: a 4 x 5 x map cannot serve the six rows of a 4 x 6 y map.
    const Case cases[] = {
        {"x map shorter than the y map", source, x4x5, y4x6},
        {"y map narrower than the x map", source, x4x5, y3x5},
        {"two-channel x map", source, two, y4x5},
        {"empty x map", source, empty, y4x5},
        {"empty source", noSource, x4x5, y4x5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(RemapImage(c.source, c.x, c.y, 1).IsEmpty());
    }
    // Taller x maps and wider y maps are fine: the output takes the y map's height and the x
    // map's width.
    const ByteImage out = RemapImage(source, FloatImage(4, 6, 1), FloatImage(5, 5, 1), 1);
    EXPECT_EQ(out.GetXSize(), 4);
    EXPECT_EQ(out.GetYSize(), 5);
}

}  // namespace
