// Connected-component labelling: Labelling and the traversal workers on drawn pictures, ROI
// placement, the workers' codes and barriers, and their agreement on random pictures.
#include <gtest/gtest.h>

#include <map>

#include "core/core_internal.h"
#include "labelling_util.h"

namespace {

using namespace labelling_test;

std::vector<int> ByteValues(const Bytes& image) {
    std::vector<int> v;
    for (int y = 0; y < image.GetYSize(); ++y) {
        for (int x = 0; x < image.GetXSize(); ++x) v.push_back(*image.Pixel(x, y, 0));
    }
    return v;
}

struct Size {
    int width, height;
};

struct DrawnCase {
    const char* name;
    std::vector<std::string> rows;
    bool cross;
    int count;
    std::vector<int> labels;  // row by row; empty: not checked pixel by pixel
};

// Labelling and both workers give the expected labels on small pictures.
TEST(Labelling, DrawnPictures) {
    const DrawnCase cases[] = {
        {"empty", {"....", "...."}, false, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"full cross", {"###", "###"}, true, 1, {1, 1, 1, 1, 1, 1}},
        {"full rect", {"###", "###"}, false, 1, {1, 1, 1, 1, 1, 1}},
        {"raster order", {"#.#"}, true, 2, {1, 0, 2}},
        {"checkerboard cross",
         {"#.#.", ".#.#", "#.#."},
         true,
         6,
         {1, 0, 2, 0, 0, 3, 0, 4, 5, 0, 6, 0}},
        {"checkerboard rect",
         {"#.#.", ".#.#", "#.#."},
         false,
         1,
         {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0}},
        {"corner contact cross", {"#.", ".#"}, true, 2, {1, 0, 0, 2}},
        {"corner contact rect", {"#.", ".#"}, false, 1, {1, 0, 0, 1}},
        {"anti-diagonal rect", {".#", "#."}, false, 1, {0, 1, 1, 0}},
        {"anti-diagonal cross", {".#", "#."}, true, 2, {0, 1, 2, 0}},
        {"U shape", {"#.#", "#.#", "###"}, true, 1, {1, 0, 1, 1, 0, 1, 1, 1, 1}},
        {"later seed first in row", {"..#", "#.#", "###"}, true, 1, {0, 0, 1, 1, 0, 1, 1, 1, 1}},
        {"border pixels", {"#..#", "....", "#..#"}, false, 4, {1, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 4}},
        {"nested ring", {"#####", "#...#", "#.#.#", "#...#", "#####"}, false, 2, {}},
        {"staircase rect", {"#...", ".#..", "..#.", "...#"}, false, 1, {}},
        {"staircase cross", {"#...", ".#..", "..#.", "...#"}, true, 4, {}},
        {"merge late", {"#.#.#", "#.#.#", "#####"}, false, 1, {}},
    };
    for (const DrawnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = Draw(c.rows);
        Labels fast;
        EXPECT_EQ(Labelling(source, fast, c.cross), c.count);
        Labels worker;
        EXPECT_EQ(TraversalLabels(source, c.cross, &worker), c.count);
        if (!c.labels.empty()) {
            EXPECT_EQ(Values(fast), c.labels);
            EXPECT_EQ(Values(worker), c.labels);
        }
        EXPECT_EQ(Differences(fast, worker), 0);
    }
}

// Checkerboards of single pixels, some wider than the narrow-image scratch and of odd width
// (a run at every other pixel): each pixel a region of its own with 4-connectivity, one
// region with 8-connectivity.
TEST(Labelling, CheckerboardsOfManySizes) {
    const Size sizes[] = {{2, 2}, {3, 5}, {64, 3}, {257, 3}, {301, 4}, {4001, 2}, {2, 999}};
    for (const Size& s : sizes) {
        Bytes board(s.width, s.height, 1);
        long long on = 0;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                *board.Pixel(x, y, 0) = (x + y) % 2 == 0 ? 1 : 0;
                on += (x + y) % 2 == 0;
            }
        }
        for (const bool cross : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << s.width << "x" << s.height << (cross ? " cross" : " rect"));
            Labels fast, worker;
            EXPECT_EQ(Labelling(board, fast, cross), cross ? on : 1);
            EXPECT_EQ(TraversalLabels(board, cross, &worker), cross ? on : 1);
            EXPECT_EQ(Differences(fast, worker), 0);
        }
    }
}

TEST(Labelling, EmptySourceEmptiesTheLabels) {
    Labels labels(4, 4, 1);
    EXPECT_EQ(Labelling(Bytes(), labels, false), 0);
    EXPECT_TRUE(labels.IsEmpty());
}

// A label image larger than an image may hold (2^29 pixels of four bytes) cannot be made.
TEST(Labelling, LabelImageTooLargeGivesZeroAndEmptyLabels) {
    const Bytes source(23200, 23200, 1);
    ASSERT_FALSE(source.IsEmpty());
    Labels labels(4, 4, 1);
    EXPECT_EQ(Labelling(source, labels, false), 0);
    EXPECT_TRUE(labels.IsEmpty());
}

// The label image is reallocated to the source's size, shared pixels are not written, and a
// label image of the right size is cleared of its old values.
TEST(Labelling, LabelImageIsReallocatedAndOldValuesGo) {
    const Bytes source = Draw({"#..", "..#"});
    Labels labels(3, 2, 1);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) *labels.Pixel(x, y, 0) = 77;
    }
    const Labels shared = labels;
    EXPECT_EQ(Labelling(source, labels, true), 2);
    EXPECT_EQ(Values(labels), (std::vector<int>{1, 0, 0, 0, 0, 2}));
    EXPECT_EQ(Values(shared), std::vector<int>(6, 77));

    Labels other(7, 9, 3);
    EXPECT_EQ(Labelling(source, other, false), 2);
    EXPECT_EQ(other.GetXSize(), 3);
    EXPECT_EQ(other.GetYSize(), 2);
    EXPECT_EQ(other.GetCSize(), 1);
    EXPECT_EQ(Values(other), (std::vector<int>{1, 0, 0, 0, 0, 2}));
}

// Label images holding attached headers of the source's size: rows packed without padding
// are written in place, a header of another depth is replaced.
TEST(Labelling, AttachedLabelHeaders) {
    const Bytes source = Noise(70, 9, 0.5, 17);
    Labels expected;
    const int n = Labelling(source, expected, false);
    Labels packed;
    packed.Attach(kivCreateImage(eIpl32sPacked, 70, 9, 1, true, nullptr, nullptr));
    ASSERT_EQ(packed.GetWidthStep(), 70 * 4);
    EXPECT_EQ(Labelling(source, packed, false), n);
    EXPECT_EQ(Differences(packed, expected), 0);
    Labels bytes;
    bytes.Attach(kivCreateImage(eIpl8u, 70, 9, 1, true, nullptr, nullptr));
    EXPECT_EQ(Labelling(source, bytes, false), n);
    EXPECT_EQ(bytes.GetDepth(), KIV_DEPTH_32S);
    EXPECT_EQ(Differences(bytes, expected), 0);
}

// The source with only the part of a rectangle (x, y, w, h) inside the image kept, moved so
// that region pixel (x + i, y + j) lands at (i, j); everything else background.
Bytes Placed(const Bytes& source, int x0, int y0, int w, int h) {
    const int width = source.GetXSize(), height = source.GetYSize();
    Bytes placed(width, height, 1);
    for (int j = 0; j < h && j < height; ++j) {
        for (int i = 0; i < w && i < width; ++i) {
            const int x = x0 + i, y = y0 + j;
            if (x >= 0 && y >= 0 && x < width && y < height) {
                *placed.Pixel(i, j, 0) = *source.Pixel(x, y, 0);
            }
        }
    }
    return placed;
}

// A ROI's content goes to the label image's top-left corner, pixel for pixel, including the
// parts of regions that reach past the image (only their inside part counts).
TEST(Labelling, RegionOfInterestPlacement) {
    struct Roi {
        int x, y, w, h;
    };
    const Roi rois[] = {{50, 50, 10, 10},  {0, 0, 100, 100}, {90, 95, 30, 20}, {-5, -3, 20, 20},
                        {-10, 40, 130, 7}, {99, 99, 1, 1},   {120, 5, 10, 10}, {5, 5, 0, 3},
                        {5, 5, -4, 3},     {3, -200, 5, 5}};
    const Bytes noise = Noise(100, 100, 0.45, 7);
    for (const Roi& r : rois) {
        for (const bool cross : {true, false}) {
            SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h
                                            << (cross ? " cross" : " rect"));
            Bytes source = noise;
            source.SetROI(r.x, r.y, r.w, r.h, 0);
            Labels fromRoi, expected;
            const int n = Labelling(source, fromRoi, cross);
            EXPECT_EQ(fromRoi.GetXSize(), 100);
            EXPECT_EQ(fromRoi.GetYSize(), 100);
            EXPECT_EQ(n, TraversalLabels(Placed(noise, r.x, r.y, r.w, r.h), cross, &expected));
            EXPECT_EQ(Differences(fromRoi, expected), 0);
        }
    }
}

// Regions of one-row and one-column sources that lie partly or wholly outside the image.
TEST(Labelling, RegionsOfThinSourcesOutsideTheImage) {
    struct Case {
        int w, h, x, y, rw, rh, count;
    };
    const Case cases[] = {{7, 1, 0, 1, 7, 1, 0},  {7, 1, 0, -1, 7, 2, 0}, {7, 1, 0, -1, 7, 3, 0},
                          {7, 1, 5, 0, 9, 1, 1},  {7, 1, -2, 0, 4, 1, 1}, {1, 7, 1, 0, 1, 7, 0},
                          {1, 7, 0, -3, 1, 5, 1}, {1, 7, 0, 5, 1, 9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " roi " << c.x << "," << c.y << " "
                                        << c.rw << "x" << c.rh);
        Bytes source(c.w, c.h, 1);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) *source.Pixel(x, y, 0) = (x + y) % 3 != 2 ? 1 : 0;
        }
        const Bytes placed = Placed(source, c.x, c.y, c.rw, c.rh);
        source.SetROI(c.x, c.y, c.rw, c.rh, 0);
        for (const bool cross : {true, false}) {
            Labels labels, expected;
            EXPECT_EQ(Labelling(source, labels, cross), c.count);
            EXPECT_EQ(TraversalLabels(placed, cross, &expected), c.count);
            EXPECT_EQ(Differences(labels, expected), 0);
        }
    }
}

TEST(Labelling, RoiOfTenInTheMiddleLabelsTheTopLeftCorner) {
    Bytes source(100, 100, 1);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) *source.Pixel(x, y, 0) = 1;
    }
    source.SetROI(50, 50, 10, 10, 0);
    Labels labels;
    EXPECT_EQ(Labelling(source, labels, false), 1);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(*labels.Pixel(x, y, 0), x < 10 && y < 10 ? 1 : 0) << x << "," << y;
        }
    }
}

// A source of three channels is read as bytes from the region's first pixel on.
TEST(Labelling, SourceOfThreeChannelsIsReadAsBytes) {
    Bytes source(4, 2, 3);
    // Row 0 bytes: 1 0 0 | 0 0 0 | 0 0 0 | 0 0 1; row 1: 0 0 0 | 0 0 0 | 0 0 0 | 0 0 0.
    *source.Pixel(0, 0, 0) = 1;
    *source.Pixel(3, 0, 2) = 1;
    *source.Pixel(1, 1, 0) = 1;
    source.SetROI(1, 0, 4, 2, 0);  // bytes 3 .. 6 of each row
    Labels labels;
    EXPECT_EQ(Labelling(source, labels, true), 1);
    EXPECT_EQ(Values(labels), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(LabellingWorkers, ThreeInARowGetCodesOfTheirSteps) {
    Bytes framed(5, 3, 1);
    for (int x = 1; x <= 3; ++x) *framed.Pixel(x, 1, 0) = 1;
    Labels labels(3, 1, 1);
    Bytes work(3, 1, 1);
    EXPECT_EQ(LabellingCross(framed, labels, work), 1);
    EXPECT_EQ(Values(labels), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ByteValues(work), (std::vector<int>{5, 2, 2}));
}

// The fixed neighbour orders decide the codes.
TEST(LabellingWorkers, CodesFollowTheNeighbourOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool cross;
        std::vector<int> work;
    };
    const Case cases[] = {
        {"block cross", {"##", "##"}, true, {5, 2, 254, 1}},
        {"block rect", {"##", "##"}, false, {5, 255, 1, 2}},
        {"diagonals rect", {"#.#", ".#.", "#.#"}, false, {5, 0, 252, 0, 253, 0, 4, 0, 253}},
        {"U cross", {"#.#", "#.#", "###"}, true, {5, 0, 255, 1, 0, 255, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Labels labels;
        Bytes work;
        TraversalLabels(Draw(c.rows), c.cross, &labels, &work);
        EXPECT_EQ(ByteValues(work), c.work);
    }
}

// On random pictures the work image is a spanning tree of every region: each pixel's negated
// code leads to a pixel of the same region, and the only seeds are the regions' first pixels.
TEST(LabellingWorkers, WorkImageLeadsBackToTheSeed) {
    const int dr[] = {-1, 1, 0, -1, 0, 1, 0, -1, 1, 0}, dc[] = {1, 1, -1, 0, 0, 0, 1, -1, -1, 0};
    // Index code + 4 -> step (row, column) of codes -4 .. 5.
    for (const bool cross : {true, false}) {
        for (const double density : {0.3, 0.55, 0.7}) {
            SCOPED_TRACE(testing::Message() << density << (cross ? " cross" : " rect"));
            const Bytes source = Noise(61, 47, density, 11);
            Labels labels;
            Bytes work;
            const int n = TraversalLabels(source, cross, &labels, &work);
            std::vector<bool> seen(n + 1, false);
            for (int y = 0; y < 47; ++y) {
                for (int x = 0; x < 61; ++x) {
                    const int label = *labels.Pixel(x, y, 0);
                    const int code = static_cast<signed char>(*work.Pixel(x, y, 0));
                    if (label == 0) {
                        ASSERT_EQ(code, 0);
                        continue;
                    }
                    if (code == 5) {
                        ASSERT_FALSE(seen[label]);  // the first pixel met in raster order
                        seen[label] = true;
                        continue;
                    }
                    ASSERT_TRUE(code >= -4 && code <= 4 && code != 0) << code;
                    if (cross) ASSERT_LE(std::abs(code), 2);
                    ASSERT_TRUE(seen[label]) << "entered before its seed was met";
                    const int py = y - dr[code + 4], px = x - dc[code + 4];
                    ASSERT_TRUE(px >= 0 && py >= 0 && px < 61 && py < 47);
                    ASSERT_EQ(*labels.Pixel(px, py, 0), label);
                }
            }
        }
    }
}

// Non-zero labels stay, are never entered, and split regions; numbering starts at 1 again.
TEST(LabellingWorkers, LabelledPixelsAreBarriers) {
    const Bytes source = Draw({"#####", "#####"});
    const Bytes framed = Framed(source);
    Labels labels(5, 2, 1);
    *labels.Pixel(2, 0, 0) = -7;
    *labels.Pixel(2, 1, 0) = 40;
    Bytes work(5, 2, 1);
    EXPECT_EQ(LabellingRect(framed, labels, work), 2);
    EXPECT_EQ(Values(labels), (std::vector<int>{1, 1, -7, 2, 2, 1, 1, 40, 2, 2}));
    EXPECT_EQ(*work.Pixel(2, 0, 0), 0);
    EXPECT_EQ(*work.Pixel(2, 1, 0), 0);
    // A second call finds everything labelled.
    EXPECT_EQ(LabellingRect(framed, labels, work), 0);
}

TEST(LabellingWorkers, LargerFramedSourceIsValid) {
    Bytes framed(9, 6, 1);
    *framed.Pixel(1, 1, 0) = 1;
    *framed.Pixel(7, 5, 0) = 1;  // outside the frame of a 3 x 2 label image
    Labels labels(3, 2, 1);
    Bytes work(3, 2, 1);
    EXPECT_EQ(LabellingCross(framed, labels, work), 1);
    EXPECT_EQ(Values(labels), (std::vector<int>{1, 0, 0, 0, 0, 0}));
}

// Images that do not fit each other: 0 and nothing written.
TEST(LabellingWorkers, ImagesThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        int framedWidth, framedHeight, workWidth, workHeight;
        int frameX, frameY;  // a frame pixel set to 1, or -1
        int workX, workY;    // a work byte set to 9 at a foreground pixel, or -1
    };
    const Case cases[] = {
        {"framed one too narrow", 5, 5, 4, 3, -1, -1, -1, -1},
        {"framed one too low", 6, 4, 4, 3, -1, -1, -1, -1},
        {"work narrower", 6, 5, 3, 3, -1, -1, -1, -1},
        {"work higher", 6, 5, 4, 4, -1, -1, -1, -1},
        {"top frame", 6, 5, 4, 3, 2, 0, -1, -1},
        {"left frame", 6, 5, 4, 3, 0, 2, -1, -1},
        {"right frame", 6, 5, 4, 3, 5, 1, -1, -1},
        {"bottom frame", 6, 5, 4, 3, 3, 4, -1, -1},
        {"stale work byte", 6, 5, 4, 3, -1, -1, 2, 1},
    };
    for (const Case& c : cases) {
        for (const bool cross : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (cross ? " cross" : " rect"));
            Bytes framed(c.framedWidth, c.framedHeight, 1);
            for (int y = 1; y <= 3 && y < c.framedHeight - 1; ++y) {
                for (int x = 1; x <= 4 && x < c.framedWidth - 1; ++x) *framed.Pixel(x, y, 0) = 1;
            }
            if (c.frameX >= 0) *framed.Pixel(c.frameX, c.frameY, 0) = 1;
            Labels labels(4, 3, 1);
            Bytes work(c.workWidth, c.workHeight, 1);
            if (c.workX >= 0) *work.Pixel(c.workX, c.workY, 0) = 9;
            const Labels labelsBefore = labels;
            const Bytes workBefore = work;
            const int n =
                cross ? LabellingCross(framed, labels, work) : LabellingRect(framed, labels, work);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(Values(labels), std::vector<int>(12, 0));
            EXPECT_EQ(ByteValues(work), ByteValues(workBefore));
        }
    }
}

// A stale work byte on a pixel that is already labelled is no obstacle.
TEST(LabellingWorkers, WorkBytesUnderLabelsAreAllowed) {
    const Bytes framed = Framed(Draw({"###"}));
    Labels labels(3, 1, 1);
    *labels.Pixel(1, 0, 0) = 3;
    Bytes work(3, 1, 1);
    *work.Pixel(1, 0, 0) = 9;
    EXPECT_EQ(LabellingCross(framed, labels, work), 2);
    EXPECT_EQ(Values(labels), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(ByteValues(work), (std::vector<int>{5, 9, 5}));
}

// Labelling and the workers agree on random pictures.
TEST(Labelling, AgreesWithTheWorkersOnRandomPictures) {
    ForEachNoise([](const Bytes& source, bool cross) {
        Labels fast, worker;
        const int n = Labelling(source, fast, cross);
        EXPECT_EQ(TraversalLabels(source, cross, &worker), n);
        EXPECT_EQ(Differences(fast, worker), 0);
    });
}

// A one-pixel-wide spiral over a large image is one region, for Labelling and the workers.
TEST(Labelling, SpiralIsOneRegion) {
    long long length = 0;
    const Bytes spiral = Spiral(1500, 1201, &length);
    ASSERT_GT(length, 1500LL * 1201 / 2 - 2000);
    for (const bool cross : {true, false}) {
        SCOPED_TRACE(cross ? "cross" : "rect");
        Labels fast, worker;
        EXPECT_EQ(Labelling(spiral, fast, cross), 1);
        EXPECT_EQ(TraversalLabels(spiral, cross, &worker), 1);
        EXPECT_EQ(Differences(fast, worker), 0);
        long long labelled = 0;
        for (int y = 0; y < 1201; ++y) {
            for (int x = 0; x < 1500; ++x) labelled += *fast.Pixel(x, y, 0) == 1;
        }
        EXPECT_EQ(labelled, length);
    }
}

// Row padding of the label image is zero after Labelling, as after a cleared allocation.
TEST(Labelling, LabelRowPaddingIsZero) {
    const Bytes source = Noise(13, 9, 0.8, 3);
    Labels labels(13, 9, 1);
    labels.Assign(-1);
    Labelling(source, labels, false);
    const int step = labels.GetWidthStep();
    ASSERT_GT(step, 13 * 4);
    const char* data = labels.GetBufferConst();
    for (int y = 0; y < 9; ++y) {
        for (int b = 13 * 4; b < step; ++b) ASSERT_EQ(data[y * step + b], 0) << y << " " << b;
    }
}

}  // namespace
