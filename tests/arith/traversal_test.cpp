// How the six operations walk their images: the first image's region drives, every image starts
// at its own region origin, all channels are processed, the destination may be a source, and
// depths an operation does not handle leave the destination alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arith_test_util.h"

namespace {

using namespace arith_test;

// One entry stands for an operation with its constant already bound, so the tests can run all of
// them through the same call. The flags decide which depths and which second-source checks apply;
// a wrong one would make a test feed an operation a depth it leaves alone.
struct Operation {
    std::string name;
    bool binary;
    bool floatOnly;  // the FP forms; the others take the five integer depths (and 32f when
                     // they handle it)
    bool takesFloat;
    // The arguments are first source, second source and destination. Operations that are not
    // binary ignore the second.
    std::function<void(const IplImage*, const IplImage*, IplImage*)> run;
};

// The constants lead through different paths of the scalar forms: the value in both roles, and for
// powers the exponents 2 and 0.5, which have shortcuts, beside a cube and a constant base.
std::vector<Operation> Operations() {
    typedef const IplImage* In;
    return {
        {"Divide", true, false, true, [](In a, In b, IplImage* d) { kivDivide(a, b, d); }},
        {"DivideS by 3", false, false, false,
         [](In a, In, IplImage* d) { kivDivideS(a, d, 3, false); }},
        {"DivideS 1000 by", false, false, false,
         [](In a, In, IplImage* d) { kivDivideS(a, d, 1000, true); }},
        {"DivideSFP by 3", false, true, true,
         [](In a, In, IplImage* d) { kivDivideSFP(a, d, 3.0f, false); }},
        {"DivideSFP 7.5 by", false, true, true,
         [](In a, In, IplImage* d) { kivDivideSFP(a, d, 7.5f, true); }},
        {"Pow", true, false, true, [](In a, In b, IplImage* d) { kivPow(a, b, d); }},
        {"PowS square", false, false, false,
         [](In a, In, IplImage* d) { kivPowS(a, d, 2, false); }},
        {"PowS cube", false, false, false, [](In a, In, IplImage* d) { kivPowS(a, d, 3, false); }},
        {"PowS 3 to", false, false, false, [](In a, In, IplImage* d) { kivPowS(a, d, 3, true); }},
        {"PowSFP square", false, true, true,
         [](In a, In, IplImage* d) { kivPowSFP(a, d, 2.0f, false); }},
        {"PowSFP root", false, true, true,
         [](In a, In, IplImage* d) { kivPowSFP(a, d, 0.5f, false); }},
        {"PowSFP 2 to", false, true, true,
         [](In a, In, IplImage* d) { kivPowSFP(a, d, 2.0f, true); }},
    };
}

// Divide and Pow get the integer depths and 32f, the other integer forms just the integer depths,
// and the FP forms just 32f.
std::vector<int> DepthsOf(const Operation& op) {
    std::vector<int> depths;
    if (!op.floatOnly) depths.assign(std::begin(kIntegerDepths), std::end(kIntegerDepths));
    if (op.takesFloat) depths.push_back(KIV_DEPTH_32F);
    return depths;
}

// Every element slot of the block, row padding included, gets a value that depends on its place.
void FillElements(IplImage* image, int seed) {
    // widthStep is in bytes and includes the padding, so this counts the padding slots as well.
    // With them filled, a write past the end of a row shows when whole blocks are compared.
    const int perRow = image->widthStep / kivElementSize(image->depth);
    for (int r = 0; r < image->height; ++r) {
        for (int i = 0; i < perRow; ++i) {
            // The result lies between 0 and 250. Since 251 is prime and divides none of the three
            // factors, neighbours in a row or column differ, and so do the same places of images
            // with different seeds here.
            const int v = (r * 131 + i * 17 + seed * 59) % 251;
            if (image->depth == KIV_DEPTH_32F) {
                // Eighths are exact in float, here from -15.625 to 15.625, so filling adds no
                // rounding.
                Put(image, r, i, (v - 125) / 8.0);
            } else {
                // The values run from -120 to 6124, which is more than 8-bit elements can hold; v
                // = 10, for example, gives -110 + 3000 = 2890.
                Put(image, r, i, v - 120 + (v % 7) * 1000);
            }
        }
    }
}

ImagePtr Clone(const IplImage* image) {
    ImagePtr copy = MakeImage(image->depth, image->width, image->height, image->nChannels);
    // The whole block is copied, padding included. This relies on MakeImage giving a block of the
    // same size for the same depth, width, height and channels.
    std::copy(image->imageData, image->imageData + image->imageSize, copy->imageData);
    if (image->roi != nullptr) {
        // The copy gets a region of its own; sharing the pointer would tie both images to one
        // region.
        const IplROI& r = *image->roi;
        SetRoi(copy.get(), r.xOffset, r.yOffset, r.width, r.height, r.coi);
    }
    return copy;
}

// The flag is needed because a region of zero width or height is a case of its own: it stands for
// an empty walk, while no region stands for the whole image.
struct Region {
    bool set;
    int x, y, width, height, coi;
};

struct Picture {
    int width, height;
    Region roi;
};

// The walk has the size of the first picture's region and must fit into the other two images from
// their own origins. Otherwise the operation refuses it, and the expected image, which is built
// element by element, would not match.
struct Scenario {
    std::string name;
    int channels;
    Picture first, second, destination;
};

std::vector<Scenario> Scenarios() {
    const Region none = {false, 0, 0, 0, 0, 0};
    // In the second scenario the 5 x 4 walk starts at (3, 2) in a 9 x 7 image and stays inside it,
    // although the region there is 1 x 1. In the third the 4 x 2 walk covers rows 2 and 3 of the
    // destination, the last it has, and the channel of interest must make no difference. The empty
    // regions must leave the destination as it was, not fall back to the whole image.
    return {
        {"first source ROI, the others whole",
         1,
         {6, 5, {true, 1, 1, 2, 3, 0}},
         {6, 5, none},
         {6, 5, none}},
        {"destination ROI smaller than the driving view",
         1,
         {5, 4, none},
         {5, 4, none},
         {9, 7, {true, 3, 2, 1, 1, 0}}},
        {"three channels, ROIs at three places, channel of interest set",
         3,
         {8, 5, {true, 2, 1, 4, 2, 2}},
         {7, 6, {true, 0, 3, 5, 3, 0}},
         {9, 4, {true, 1, 2, 1, 1, 1}}},
        {"three channels, images of different widths",
         3,
         {5, 3, none},
         {11, 3, none},
         {7, 4, none}},
        {"region of height zero", 3, {6, 5, {true, 1, 1, 3, 0, 0}}, {6, 5, none}, {6, 5, none}},
        {"region of width zero", 3, {6, 5, {true, 1, 1, 0, 3, 0}}, {6, 5, none}, {6, 5, none}},
    };
}

// The fill covers the whole block and not just the region, so reading from a wrong origin yields
// other values.
ImagePtr Build(const Picture& p, int depth, int channels, int seed) {
    ImagePtr image = MakeImage(depth, p.width, p.height, channels);
    FillElements(image.get(), seed);
    if (p.roi.set) SetRoi(image.get(), p.roi.x, p.roi.y, p.roi.width, p.roi.height, p.roi.coi);
    return image;
}

// Element index of a region's origin within its row, and the row.
void Origin(const Picture& p, int channels, int* row, int* index) {
    *row = p.roi.set ? p.roi.y : 0;
    *index = p.roi.set ? p.roi.x * channels : 0;
}

// The operation on each scenario against the same operation on plain images holding the elements
// gathered from each region: the destination's region receives those results, nothing else in
// its block changes.
TEST(Traversal, RegionsStartAtEachImagesOwnOrigin) {
    for (const Operation& op : Operations()) {
        for (int depth : DepthsOf(op)) {
            for (const Scenario& s : Scenarios()) {
                SCOPED_TRACE(op.name + ", " + DepthName(depth) + ", " + s.name);
                // Different seeds give the three images different contents, so a mixed-up source
                // or a result that was never written shows.
                ImagePtr a = Build(s.first, depth, s.channels, 1);
                ImagePtr b = Build(s.second, depth, s.channels, 2);
                ImagePtr d = Build(s.destination, depth, s.channels, 3);
                // The first image alone decides the size of the walk. Channels are folded into the
                // element count, so the gathered images need just one channel: a region 4 pixels
                // wide with 3 channels becomes 12 elements.
                const int rows = s.first.roi.set ? s.first.roi.height : s.first.height;
                const int elements =
                    (s.first.roi.set ? s.first.roi.width : s.first.width) * s.channels;
                int ra, ia, rb, ib, rd, id;
                Origin(s.first, s.channels, &ra, &ia);
                Origin(s.second, s.channels, &rb, &ib);
                Origin(s.destination, s.channels, &rd, &id);

                // Starting from a copy of the destination makes each byte outside the walk part of
                // the expectation.
                ImagePtr expected = Clone(d.get());
                // For an empty region the expectation stays the untouched copy, and no image of
                // zero size has to be made.
                if (rows > 0 && elements > 0) {
                    ImagePtr fa = MakeImage(depth, elements, rows);
                    ImagePtr fb = MakeImage(depth, elements, rows);
                    ImagePtr fd = MakeImage(depth, elements, rows);
                    for (int r = 0; r < rows; ++r) {
                        for (int i = 0; i < elements; ++i) {
                            // Each source is read from its own origin, so in the plain images the
                            // operands that belong together share one index.
                            Put(fa.get(), r, i, Get(a.get(), ra + r, ia + i));
                            Put(fb.get(), r, i, Get(b.get(), rb + r, ib + i));
                        }
                    }
                    // The operation itself computes the expected values, so this test checks where
                    // elements are read and written, not the arithmetic.
                    op.run(fa.get(), fb.get(), fd.get());
                    for (int r = 0; r < rows; ++r) {
                        for (int i = 0; i < elements; ++i) {
                            Put(expected.get(), rd + r, id + i, Get(fd.get(), r, i));
                        }
                    }
                }
                op.run(a.get(), b.get(), d.get());
                EXPECT_EQ(Bytes(d.get()), Bytes(expected.get()));
            }
        }
    }
}

// Only bytes 6 to 17 of rows 1 and 2 hold non-zero elements; a quotient 100 / element keeps
// exactly those (zero divisors give 0).
TEST(Traversal, ThreeChannelOffsetCountsWholePixels) {
    ImagePtr s = MakeImage(KIV_DEPTH_8U, 8, 4, 3);
    for (int r = 1; r <= 2; ++r) {
        for (int i = 6; i <= 17; ++i) Put(s.get(), r, i, 10);
    }
    // Pixel 2 with 3 channels starts at element 6, and 4 pixels are 12 elements, up to 17. An
    // offset counted in elements would start at 2 and meet zeros, which give 0 in place of 100 /
    // 10 = 10.
    SetRoi(s.get(), 2, 1, 4, 2);
    ImagePtr d = MakeImage(KIV_DEPTH_8U, 4, 2, 3);
    kivDivideS(s.get(), d.get(), 100, true);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 12; ++i) EXPECT_EQ(Get(d.get(), r, i), 10) << r << ", " << i;
    }
}

// The destination may be either source; the result is the one a separate destination receives.
TEST(Traversal, DestinationMayBeASource) {
    for (const Operation& op : Operations()) {
        for (int depth : DepthsOf(op)) {
            SCOPED_TRACE(op.name + ", " + DepthName(depth));
            // The two regions have the same size but different origins, so the image that is
            // overwritten and the other source are walked at different offsets.
            const Picture first = {37, 5, {true, 3, 1, 31, 3, 0}};
            const Picture second = {37, 5, {true, 1, 2, 31, 3, 0}};
            ImagePtr a = Build(first, depth, 2, 4);
            ImagePtr b = Build(second, depth, 2, 5);
            // This destination starts as a copy of the first source, so it has the same region and
            // the same bytes outside it as the image that is overwritten below. A blank image
            // would differ there.
            ImagePtr separate = Clone(a.get());
            op.run(a.get(), b.get(), separate.get());

            ImagePtr onFirst = Clone(a.get());
            // Source and destination share block and region, so each result lands on the element
            // it was computed from. An operation that wrote ahead of its reads would take results
            // for input.
            op.run(onFirst.get(), b.get(), onFirst.get());
            EXPECT_EQ(Bytes(onFirst.get()), Bytes(separate.get()));

            // Operations with one source ignore b, so the second half would say nothing about
            // them.
            if (op.binary) {
                // The second source's region is where the results go now.
                ImagePtr expected = Clone(b.get());
                op.run(a.get(), b.get(), expected.get());
                ImagePtr onSecond = Clone(b.get());
                op.run(a.get(), onSecond.get(), onSecond.get());
                EXPECT_EQ(Bytes(onSecond.get()), Bytes(expected.get()));
            }
        }
    }
}

// Header depth codes outside what an operation handles.
TEST(Traversal, UnhandledDepthsLeaveTheDestinationUntouched) {
    // Source and destination depths are kept apart because, for the FP forms, a wrong depth at
    // either end is enough to stop the operation.
    struct Case {
        std::string name;
        int sourceDepth, destinationDepth;
        std::function<void(const IplImage*, IplImage*)> run;
    };
    typedef const IplImage* In;
    const int kOdd[] = {1, 64, eIpl32fPacked, eIpl32sPacked, 0};
    std::vector<Case> cases;
    for (int odd : kOdd) {
        const std::string tag = " on depth " + std::to_string(odd);
        cases.push_back(
            {"Divide" + tag, odd, KIV_DEPTH_8U, [](In s, IplImage* d) { kivDivide(s, s, d); }});
        cases.push_back({"DivideS" + tag, odd, KIV_DEPTH_8U,
                         [](In s, IplImage* d) { kivDivideS(s, d, 3, false); }});
        cases.push_back(
            {"Pow" + tag, odd, KIV_DEPTH_8U, [](In s, IplImage* d) { kivPow(s, s, d); }});
        cases.push_back(
            {"PowS" + tag, odd, KIV_DEPTH_8U, [](In s, IplImage* d) { kivPowS(s, d, 3, true); }});
        cases.push_back({"DivideSFP" + tag, odd, KIV_DEPTH_32F,
                         [](In s, IplImage* d) { kivDivideSFP(s, d, 3.0f, false); }});
        cases.push_back({"PowSFP" + tag, odd, KIV_DEPTH_32F,
                         [](In s, IplImage* d) { kivPowSFP(s, d, 2.0f, false); }});
    }
    // The integer scalar forms do not handle 32f. Several values in both roles are tried so that a
    // shortcut for one constant, such as the square for 2, cannot get round the depth check
    // unnoticed.
    for (bool valueFirst : {false, true}) {
        for (int value : {2, 3, 0, -1}) {
            const std::string tag = " " + std::to_string(value) + (valueFirst ? " first" : "");
            // The lambda has to capture by value: it runs after the loop variables are gone.
            cases.push_back({"DivideS on 32f" + tag, KIV_DEPTH_32F, KIV_DEPTH_32F,
                             [=](In s, IplImage* d) { kivDivideS(s, d, value, valueFirst); }});
            cases.push_back({"PowS on 32f" + tag, KIV_DEPTH_32F, KIV_DEPTH_32F,
                             [=](In s, IplImage* d) { kivPowS(s, d, value, valueFirst); }});
        }
    }
    // The FP forms need 32f at both ends, so each integer depth is tried once as source and once
    // as destination, and for powers both with the square and with the value as base.
    for (int other : kIntegerDepths) {
        const std::string tag = " with " + DepthName(other);
        for (bool sourceOdd : {true, false}) {
            const int sd = sourceOdd ? other : KIV_DEPTH_32F;
            const int dd = sourceOdd ? KIV_DEPTH_32F : other;
            const std::string where = sourceOdd ? " source" : " destination";
            cases.push_back({"DivideSFP" + tag + where, sd, dd,
                             [](In s, IplImage* d) { kivDivideSFP(s, d, 3.0f, false); }});
            cases.push_back({"PowSFP square" + tag + where, sd, dd,
                             [](In s, IplImage* d) { kivPowSFP(s, d, 2.0f, false); }});
            cases.push_back({"PowSFP" + tag + where, sd, dd,
                             [](In s, IplImage* d) { kivPowSFP(s, d, 0.5f, true); }});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Headers of a known depth relabelled, so the blocks hold real pixels.
        const int realDepth = kivIsKnownDepth(c.sourceDepth) ? c.sourceDepth : KIV_DEPTH_32S;
        ImagePtr s = MakeImage(realDepth, 9, 3);
        FillElements(s.get(), 6);
        // The relabelling comes after the filling, which needs the real depth to work out the
        // element size.
        s->depth = c.sourceDepth;
        ImagePtr d = MakeImage(c.destinationDepth, 9, 3);
        FillElements(d.get(), 7);
        const std::vector<char> before = Bytes(d.get());
        c.run(s.get(), d.get());
        EXPECT_EQ(Bytes(d.get()), before);
    }
}

}  // namespace

namespace {

// A walk that would leave one of the blocks, or mixes element sizes, is refused as a whole:
// the destination keeps every byte. (A destination region smaller than the driving view is
// fine as long as the image itself holds the walk.)
TEST(Traversal, WalksThatLeaveABlockAreRefused) {
    // The walk has the size of the first region, or of the first image where there is none. Empty
    // braces leave a region all zero, and its zero width then counts as no region.
    struct Layout {
        const char* name;
        int firstW, firstH, secondW, secondH, destW, destH;
        int firstRoi[4], secondRoi[4], destRoi[4];  // x, y, width, height; width 0: no ROI
        int secondDepth, destDepth;                 // 0: the first source's depth
    };
    // The destination region at x = 3 would need 3 + 8 = 11 columns of 8. The second region at y =
    // 2 would need 2 + 3 = 5 rows of 4, although its own single row fits. The first region at x =
    // 6 reaches 6 + 4 = 10 columns of 8. The wider elements are 32s beside 16s, four bytes against
    // two.
    const Layout layouts[] = {
        {"destination too narrow", 8, 4, 8, 4, 7, 4, {}, {}, {}, 0, 0},
        {"destination too short", 8, 4, 8, 4, 8, 3, {}, {}, {}, 0, 0},
        {"second source too small", 8, 4, 6, 2, 8, 4, {}, {}, {}, 0, 0},
        {"destination region start too far right", 8, 4, 8, 4, 8, 4, {}, {}, {3, 0, 2, 2}, 0, 0},
        {"second region start too low", 8, 4, 8, 4, 8, 4, {0, 0, 4, 3}, {0, 2, 4, 1}, {}, 0, 0},
        {"first region outside its image", 8, 4, 8, 4, 8, 4, {6, 0, 4, 2}, {}, {}, 0, 0},
        {"negative region start", 8, 4, 8, 4, 8, 4, {-1, 0, 2, 2}, {}, {}, 0, 0},
        {"destination of a wider element", 8, 4, 8, 4, 8, 4, {}, {}, {}, 0, KIV_DEPTH_32S},
        {"second source of a wider element", 8, 4, 8, 4, 8, 4, {}, {}, {}, KIV_DEPTH_32S, 0},
    };
    for (const Operation& op : Operations()) {
        for (const Layout& l : layouts) {
            // The choice goes by the name, so a layout that fails because of the second source
            // must have the word second in it. Otherwise the operations with one source would run
            // it, write their results and fail the test.
            if (!op.binary && std::string(l.name).find("second") != std::string::npos) continue;
            const int depth = op.floatOnly ? KIV_DEPTH_32F : KIV_DEPTH_16S;
            // 32s elements are as wide as 32f ones, so these layouts would not mix element sizes
            // here.
            if (op.floatOnly && (l.destDepth != 0 || l.secondDepth != 0)) continue;
            SCOPED_TRACE(op.name + ": " + l.name);
            ImagePtr a = MakeImage(depth, l.firstW, l.firstH, 2);
            ImagePtr b = MakeImage(l.secondDepth != 0 ? l.secondDepth : depth, l.secondW,
                                   l.secondH, 2);
            ImagePtr d = MakeImage(l.destDepth != 0 ? l.destDepth : depth, l.destW, l.destH, 2);
            FillPattern(a.get(), 1);
            FillPattern(b.get(), 2);
            FillPattern(d.get(), 3);
            if (l.firstRoi[2] != 0)
                SetRoi(a.get(), l.firstRoi[0], l.firstRoi[1], l.firstRoi[2], l.firstRoi[3]);
            if (l.secondRoi[2] != 0)
                SetRoi(b.get(), l.secondRoi[0], l.secondRoi[1], l.secondRoi[2], l.secondRoi[3]);
            if (l.destRoi[2] != 0)
                SetRoi(d.get(), l.destRoi[0], l.destRoi[1], l.destRoi[2], l.destRoi[3]);
            const std::vector<char> before = Bytes(d.get());
            op.run(a.get(), b.get(), d.get());
            EXPECT_EQ(Bytes(d.get()), before);
        }
    }
}

TEST(Traversal, ADestinationRegionSmallerThanTheWalkIsWrittenPastItsEnd) {
    ImagePtr a = MakeImage(KIV_DEPTH_16S, 6, 4, 1);
    ImagePtr d = MakeImage(KIV_DEPTH_16S, 6, 4, 1);
    FillPattern(a.get(), 1);
    SetRoi(d.get(), 2, 1, 1, 1);  // one pixel, but the image holds the 4 x 3 walk
    SetRoi(a.get(), 0, 0, 4, 3);
    // Dividing by 1 copies each element, so the destination can be compared with the source
    // directly. The walk ends exactly at the image's last column and row, as 2 + 4 = 6 and 1 + 3 =
    // 4; one pixel more would be refused.
    kivDivideS(a.get(), d.get(), 1, false);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Get(d.get(), r + 1, i + 2), Get(a.get(), r, i));
}

}  // namespace
