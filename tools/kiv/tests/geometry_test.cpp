// polar and warp against the library called directly.
#include <kiv/geometry.h>
#include <kiv/image.h>

#include <cmath>
#include <map>

#include "tool_harness.h"

namespace kivtest {
namespace {

// The tool's picture against the library's, within tolerance.
void ExpectSame(const Bytes& tool, const Bytes& library, int tolerance) {
    // The text in where is filled by the comparison and printed on failure, either the first
    // differing pixel or the note that the sizes differ.
    std::string where;
    EXPECT_EQ(Differences(tool, library, tolerance, &where), 0) << where;
}

class Geometry : public PictureTest {};

// Each output pixel is turned back into the position it was sampled from and held against the
// library's table. The ramps reach 5 * 39 = 195 and 8 * 29 = 232, so neither wraps round at 256,
// which would break the linear relation.
TEST_F(Geometry, PolarSamplesTheLibrarysTableBilinearly) {
    // Channels 0 and 1 grow linearly with x and y, so bilinear samples read back positions.
    Save(Draw(40, 30, 3, [](int x, int y, int c) { return c == 0   ? 5 * x
                                                          : c == 1 ? 8 * y
                                                                   : 77; }),
         "ramps.ppm");
    // The tool's --size gives the width first, 16 angles by 6 radii, while the table functions
    // take the 6 before the 16. The log table also takes its first radius as a logarithm.
    const struct {
        std::vector<std::string> args;
        CRemapLUT table;
    } cases[] = {
        {{"--centre", "20,15", "--radius", "0,12", "--size", "16,6"},
         MakePolarTable(20, 15, 0, 12, 6, 16)},
        {{"--center", "20.5,14.25", "--radius", "2,10", "--size", "16,6", "--log"},
         MakeLogPolarTable(20.5, 14.25, std::log(2.0), 6.0, 6, 16)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"polar", "ramps.ppm", "p.ppm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const Result run = Kiv(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes p = Load("p.ppm");
        ASSERT_EQ(p.GetXSize(), 16);
        ASSERT_EQ(p.GetYSize(), 6);
        for (int h = 0; h < 6; ++h) {
            for (int g = 0; g < 16; ++g) {
                // The maps hold the source position for column g and row h. Storing a sample as a
                // byte can move it by up to 0.5, and the extra 0.01 leaves room for float error. A
                // position of x = 22.3 should read 111.5, so 111 and 112 both pass.
                const double x = *c.table.xMap.Pixel(g, h, 0), y = *c.table.yMap.Pixel(g, h, 0);
                EXPECT_NEAR(*p.Pixel(g, h, 0), 5 * x, 0.51) << g << ", " << h;
                EXPECT_NEAR(*p.Pixel(g, h, 1), 8 * y, 0.51) << g << ", " << h;
                // Blending equal values gives the same value back, so the constant channel must be
                // exactly 77. A sample mixed with the black outside would show here.
                EXPECT_EQ(*p.Pixel(g, h, 2), 77) << g << ", " << h;
            }
        }
    }
    // Beyond the picture's edge the samples are black.
    ASSERT_EQ(Kiv({"polar", "ramps.ppm", "far.ppm", "--centre", "20,15", "--radius", "0,40",
                   "--size", "4,4"})
                  .status,
              0);
    // Four rows over radii 0 to 40 step by 10, so the last row is radius 30 and 40 itself is not
    // reached. Column 1 of 4 is a quarter turn: row 3 samples (20, 45), below the 30 rows of the
    // picture, and row 1 samples (20, 25), inside it.
    const Bytes far = Load("far.ppm");
    EXPECT_EQ(*far.Pixel(1, 3, 2), 0);   // radius 30 straight down
    EXPECT_EQ(*far.Pixel(1, 1, 2), 77);  // radius 10
}

TEST_F(Geometry, WarpIsTheLibrarysTransfer) {
    // Neighbours differ by 13 along a row and 31 down a column, modulo 256, so a sample taken one
    // pixel off changes the result.
    Save(Draw(20, 16, 1, [](int x, int y, int) { return (x * 13 + y * 31) % 256; }), "w.pgm");
    CMatrix<float> m(3, 3);
    const float values[9] = {1, 0.25f, 3, 0, 1, -2, 0.01f, 0, 1};
    // The nine values run row by row: k = 5 is row 1, column 2, the -2.
    for (int k = 0; k < 9; ++k) m.rowPtr[k / 3][k % 3] = values[k];
    const Bytes source = Load("w.pgm");
    // These spell out the arguments behind the options: the centre of the 20 x 16 source, the
    // centre of a 10 x 8 output, and the two output sizes. The last argument of the calls below is
    // the interpolation, 0 for nearest and 2 for cubic.
    const Tmpl2DPoint<float> centre = {10, 8}, small = {5, 4};
    const Tmpl2DPoint<int> half = {10, 8}, whole = {20, 16};
    const struct {
        std::vector<std::string> options;
        Bytes expected;
    } cases[] = {
        {{}, TransferImage(m, source)},
        {{"--inverse"}, TransferImageInv(m, source)},
        {{"--interp", "nearest", "--size", "10x8"},
         TransferImage(m, source, centre, small, half, 0)},
        {{"--interp", "cubic", "--inverse"}, TransferImageInv(m, source, centre, centre, whole, 2)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"warp", "w.pgm", "out.pgm", "--matrix",
                                         "1 0.25 3; 0 1 -2; 0.01 0 1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Five arguments come before the options, so args[5] is the first option, and it exists
        // only when the case has one.
        SCOPED_TRACE(args.size() > 5 ? args[5] : "plain");
        const Result run = Kiv(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected picture comes from the library call with the same settings, so no tolerance
        // is given.
        ExpectSame(Load("out.pgm"), c.expected, 0);
    }
    // A shift by (3, -2) with nearest sampling moves the pixels.
    ASSERT_EQ(
        Kiv({"warp", "w.pgm", "shift.pgm", "--matrix", "1,0,3;0,1,-2;0,0,1", "--interp", "nearest"})
            .status,
        0);
    const Bytes shifted = Load("shift.pgm");
    // The matrix takes source positions to output positions, so the output at (5, 5) reads the
    // source at (5 - 3, 5 + 2) = (2, 7). For (1, 5) the source would be (-2, 7).
    EXPECT_EQ(*shifted.Pixel(5, 5, 0), *source.Pixel(2, 7, 0));
    EXPECT_EQ(*shifted.Pixel(1, 5, 0), 0);  // its source lies left of the picture
}

TEST_F(Geometry, WarpTakesColourAsGreyAndManyJobsAgree) {
    ExpectColourAsGrey({"warp", "--matrix", "1 0.2 0; 0 1 0; 0 0 1"}, ".pgm");
    ExpectJobsAgree({"polar", "--centre", "10,10", "--radius", "1,9", "--size", "32,9", "--log"});
    ExpectJobsAgree({"warp", "--matrix", "0.9 0.3 0; -0.3 0.9 0; 0.001 0 1", "--interp", "cubic"});
}

TEST_F(Geometry, SizesTakeEitherSeparator) {
    for (const char* sep : {"x", ","}) {
        SCOPED_TRACE(sep);
        // The separator is also part of the output names, so both runs leave their files side by
        // side for the comparison after the loop.
        const std::string polarSize = std::string("8") + sep + "3";
        const std::string warpSize = std::string("10") + sep + "6";
        ASSERT_EQ(Kiv({"polar", "g.pgm", std::string("p") + sep + ".bmp", "--centre", "6,3",
                       "--radius", "0,3", "--size", polarSize})
                      .status,
                  0);
        ASSERT_EQ(Kiv({"warp", "g.pgm", std::string("w") + sep + ".bmp", "--matrix",
                       "1 0 0;0 1 0;0 0 1", "--size", warpSize})
                      .status,
                  0);
    }
    // Comparing the files with each other would not notice both being wrong in the same way, so
    // one side of each size is checked as well: 8 is the polar width and 6 the warp height.
    EXPECT_EQ(Load("px.bmp").GetXSize(), 8);
    EXPECT_EQ(Read("px.bmp"), Read("p,.bmp"));
    EXPECT_EQ(Load("wx.bmp").GetYSize(), 6);
    EXPECT_EQ(Read("wx.bmp"), Read("w,.bmp"));
}

TEST_F(Geometry, BadUsageGivesOneLine) {
    // The matrix "1 0; 0 1 0 0; 0 0 1" has nine numbers in all, so the length of each row must be
    // checked and not just the total. In the first singular matrix the second row is twice the
    // first. For the last case 46340 squared is 2147395600, still below 2147483647, so it is the
    // 4-byte elements that make the image too large. The message counts 16 bytes a row beyond 4 *
    // 46340 * 46340 = 8589582400.
    ExpectUsage({
        {{"polar", "g.pgm", "out.bmp", "--centre", "6", "--radius", "0,3", "--size", "8,3"},
         2,
         "--centre needs two numbers"},
        {{"polar", "g.pgm", "out.bmp", "--centre", "6,3", "--radius", "0,3", "--size", "8"},
         2,
         "--size"},
        {{"polar", "g.pgm", "out.bmp", "--centre", "6,3", "--radius", "0,3", "--size", "8,0"},
         2,
         "--size"},
        {{"polar", "g.pgm", "out.bmp", "--centre", "6,3", "--radius", "0,3", "--size", "8,3",
          "--log"},
         2,
         "--log needs radii"},
        {{"polar", "g.pgm", "out.bmp", "--radius", "0,3", "--size", "8,3"}, 2, "needs --centre"},
        {{"polar", "missing.pgm", "out.bmp", "--centre", "6,3", "--radius", "0,3", "--size", "8,3"},
         1,
         "'missing.pgm'"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 0 0; 0 1 0"}, 2, "three rows of three"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 0 0; 0 1 0; 0 0 x"}, 2, "three rows"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 0 0 0; 0 1 0; 0 0 1"}, 2, "three rows"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 0; 0 1 0 0; 0 0 1"}, 2, "three rows"},
        {{"warp", "g.pgm", "out.bmp"}, 2, "needs --matrix"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 0 0;0 1 0;0 0 1", "--interp", "best"},
         2,
         "--interp needs nearest, linear or cubic"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 0 0;0 1 0;0 0 1", "--size", "10"},
         2,
         "--size needs WxH"},
        {{"warp", "missing.pgm", "out.bmp", "--matrix", "1 0 0;0 1 0;0 0 1"}, 1, "'missing.pgm'"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 2 3; 2 4 6; 0 0 1"}, 2, "singular"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "0 0 0; 0 0 0; 0 0 0", "--inverse"},
         2,
         "singular"},
        {{"warp", "g.pgm", "out.bmp", "--matrix", "1 0 0;0 1 0;0 0 1", "--size", "46340x46340"},
         1,
         "46340 x 46340 image of 4-byte elements needs 8590323840 bytes"},
    });
}

// A homography divides by its third coordinate, so a common factor cancels and both matrices
// describe the same warp. The factor 1e-13 shrinks the determinant by 1e-39, below float's
// smallest normal value, so a singularity test against a fixed threshold would refuse the second
// matrix.
TEST_F(Geometry, WarpOfAScaledHomographyEqualsItsUnscaledWarp) {
    const std::string m = "0.9 0.3 2; -0.3 0.9 -1; 0.001 0 1";
    const std::string tiny = "0.9e-13 0.3e-13 2e-13; -0.3e-13 0.9e-13 -1e-13; 0.001e-13 0 1e-13";
    ASSERT_EQ(Kiv({"warp", "g.pgm", "a.pgm", "--matrix", m}).status, 0);
    const Result scaled = Kiv({"warp", "g.pgm", "b.pgm", "--matrix", tiny});
    ASSERT_EQ(scaled.status, 0) << scaled.err;
    std::string where;
    // The same up to the rounding of the sampled positions.
    EXPECT_EQ(Differences(Load("a.pgm"), Load("b.pgm"), 1, &where), 0) << where;
    // Two black pictures would agree too, so more than half of the pixels must be non-zero.
    int lit = 0;
    const Bytes b = Load("b.pgm");
    for (int y = 0; y < b.GetYSize(); ++y)
        for (int x = 0; x < b.GetXSize(); ++x) lit += *b.Pixel(x, y, 0) != 0;
    EXPECT_GT(lit, b.GetXSize() * b.GetYSize() / 2);
}

}  // namespace
}  // namespace kivtest
