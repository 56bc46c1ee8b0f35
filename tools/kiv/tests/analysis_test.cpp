// label, gray and color against the library called directly.
#include <kiv/analysis.h>
#include <kiv/image.h>

#include <cmath>
#include <map>

#include "tool_harness.h"

namespace kivtest {
namespace {

// Runs label, gray and color through the tool and compares the files they write with what the
// library computes from the same pictures. The label test draws its own picture, because its
// region counts depend on exact pixel positions and strengths; the others use g.pgm and c.ppm,
// which the fixture has to provide. Pixels are compared after loading, and whole files where the
// tool should pass a picture through unchanged. The last test covers the exit status and message
// of bad calls.
typedef CKivImgTempl<int, -2147483616> Labels;

// The tool's picture against the library's, within tolerance.
void ExpectSame(const Bytes& tool, const Bytes& library, int tolerance) {
    std::string where;
    EXPECT_EQ(Differences(tool, library, tolerance, &where), 0) << where;
}

class Analysis : public PictureTest {};

TEST_F(Analysis, LabelsFollowTheLibrarysRegions) {
    // Two pixels joined at a corner, a pair of pixels side by side, and a faint pixel.
    Save(Draw(9, 7, 1,
              [](int x, int y, int) {
                  // The strengths 200, 255 and 90 are spaced so that thresholds can remove shapes
                  // one at a time: 100 drops the faint pixel and leaves two regions, 210 drops the
                  // corner pair as well and leaves one. With --4 the corner pair falls apart,
                  // which turns three regions into four.
                  if ((x == 1 && y == 1) || (x == 2 && y == 2)) return 200;
                  if (y == 5 && (x == 6 || x == 7)) return 255;
                  if (x == 4 && y == 4) return 90;
                  return 0;
              }),
         "blobs.pgm");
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
        // Only the --threshold cases have two option strings, so the size tells whether there is a
        // number to read. The other cases use 0, which with the strict comparison below makes
        // every nonzero pixel foreground.
        const int threshold = c.options.size() == 2 ? std::stoi(c.options[1]) : 0;
        Bytes foreground(9, 7, 1);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                *foreground.Pixel(x, y, 0) = *source.Pixel(x, y, 0) > threshold ? 1 : 0;
        Labels labels;
        // Without --4 the library is asked for the 8-neighbour labelling, so the empty option list
        // and --8 must give the same regions.
        const bool cross = !c.options.empty() && c.options[0] == "--4";
        Labelling(foreground, labels, cross);
        // One colour per label, black exactly for the background.
        const Bytes coloured = Load("l.ppm");
        // The two maps together check a one-to-one match. One alone would miss either a region
        // drawn in two colours or two regions sharing a colour.
        std::map<int, int> colourOf, labelOf;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const int label = *labels.Pixel(x, y, 0);
                // Packs the three channels into one number, so that 0 means black and nothing
                // else.
                const int colour = (*coloured.Pixel(x, y, 0) << 16) |
                                   (*coloured.Pixel(x, y, 1) << 8) | *coloured.Pixel(x, y, 2);
                EXPECT_EQ(colour == 0, label == 0) << x << ", " << y;
                // emplace leaves an existing entry alone and returns it, so the first pixel of a
                // label sets its colour and each later pixel is compared with that.
                EXPECT_EQ(colourOf.emplace(label, colour).first->second, colour) << x << ", " << y;
                EXPECT_EQ(labelOf.emplace(colour, label).first->second, label) << x << ", " << y;
            }
        }
    }
}

TEST_F(Analysis, GrayAndColorAreTheLibrarysConversions) {
    ASSERT_EQ(Kiv({"gray", "c.ppm", "grey.pgm"}).status, 0);
    EXPECT_EQ(Size("grey.pgm"), Size("g.pgm"));
    ExpectSame(Load("grey.pgm"), ColorToGray(Load("c.ppm")), 0);
    ASSERT_EQ(Kiv({"color", "g.pgm", "colour.ppm"}).status, 0);
    EXPECT_EQ(Size("colour.ppm"), Size("c.ppm"));
    ExpectSame(Load("colour.ppm"), GrayToColor(Load("g.pgm")), 0);
    // A picture that is already of the kind asked for is saved as it is.
    ASSERT_EQ(Kiv({"gray", "g.pgm", "same.pgm"}).status, 0);
    // Compares the files byte for byte, header included, not only the decoded pixels.
    EXPECT_EQ(Read("same.pgm"), Read("g.pgm"));
    ASSERT_EQ(Kiv({"color", "c.ppm", "same.ppm"}).status, 0);
    EXPECT_EQ(Read("same.ppm"), Read("c.ppm"));
}

TEST_F(Analysis, LabelTakesColourAsGreyAndManyJobsAgree) {
    ExpectColourAsGrey({"label", "--threshold", "128"}, ".ppm");
    ExpectJobsAgree({"label", "--4"});
    ExpectJobsAgree({"gray"});
}

TEST_F(Analysis, BadUsageGivesOneLine) {
    // Mistakes visible in the arguments give status 2, among them a threshold of 300, beyond the
    // 255 an 8-bit pixel can hold. A missing picture shows up only on loading and gives 1.
    ExpectUsage({
        {{"label", "g.pgm", "out.bmp", "--4", "--8"}, 2, "one of --4 and --8"},
        {{"label", "g.pgm", "out.bmp", "--threshold", "300"}, 2, "--threshold"},
        {{"label", "missing.pgm", "out.bmp"}, 1, "'missing.pgm'"},
        {{"gray", "missing.pgm", "out.bmp"}, 1, "'missing.pgm'"},
        {{"color", "g.pgm"}, 2, "needs an input and an output"},
    });
}

TEST_F(Analysis, PicturesOverTheImageLimitAreRefusedFromTheirHeaders) {
    // Run-length encoded bitmaps of a few megabytes whose colour picture, or label image,
    // would pass the size an image may hold. Nothing is loaded: the refusal comes first.
    Write("colour.bmp", BlackRleBitmap(27000, 27000));
    Write("labels.bmp", BlackRleBitmap(23200, 23200));
    Save(Draw(6, 5, 1, [](int x, int y, int) { return x == y ? 255 : 0; }), "small.pgm");
    const Result colour = Kiv({"color", "colour.bmp", "colour.ppm"});
    EXPECT_EQ(colour.status, 1);
    EXPECT_EQ(colour.ErrLines(), 1) << colour.err;
    EXPECT_NE(colour.err.find("'colour.bmp': cannot convert a picture to colour: a 27000 x 27000 "
                              "image of 3 channels needs 2187648000 bytes, more than the "
                              "2147483647 bytes an image may hold"),
              std::string::npos)
        << colour.err;
    EXPECT_FALSE(Exists("colour.ppm"));
    // In a batch the other files go on, and the summary follows.
    const Result label = Kiv({"label", "labels.bmp", "small.pgm", "--out-dir", "out", "--to", "bmp",
                              "--max-memory", "64G"});
    EXPECT_EQ(label.status, 1);
    EXPECT_NE(label.err.find("'labels.bmp': cannot label a 23200 x 23200 picture: its label "
                             "image, a 23200 x 23200 image of 4-byte elements needs"),
              std::string::npos)
        << label.err;
    EXPECT_NE(label.err.find("2 files, 1 written, 1 failed"), std::string::npos) << label.err;
    EXPECT_EQ(label.out, "small.pgm: 1 region\n");
    EXPECT_TRUE(Exists("out/small.bmp"));
}

}  // namespace
}  // namespace kivtest
