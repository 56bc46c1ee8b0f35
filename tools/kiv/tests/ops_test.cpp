// fft, label, gray, color, gabor, polar and warp against the library called directly.
#include <kiv/analysis.h>
#include <kiv/freq.h>
#include <kiv/geometry.h>
#include <kiv/image.h>

#include <cmath>
#include <map>

#include "tool_harness.h"

namespace kivtest {
namespace {

// One int per pixel, filled by Labelling; the label test takes 0 as background.
typedef CKivImgTempl<int, -2147483616> Labels;

const double kPi = 3.14159265358979323846;

// Halves go up, also below zero: 127.5 gives 128 and -2.5 gives -2. Inside this unnamed namespace
// it hides the function of the same name that the harness declares.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

class Ops : public ToolTest {
protected:
    // A grey picture of some structure, and a colour one with unequal channels.
    void SetUp() override {
        // The base has to run first: it sets the scratch path and empties the folder, and Save
        // writes there.
        ToolTest::SetUp();
        Save(Draw(12, 7, 1, [](int x, int y, int) { return (x * x * 3 + y * 29 + x * y) % 256; }),
             "g.pgm");
        // The term c * 70 sets the channels apart, so a conversion that read only one of them
        // would show.
        Save(Draw(12, 7, 3, [](int x, int y, int c) { return (x * 20 + y * 9 + c * 70) % 256; }),
             "c.ppm");
    }
    void ExpectNear(const Bytes& tool, const Bytes& library, int tolerance) {
        std::string where;
        // Sizes that differ give -1, which fails here too, whatever the tolerance.
        EXPECT_EQ(Differences(tool, library, tolerance, &where), 0) << where;
    }
};

TEST_F(Ops, FftOfAConstantIsOnlyItsZeroFrequency) {
    // Both sides are powers of two already, so nothing is padded. Zeros added around the constant
    // would put energy into other frequencies.
    Save(Draw(8, 4, 1, [](int, int, int) { return 100; }), "flat.pgm");
    ASSERT_EQ(Kiv({"fft", "flat.pgm", "s.bmp"}).status, 0);
    ASSERT_EQ(Kiv({"fft", "flat.pgm", "centred.bmp", "--centre"}).status, 0);
    // That is 54 bytes of headers, 256 palette entries of 4 bytes and 4 rows of 8 bytes. A row of
    // 8 is a multiple of 4, so the bitmap needs no row padding.
    EXPECT_EQ(Size("s.bmp"), 54 + 1024 + 8 * 4);  // an 8-bit bitmap with its grey palette
    const Bytes s = Load("s.bmp"), centred = Load("centred.bmp");
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The view is scaled so that the largest magnitude becomes 255, and here the largest
            // is the only one that is not 0.
            EXPECT_EQ(*s.Pixel(x, y, 0), x == 0 && y == 0 ? 255 : 0) << x << ", " << y;
            // Centring moves the zero frequency by half of each side, from (0, 0) to (8 / 2, 4 /
            // 2).
            EXPECT_EQ(*centred.Pixel(x, y, 0), x == 4 && y == 2 ? 255 : 0) << x << ", " << y;
        }
    }
    // A 12 x 7 picture is padded to 16 x 8.
    ASSERT_EQ(Kiv({"fft", "g.pgm", "padded.pgm"}).status, 0);
    EXPECT_EQ(Load("padded.pgm").GetXSize(), 16);
    EXPECT_EQ(Load("padded.pgm").GetYSize(), 8);
}

TEST_F(Ops, FftViewsOfTheLibrarysSpectrum) {
    ASSERT_EQ(Kiv({"fft", "g.pgm", "m.pgm"}).status, 0);
    // --center is used here and --centre in the test above, so both spellings are covered.
    ASSERT_EQ(Kiv({"fft", "g.pgm", "l.pgm", "--log", "--center"}).status, 0);
    ASSERT_EQ(Kiv({"fft", "g.pgm", "p.pgm", "--phase"}).status, 0);
    // The 12 x 7 picture is transformed at 16 x 8, the padded size that the tool picks by itself.
    const Floats spectrum = FFT(Floats(Load("g.pgm")), 16, 8);
    const Floats magnitude = Magnitude(spectrum), phase = Phase(spectrum);
    ASSERT_EQ(magnitude.GetXSize(), 16);
    // The brightest value over the whole spectrum sets the scale of both magnitude views, so it
    // must be known before any pixel is worked out.
    double largest = 0;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 16; ++u) largest = std::max<double>(largest, *magnitude.Pixel(u, v, 0));
    Bytes m(16, 8, 1), l(16, 8, 1), p(16, 8, 1);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 16; ++u) {
            // The plain view is 255 * a / largest. The log view uses log1p, which keeps 0 at 0,
            // and lands half a picture away with wrap-around: u = 0 goes to 8 and u = 8 to 0. The
            // phase view spreads -pi to pi over 0 to 255, so phase 0 gives 127.5, rounded to 128.
            const double a = *magnitude.Pixel(u, v, 0);
            *m.Pixel(u, v, 0) = static_cast<unsigned char>(Round(255 * a / largest));
            *l.Pixel((u + 8) % 16, (v + 4) % 8, 0) =
                static_cast<unsigned char>(Round(255 * std::log1p(a) / std::log1p(largest)));
            *p.Pixel(u, v, 0) =
                static_cast<unsigned char>(Round(255 * (*phase.Pixel(u, v, 0) + kPi) / (2 * kPi)));
        }
    }
    // One grey level of slack allows for a value near a half that rounds the other way in the
    // tool's own arithmetic.
    ExpectNear(Load("m.pgm"), m, 1);
    ExpectNear(Load("l.pgm"), l, 1);
    ExpectNear(Load("p.pgm"), p, 1);
}

TEST_F(Ops, ColourPicturesAreTakenAsTheirGrey) {
    // The reference input is the library's own grey, so the test checks that the tool converts in
    // the same way before it works.
    Save(ColorToGray(Load("c.ppm")), "grey_of_c.pgm");
    // The first string is the command and the rest are its options; the file names go in between
    // when the command line is built.
    const std::vector<std::string> ops[] = {
        {"fft", "--log"},
        {"warp", "--matrix", "1 0.2 0; 0 1 0; 0 0 1"},
        {"label", "--threshold", "128"},
    };
    for (const std::vector<std::string>& op : ops) {
        SCOPED_TRACE(op[0]);
        // label writes a colour picture even from grey input, so it needs the colour format.
        const std::string ext = op[0] == "label" ? ".ppm" : ".pgm";
        std::vector<std::string> a = {op[0], "c.ppm", "from_colour" + ext};
        std::vector<std::string> b = {op[0], "grey_of_c.pgm", "from_grey" + ext};
        a.insert(a.end(), op.begin() + 1, op.end());
        b.insert(b.end(), op.begin() + 1, op.end());
        ASSERT_EQ(Kiv(a).status, 0);
        ASSERT_EQ(Kiv(b).status, 0);
        // Size gives -1 for a missing file and Read gives an empty string, so without this check
        // two missing outputs would compare as equal.
        EXPECT_GT(Size(a[2]), 0);
        EXPECT_EQ(Read(a[2]), Read(b[2]));
    }
}

TEST_F(Ops, LabelsFollowTheLibrarysRegions) {
    // Two pixels joined at a corner, a pair of pixels side by side, and a faint pixel.
    Save(Draw(9, 7, 1,
              [](int x, int y, int) {
                  // These two touch only at a corner: one region when diagonal neighbours count,
                  // two when they do not.
                  if ((x == 1 && y == 1) || (x == 2 && y == 2)) return 200;
                  if (y == 5 && (x == 6 || x == 7)) return 255;
                  // Two steps from (2, 2) and from (6, 5), so this pixel is a region of its own
                  // under either rule.
                  if (x == 4 && y == 4) return 90;
                  return 0;
              }),
         "blobs.pgm");
    // The default joins corners, so it counts 3 as --8 does, and --4 splits the diagonal pair to
    // make 4. Threshold 100 drops the pixel of 90; threshold 210 also drops the two of 200 and
    // leaves the pair of 255, which also tests the singular wording.
    const struct {
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {{}, "blobs.pgm: 3 regions\n"},
        {{"--8"}, "blobs.pgm: 3 regions\n"},
        {{"--4"}, "blobs.pgm: 4 regions\n"},
        {{"--threshold", "100"}, "blobs.pgm: 2 regions\n"},
        {{"--threshold", "210"}, "blobs.pgm: 1 region\n"},
    };
    const Bytes source = Load("blobs.pgm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"label", "blobs.pgm", "l.ppm"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result run = Kiv(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.says);
        EXPECT_EQ(Size("l.ppm"), 11 + 9 * 7 * 3);  // "P6\n9 7\n255\n" and the pixels
        // Only the threshold cases have two options; the others take 0, so any pixel that is not
        // black is foreground.
        const int threshold = c.options.size() == 2 ? std::stoi(c.options[1]) : 0;
        Bytes foreground(9, 7, 1);
        // Labelling gets a mask of 0 and 1, made with a strict comparison: a pixel equal to the
        // threshold is background.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                *foreground.Pixel(x, y, 0) = *source.Pixel(x, y, 0) > threshold ? 1 : 0;
        Labels labels;
        // The flag asks the library for neighbours along rows and columns only, the counterpart of
        // --4.
        const bool cross = !c.options.empty() && c.options[0] == "--4";
        Labelling(foreground, labels, cross);
        // One colour per label, black exactly for the background.
        const Bytes coloured = Load("l.ppm");
        // The colours the tool picks are not fixed here, only that they match the labels one to
        // one. That takes a map in each direction.
        std::map<int, int> colourOf, labelOf;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const int label = *labels.Pixel(x, y, 0);
                // The three channels are packed into one number so that it can be a map key: pure
                // red becomes 255 << 16 = 16711680, and only black becomes 0.
                const int colour = (*coloured.Pixel(x, y, 0) << 16) |
                                   (*coloured.Pixel(x, y, 1) << 8) | *coloured.Pixel(x, y, 2);
                EXPECT_EQ(colour == 0, label == 0) << x << ", " << y;
                // emplace keeps an entry that is already there and returns it. The first pixel of
                // a label records its colour, and a later pixel of that label with another colour
                // fails.
                EXPECT_EQ(colourOf.emplace(label, colour).first->second, colour) << x << ", " << y;
                // The same in reverse: two labels sharing a colour fail here, which the map above
                // would not notice.
                EXPECT_EQ(labelOf.emplace(colour, label).first->second, label) << x << ", " << y;
            }
        }
    }
}

TEST_F(Ops, GrayAndColorAreTheLibrarysConversions) {
    ASSERT_EQ(Kiv({"gray", "c.ppm", "grey.pgm"}).status, 0);
    // Both are 12 x 7 grey pictures in the same format, so an output with three channels would
    // show in the length.
    EXPECT_EQ(Size("grey.pgm"), Size("g.pgm"));
    ExpectNear(Load("grey.pgm"), ColorToGray(Load("c.ppm")), 0);
    ASSERT_EQ(Kiv({"color", "g.pgm", "colour.ppm"}).status, 0);
    EXPECT_EQ(Size("colour.ppm"), Size("c.ppm"));
    ExpectNear(Load("colour.ppm"), GrayToColor(Load("g.pgm")), 0);
    // A picture that is already of the kind asked for is saved as it is.
    ASSERT_EQ(Kiv({"gray", "g.pgm", "same.pgm"}).status, 0);
    // Bytes are compared rather than pixels, so the header has to be the same as well.
    EXPECT_EQ(Read("same.pgm"), Read("g.pgm"));
    ASSERT_EQ(Kiv({"color", "c.ppm", "same.ppm"}).status, 0);
    EXPECT_EQ(Read("same.ppm"), Read("c.ppm"));
}

TEST_F(Ops, GaborKernelsAsPicturesAndText) {
    ASSERT_EQ(
        Kiv({"gabor", "even.pgm", "--size", "9x7", "--freq", "1", "--angle", "0.5", "--sigma", "2"})
            .status,
        0);
    // Covers the other ways of giving values: one number for a square size, a value that starts
    // with a minus, and an angle in degrees.
    ASSERT_EQ(Kiv({"gabor", "odd.txt", "--size", "9", "--freq", "-0.8", "--angle", "90deg",
                   "--sigma", "2.5", "--odd", "--text"})
                  .status,
              0);
    // The same kernel as a picture, with options written as --name=value and the angle in radians.
    ASSERT_EQ(Kiv({"gabor", "odd.pgm", "--size=9", "--freq=0.8", "--angle=1.5707963267948966",
                   "--sigma=2.5", "--odd"})
                  .status,
              0);
    // The fifth argument is 1 for the even kernel and 0 for the odd one made further down.
    const Floats even = MakeGaborKernel(9, 7, 1, 0.5, 1, 2);
    // The largest absolute value sets the scale, so that 0 keeps the same grey whichever sign the
    // peak has.
    double largest = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            largest = std::max<double>(largest, std::fabs(*even.Pixel(x, y, 0)));
    // A kernel value of 0 becomes 127.5, rounded to 128; a value of +largest becomes 255 and one
    // of -largest becomes 0.
    Bytes expected(9, 7, 1);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            *expected.Pixel(x, y, 0) =
                static_cast<unsigned char>(Round(127.5 + 127.5 * *even.Pixel(x, y, 0) / largest));
    const Bytes picture = Load("even.pgm");
    ExpectNear(picture, expected, 1);
    EXPECT_EQ(*picture.Pixel(4, 3, 0), 255);  // the centre of an even kernel is its peak

    Floats text;
    ASSERT_TRUE(text.LoadFromText("%s", Path("odd.txt").c_str()));
    // The text kernel was made with --freq -0.8 and is compared with the library's kernel for 0.8,
    // so the sign is expected to make no difference.
    const Floats odd = MakeGaborKernel(9, 9, 0.8, kPi / 2, 0, 2.5);
    // The size comes from the text that was read, so it is checked before the loops index 9 x 9
    // values.
    ASSERT_EQ(text.GetXSize(), 9);
    ASSERT_EQ(text.GetYSize(), 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_NEAR(*text.Pixel(x, y, 0), *odd.Pixel(x, y, 0), 1e-6) << x << ", " << y;
    // At 90 degrees the odd kernel's waves run down the columns: its centre row is 0.
    const Bytes oddPicture = Load("odd.pgm");
    // Row 4 is the middle of 9, and a kernel value of 0 is drawn as 128. This also confirms that
    // the angle was read as a quarter turn.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(*oddPicture.Pixel(x, 4, 0), 128) << x;
}

TEST_F(Ops, PolarSamplesTheLibrarysTableBilinearly) {
    // Channels 0 and 1 grow linearly with x and y, so bilinear samples read back positions.
    Save(Draw(40, 30, 3, [](int x, int y, int c) { return c == 0   ? 5 * x
                                                          : c == 1 ? 8 * y
                                                                   : 77; }),
         "ramps.ppm");
    // In both cases the circles stay inside the 40 x 30 picture, so no sample is black: the
    // largest radius asked for is 12 around y = 15, which reaches at most row 27.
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
        // The last argument tells the two cases apart: 16,6 for the plain one and --log for the
        // other.
        SCOPED_TRACE(args.back());
        const Result run = Kiv(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes p = Load("p.ppm");
        ASSERT_EQ(p.GetXSize(), 16);
        ASSERT_EQ(p.GetYSize(), 6);
        for (int h = 0; h < 6; ++h) {
            for (int g = 0; g < 16; ++g) {
                const double x = *c.table.xMap.Pixel(g, h, 0), y = *c.table.yMap.Pixel(g, h, 0);
                EXPECT_NEAR(*p.Pixel(g, h, 0), 5 * x, 0.51) << g << ", " << h;
                EXPECT_NEAR(*p.Pixel(g, h, 1), 8 * y, 0.51) << g << ", " << h;
                // A constant channel has to come back unchanged at any position, which holds only
                // if the four weights add up to 1.
                EXPECT_EQ(*p.Pixel(g, h, 2), 77) << g << ", " << h;
            }
        }
    }
    // Beyond the picture's edge the samples are black.
    ASSERT_EQ(Kiv({"polar", "ramps.ppm", "far.ppm", "--centre", "20,15", "--radius", "0,40",
                   "--size", "4,4"})
                  .status,
              0);
    const Bytes far = Load("far.ppm");
    // Channel 2 is 77 all over the source, so a 0 can only mean that the sample fell outside.
    EXPECT_EQ(*far.Pixel(1, 3, 2), 0);   // radius 30 straight down
    EXPECT_EQ(*far.Pixel(1, 1, 2), 77);  // radius 10
}

TEST_F(Ops, WarpIsTheLibrarysTransfer) {
    // Steps of 13 across and 31 down make neighbouring pixels differ, so a sample taken one pixel
    // off is noticed.
    Save(Draw(20, 16, 1, [](int x, int y, int) { return (x * 13 + y * 31) % 256; }), "w.pgm");
    CMatrix<float> m(3, 3);
    const float values[9] = {1, 0.25f, 3, 0, 1, -2, 0.01f, 0, 1};
    // k / 3 is the row and k % 3 the column: k = 5 puts -2 at row 1, column 2.
    for (int k = 0; k < 9; ++k) m.rowPtr[k / 3][k % 3] = values[k];
    const Bytes source = Load("w.pgm");
    const Tmpl2DPoint<float> centre = {10, 8}, small = {5, 4};
    const Tmpl2DPoint<int> half = {10, 8}, whole = {20, 16};
    // The last argument of the longer calls picks the interpolation: 0 is matched with nearest and
    // 2 with cubic. The shorter calls leave it to the library's default, which the tool has to
    // share.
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
        SCOPED_TRACE(args.size() > 5 ? args[5] : "plain");
        const Result run = Kiv(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Tolerance 0: the tool has to give exactly the library's pixels.
        ExpectNear(Load("out.pgm"), c.expected, 0);
    }
    // A shift by (3, -2) with nearest sampling moves the pixels.
    ASSERT_EQ(
        Kiv({"warp", "w.pgm", "shift.pgm", "--matrix", "1,0,3;0,1,-2;0,0,1", "--interp", "nearest"})
            .status,
        0);
    const Bytes shifted = Load("shift.pgm");
    // Output (5, 5) is source (2, 7) moved by (3, -2). With the matrix applied the wrong way round
    // it would come from (8, 3) instead.
    EXPECT_EQ(*shifted.Pixel(5, 5, 0), *source.Pixel(2, 7, 0));
    EXPECT_EQ(*shifted.Pixel(1, 5, 0), 0);  // its source lies left of the picture
}

TEST_F(Ops, BadUsageGivesOneLine) {
    // Where a case names an output it is out.bmp, the name checked after the run. Some cases sit
    // just past what is accepted: 300 is above the largest byte, 0x4 has no width, 4y4 has the
    // wrong separator and 0rad an unknown unit.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"fft", "g.pgm", "out.bmp", "--phase", "--log"}, 2, "--log applies to the magnitude"},
        {{"fft", "missing.pgm", "out.bmp"}, 1, "'missing.pgm'"},
        {{"label", "g.pgm", "out.bmp", "--4", "--8"}, 2, "one of --4 and --8"},
        {{"label", "g.pgm", "out.bmp", "--threshold", "300"}, 2, "--threshold"},
        {{"label", "missing.pgm", "out.bmp"}, 1, "'missing.pgm'"},
        {{"gray", "missing.pgm", "out.bmp"}, 1, "'missing.pgm'"},
        {{"color", "g.pgm"}, 2, "needs an input and an output"},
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
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        // The joined arguments label a failure, since many cases share a status and a message.
        SCOPED_TRACE(line);
        const Result run = Kiv(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.ErrLines(), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // SetUp starts from an emptied folder and makes no out.bmp, so a file found here was
        // written by one of the failing runs.
        EXPECT_FALSE(Exists("out.bmp"));
    }
}

TEST_F(Ops, ManyJobsWriteWhatOneJobWrites) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 10; ++i) {
        inputs.push_back("in" + std::to_string(i) + ".pgm");
        // Each picture has its own width and pattern, so outputs swapped between jobs would not
        // match. The pixels are only 0 or 255, which gives label clear regions.
        Save(Draw(30 + i, 20, 1,
                  [i](int x, int y, int) { return ((x ^ y) * (i + 3)) % 256 > 100 ? 255 : 0; }),
             inputs.back());
    }
    const std::vector<std::string> ops[] = {
        {"fft", "--log", "--centre"},
        {"label", "--4"},
        {"polar", "--centre", "10,10", "--radius", "1,9", "--size", "32,9", "--log"},
        {"warp", "--matrix", "0.9 0.3 0; -0.3 0.9 0; 0.001 0 1", "--interp", "cubic"},
    };
    for (const std::vector<std::string>& op : ops) {
        SCOPED_TRACE(op[0]);
        std::vector<std::string> one = {op[0]}, four = {op[0]};
        one.insert(one.end(), inputs.begin(), inputs.end());
        four.insert(four.end(), inputs.begin(), inputs.end());
        one.insert(one.end(), op.begin() + 1, op.end());
        four.insert(four.end(), op.begin() + 1, op.end());
        // The outputs go to two folders under the same names, and --to bmp turns in0.pgm into
        // one/in0.bmp and four/in0.bmp.
        for (const char* a : {"--to", "bmp", "--out-dir", "one", "-j", "1"}) one.push_back(a);
        for (const char* a : {"--to", "bmp", "--out-dir", "four", "-j", "4"}) four.push_back(a);
        const Result a = Kiv(one), b = Kiv(four);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.out, b.out);  // label's region counts, in the order of the inputs
        for (int i = 0; i < 10; ++i) {
            const std::string name = "in" + std::to_string(i) + ".bmp";
            // Two missing files would both read as empty and compare as equal, so the file is
            // first shown to exist with some content.
            EXPECT_GT(Size("one/" + name), 0) << name;
            EXPECT_EQ(Read("one/" + name), Read("four/" + name)) << name;
        }
    }
}

}  // namespace
}  // namespace kivtest
