// fft and gabor against the library called directly.
#include <kiv/freq.h>
#include <kiv/image.h>

#include <cmath>
#include <map>

#include "tool_harness.h"

namespace kivtest {
namespace {

const double kPi = 3.14159265358979323846;

// The tool's picture against the library's, within tolerance.
void ExpectSame(const Bytes& tool, const Bytes& library, int tolerance) {
    // Differences returns -1 when the sizes differ, so unequal sizes fail here as surely as
    // unequal pixels, and where then says which it was.
    std::string where;
    EXPECT_EQ(Differences(tool, library, tolerance, &where), 0) << where;
}

// The subclass adds nothing but a suite name, which ToolTest::SetUp uses in the path of the
// scratch folder.
class Freq : public PictureTest {};

// A constant 100 over 8 x 4 pixels sums to 3200 at frequency (0, 0) and to 0 at the others.
// Scaling by the largest magnitude makes that one pixel 255, and centring moves it by half the
// size, to (4, 2).
TEST_F(Freq, FftOfAConstantIsOnlyItsZeroFrequency) {
    Save(Draw(8, 4, 1, [](int, int, int) { return 100; }), "flat.pgm");
    ASSERT_EQ(Kiv({"fft", "flat.pgm", "s.bmp", "--linear"}).status, 0);
    ASSERT_EQ(Kiv({"fft", "flat.pgm", "centred.bmp", "--linear", "--centre"}).status, 0);
    // Rows of 8 one-byte pixels are already a multiple of 4, so the bitmap has no row padding: 54
    // + 1024 + 32 = 1110 bytes.
    EXPECT_EQ(Size("s.bmp"), 54 + 1024 + 8 * 4);  // an 8-bit bitmap with its grey palette
    const Bytes s = Load("s.bmp"), centred = Load("centred.bmp");
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(*s.Pixel(x, y, 0), x == 0 && y == 0 ? 255 : 0) << x << ", " << y;
            EXPECT_EQ(*centred.Pixel(x, y, 0), x == 4 && y == 2 ? 255 : 0) << x << ", " << y;
        }
    }
    // A 12 x 7 picture is padded to 16 x 8, and the line says so.
    const Result padded = Kiv({"fft", "g.pgm", "padded.pgm"});
    ASSERT_EQ(padded.status, 0);
    EXPECT_EQ(padded.out, "g.pgm: 16 x 8, padded from 12 x 7 to the next powers of two\n");
    // Both sides are powers of two already, so the line leaves out the words about padding.
    EXPECT_EQ(Kiv({"fft", "flat.pgm", "flat.bmp"}).out, "flat.pgm: 8 x 4\n");
    EXPECT_EQ(Load("padded.pgm").GetXSize(), 16);
    EXPECT_EQ(Load("padded.pgm").GetYSize(), 8);
}

TEST_F(Freq, FftViewsOfTheLibrarysSpectrum) {
    ASSERT_EQ(Kiv({"fft", "g.pgm", "m.pgm", "--linear"}).status, 0);
    ASSERT_EQ(Kiv({"fft", "g.pgm", "l.pgm"}).status, 0);
    ASSERT_EQ(Kiv({"fft", "g.pgm", "l2.pgm", "--log", "--center"}).status, 0);
    // With no view option the result must equal --log with --center, which also covers the other
    // spelling of --centre.
    EXPECT_EQ(Read("l.pgm"), Read("l2.pgm"));
    ASSERT_EQ(Kiv({"fft", "g.pgm", "p.pgm", "--phase"}).status, 0);
    // The size 16 x 8 is what the tool pads a 12 x 7 picture to. Another size here would give a
    // spectrum that can't be compared pixel by pixel.
    const Floats spectrum = FFT(Floats(Load("g.pgm")), 16, 8);
    const Floats magnitude = Magnitude(spectrum), phase = Phase(spectrum);
    ASSERT_EQ(magnitude.GetXSize(), 16);
    // One maximum over the whole spectrum scales both magnitude views, so the strongest frequency
    // becomes 255 in each.
    double largest = 0;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 16; ++u) largest = std::max<double>(largest, *magnitude.Pixel(u, v, 0));
    Bytes m(16, 8, 1), l(16, 8, 1), p(16, 8, 1);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 16; ++u) {
            // The log view is expected centred: frequency (0, 0) lands at (8, 4), and (8, 4) wraps
            // round to (0, 0). The linear and phase views stay where they are. Phase maps -pi to
            // 0, 0 to Round(127.5) = 128 and pi to 255.
            const double a = *magnitude.Pixel(u, v, 0);
            *m.Pixel(u, v, 0) = static_cast<unsigned char>(Round(255 * a / largest));
            *l.Pixel((u + 8) % 16, (v + 4) % 8, 0) =
                static_cast<unsigned char>(Round(255 * std::log1p(a) / std::log1p(largest)));
            *p.Pixel(u, v, 0) =
                static_cast<unsigned char>(Round(255 * (*phase.Pixel(u, v, 0) + kPi) / (2 * kPi)));
        }
    }
    // A tolerance of 1 allows for a value near a half that the tool and this loop round to
    // different sides.
    ExpectSame(Load("m.pgm"), m, 1);
    ExpectSame(Load("l.pgm"), l, 1);
    ExpectSame(Load("p.pgm"), p, 1);
}

TEST_F(Freq, GaborKernelsAsPicturesAndText) {
    ASSERT_EQ(
        Kiv({"gabor", "even.pgm", "--size", "9x7", "--freq", "1", "--angle", "0.5", "--sigma", "2"})
            .status,
        0);
    // One number for --size means a square, 9 x 9 here, and 90deg has to come out as the kPi / 2
    // radians of the library call below.
    ASSERT_EQ(Kiv({"gabor", "odd.txt", "--size", "9", "--freq", "-0.8", "--angle", "90deg",
                   "--sigma", "2.5", "--odd", "--text"})
                  .status,
              0);
    ASSERT_EQ(Kiv({"gabor", "odd.pgm", "--size=9", "--freq=0.8", "--angle=1.5707963267948966",
                   "--sigma=2.5", "--odd"})
                  .status,
              0);
    // The fifth argument picks the kernel: 1 here for the even one, 0 further down for the odd
    // one.
    const Floats even = MakeGaborKernel(9, 7, 1, 0.5, 1, 2);
    // The scale is the largest absolute value, so that the sign survives in the picture: -largest
    // becomes 0, zero becomes 128 and +largest becomes 255.
    double largest = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            largest = std::max<double>(largest, std::fabs(*even.Pixel(x, y, 0)));
    Bytes expected(9, 7, 1);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            *expected.Pixel(x, y, 0) =
                static_cast<unsigned char>(Round(127.5 + 127.5 * *even.Pixel(x, y, 0) / largest));
    const Bytes picture = Load("even.pgm");
    ExpectSame(picture, expected, 1);
    EXPECT_EQ(*picture.Pixel(4, 3, 0), 255);  // the centre of an even kernel is its peak

    // The text form holds the kernel's own values without the grey scaling, so it is compared as
    // floats and not as bytes.
    Floats text;
    ASSERT_TRUE(text.LoadFromText("%s", Path("odd.txt").c_str()));
    const Floats odd = MakeGaborKernel(9, 9, 0.8, kPi / 2, 0, 2.5);
    ASSERT_EQ(text.GetXSize(), 9);
    ASSERT_EQ(text.GetYSize(), 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_NEAR(*text.Pixel(x, y, 0), *odd.Pixel(x, y, 0), 1e-6) << x << ", " << y;
    // At 90 degrees the odd kernel's waves run down the columns: its centre row is 0.
    const Bytes oddPicture = Load("odd.pgm");
    for (int x = 0; x < 9; ++x) EXPECT_EQ(*oddPicture.Pixel(x, 4, 0), 128) << x;
}

TEST_F(Freq, FftTakesColourAsGreyAndManyJobsAgree) {
    // The helpers put the file names between the command and its options, so the list holds just
    // those two parts.
    ExpectColourAsGrey({"fft", "--log"}, ".pgm");
    ExpectJobsAgree({"fft", "--log", "--centre"});
}

TEST_F(Freq, BadUsageGivesOneLine) {
    // Status 2 goes with a command line the tool refuses, status 1 with a missing input or an
    // image too large to hold. For the last case 50000 x 50000 is 2500000000 pixels, over the
    // limit even at one byte each. A frequency of 1e20 would fit in a float by itself, so it is
    // the kernel's values that are judged there.
    ExpectUsage({
        {{"fft", "g.pgm", "out.bmp", "--phase", "--log"}, 2, "--log applies to the magnitude"},
        {{"fft", "g.pgm", "out.bmp", "--linear", "--log"}, 2, "one of --log and --linear"},
        {{"fft", "g.pgm", "out.bmp", "--phase", "--linear"},
         2,
         "--linear applies to the magnitude"},
        {{"fft", "missing.pgm", "out.bmp"}, 1, "'missing.pgm'"},
        {{"gabor", "out.bmp", "--size", "9", "--freq", "1", "--angle", "0"}, 2, "needs --sigma"},
        {{"gabor", "out.bmp", "--size", "0x4", "--freq", "1", "--angle", "0", "--sigma", "2"},
         2,
         "--size"},
        {{"gabor", "out.bmp", "--size", "4y4", "--freq", "1", "--angle", "0", "--sigma", "2"},
         2,
         "--size"},
        {{"gabor", "out.bmp", "--size", "4", "--freq", "1", "--angle", "0rad", "--sigma", "2"},
         2,
         "--angle"},
        {{"gabor", "out.bmp", "--size", "4", "--freq", "1", "--angle", "0", "--sigma", "0"},
         2,
         "--sigma"},
        {{"gabor", "--size", "4", "--freq", "1", "--angle", "0", "--sigma", "2"}, 2, "one output"},
        // Parameters whose kernel leaves float's range.
        {{"gabor", "out.bmp", "--size", "5", "--freq", "1", "--angle", "0", "--sigma", "1e-200"},
         2,
         "beyond float's range"},
        {{"gabor", "out.bmp", "--size", "5", "--freq", "1e200", "--angle", "0", "--sigma", "1"},
         2,
         "beyond float's range"},
        {{"gabor", "out.bmp", "--text", "--size", "5", "--freq", "1e20", "--angle", "0", "--sigma",
          "1"},
         2,
         "beyond float's range"},
        {{"gabor", "out.bmp", "--size", "5", "--freq", "1", "--angle", "0", "--sigma", "nan"},
         2,
         "--sigma"},
        {{"gabor", "out.bmp", "--size", "50000", "--freq", "1", "--angle", "0", "--sigma", "2"},
         1,
         "more than the 2147483647 bytes an image may hold"},
    });
}

// A kernel of zeros has a largest value of 0, and the scaling used for other kernels would divide
// 0 by 0. The picture must come out as the grey that stands for zero, Round(127.5) = 128.
TEST_F(Freq, GaborOfFrequencyZeroIsTheGreyOfZero) {
    ASSERT_EQ(
        Kiv({"gabor", "flat.pgm", "--size", "6x4", "--freq", "0", "--angle", "0", "--sigma", "2"})
            .status,
        0);
    const Bytes flat = Load("flat.pgm");
    ASSERT_EQ(flat.GetXSize(), 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(*flat.Pixel(x, y, 0), 128) << x << ", " << y;
}

}  // namespace
}  // namespace kivtest
