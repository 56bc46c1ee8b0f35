// Headers of foreign origin: the operations on headers that OpenCV made for its own matrices give
// what they give on the library's own images, and agree with OpenCV where both define the same
// result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "arith_test_util.h"
#include "opencv_peer.h"

namespace {

using namespace arith_test;

// PeerPicture is an incomplete type in this translation unit, so the default deleter could not
// destroy it; release has to go through PeerRelease, where the type is known.
struct PeerDeleter {
    void operator()(PeerPicture* p) const { PeerRelease(p); }
};
typedef std::unique_ptr<PeerPicture, PeerDeleter> PeerPtr;

// Views the header that crosses as void* as the library's own IplImage. The cast holds only while
// both records have the same layout, which SameRecordLayout checks. The result is borrowed: the
// picture must outlive every use of the pointer.
IplImage* Foreign(PeerPicture* p) { return static_cast<IplImage*>(PeerHeader(p)); }

// Foreign casts without converting, so a field that moved in one of the two records would be read
// from the wrong place. Sizes and offsets of the header and of its ROI record are compared here to
// catch that directly, before it shows up as odd pixel results.
TEST(ForeignHeader, SameRecordLayout) {
    const PeerLayout l = PeerHeaderLayout();
    EXPECT_EQ(l.size, sizeof(IplImage));
    EXPECT_EQ(l.nChannels, offsetof(IplImage, nChannels));
    EXPECT_EQ(l.depth, offsetof(IplImage, depth));
    EXPECT_EQ(l.width, offsetof(IplImage, width));
    EXPECT_EQ(l.height, offsetof(IplImage, height));
    EXPECT_EQ(l.roi, offsetof(IplImage, roi));
    EXPECT_EQ(l.imageData, offsetof(IplImage, imageData));
    EXPECT_EQ(l.widthStep, offsetof(IplImage, widthStep));
    EXPECT_EQ(l.roiSize, sizeof(IplROI));
    EXPECT_EQ(l.roiXOffset, offsetof(IplROI, xOffset));
    EXPECT_EQ(l.roiWidth, offsetof(IplROI, width));
}

// Repeatable test value for element i of row r; the seed separates the operands (1 first source, 2
// second, 3 destination). Floats run from 0.25 to 24.25 in quarters, so they are exact and
// positive; integers run from seed - 40 to seed + 56, which includes zero and negatives. For r 0,
// i 0, seed 1 the remainder is 7, giving 2.0 for 32f and -32 otherwise.
double Pattern(int depth, int r, int i, int seed) {
    const int v = (r * 29 + i * 13 + seed * 7) % 97;
    return depth == KIV_DEPTH_32F ? (v + 1) / 4.0 : v - 40 + seed;
}

// Rectangle in pixels. With set false no ROI is put on the headers and the four numbers are
// ignored.
struct Roi {
    bool set;
    int x, y, width, height;
};

// One operation with its picture format. run is called twice with the same operands, first on the
// foreign headers and then on the library's own images; an operation with one source ignores the
// second argument. The second source never gets a ROI.
struct Case {
    std::string name;
    int depth, channels;
    Roi first, destination;
    std::function<void(const IplImage*, const IplImage*, IplImage*)> run;
};

TEST(ForeignHeader, SameResultsAsOnOwnImages) {
    typedef const IplImage* In;
    const Roi none = {false, 0, 0, 0, 0};
    // Source and destination ROIs may differ in size, as 9 x 4 against 2 x 2 in the second case.
    // Both kinds of header get the same pair, so the check needs equal outcomes and does not say
    // which size applies.
    const Case cases[] = {
        {"Divide 32f", KIV_DEPTH_32F, 1, none, none,
         [](In a, In b, IplImage* d) { kivDivide(a, b, d); }},
        {"Divide 16s with ROIs",
         KIV_DEPTH_16S,
         2,
         {true, 3, 2, 9, 4},
         {true, 1, 1, 2, 2},
         [](In a, In b, IplImage* d) { kivDivide(a, b, d); }},
        {"DivideS 8u three channels with ROI",
         KIV_DEPTH_8U,
         3,
         {true, 2, 1, 4, 2},
         none,
         [](In a, In, IplImage* d) { kivDivideS(a, d, 1000, true); }},
        {"DivideSFP 32f",
         KIV_DEPTH_32F,
         1,
         {true, 1, 1, 17, 3},
         none,
         [](In a, In, IplImage* d) { kivDivideSFP(a, d, 3.0f, false); }},
        {"Pow 8s", KIV_DEPTH_8S, 1, none, none, [](In a, In b, IplImage* d) { kivPow(a, b, d); }},
        {"PowS 32s square with ROI",
         KIV_DEPTH_32S,
         1,
         {true, 0, 3, 20, 2},
         {true, 2, 0, 1, 1},
         [](In a, In, IplImage* d) { kivPowS(a, d, 2, false); }},
        {"PowSFP root", KIV_DEPTH_32F, 3, none, none,
         [](In a, In, IplImage* d) { kivPowSFP(a, d, 0.5f, false); }},
    };
    // The ROIs in the table have to fit this size: the widest ends at column 20 of 23 and the
    // lowest at row 6 of 6.
    const int w = 23, h = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The margins differ between the three pictures, so their first elements sit at different
        // columns of the enclosing matrices: 3, 1 and 2.
        PeerPtr pa(PeerCreate(c.depth, c.channels, w, h, 3, 1));
        PeerPtr pb(PeerCreate(c.depth, c.channels, w, h, 1, 2));
        PeerPtr pd(PeerCreate(c.depth, c.channels, w, h, 2, 1));
        ImagePtr ka = MakeImage(c.depth, w, h, c.channels);
        ImagePtr kb = MakeImage(c.depth, w, h, c.channels);
        ImagePtr kd = MakeImage(c.depth, w, h, c.channels);
        for (int r = 0; r < h; ++r) {
            // i counts channel elements, not pixels: a row of the three-channel cases has 69 of
            // them.
            for (int i = 0; i < w * c.channels; ++i) {
                PeerSet(pa.get(), r, i, Pattern(c.depth, r, i, 1));
                Put(ka.get(), r, i, Pattern(c.depth, r, i, 1));
                PeerSet(pb.get(), r, i, Pattern(c.depth, r, i, 2));
                Put(kb.get(), r, i, Pattern(c.depth, r, i, 2));
                // The destination starts with a pattern of its own instead of zeros, so that an
                // element overwritten on one side only can show up in the comparison below, also
                // outside the ROI.
                PeerSet(pd.get(), r, i, Pattern(c.depth, r, i, 3));
                Put(kd.get(), r, i, Pattern(c.depth, r, i, 3));
            }
        }
        // ROIs are set after filling and before the headers are fetched for the run, because
        // PeerHeader describes a ROI once PeerSetRoi has set it.
        if (c.first.set) {
            PeerSetRoi(pa.get(), c.first.x, c.first.y, c.first.width, c.first.height);
            SetRoi(ka.get(), c.first.x, c.first.y, c.first.width, c.first.height);
        }
        if (c.destination.set) {
            const Roi& d = c.destination;
            PeerSetRoi(pd.get(), d.x, d.y, d.width, d.height);
            SetRoi(kd.get(), d.x, d.y, d.width, d.height);
        }
        // The foreign rows are not packed the way the library packs its own.
        ASSERT_NE(Foreign(pa.get())->widthStep, ka->widthStep);

        c.run(Foreign(pa.get()), Foreign(pb.get()), Foreign(pd.get()));
        c.run(ka.get(), kb.get(), kd.get());
        int mismatches = 0;
        int changed = 0;
        // The whole pictures are compared, not just the destination ROI.
        for (int r = 0; r < h; ++r) {
            for (int i = 0; i < w * c.channels; ++i) {
                const double foreign = PeerGet(pd.get(), r, i);
                const double own = Get(kd.get(), r, i);
                // NaN is unequal to itself, so a pair of NaNs has to be accepted explicitly. Other
                // values are compared by value, which lets 0.0 match -0.0.
                const bool same = (std::isnan(foreign) && std::isnan(own)) || foreign == own;
                if (!same && ++mismatches <= 3) {
                    ADD_FAILURE() << r << ", " << i << ": " << foreign << " vs " << own;
                }
                if (own != Pattern(c.depth, r, i, 3)) ++changed;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(changed, 0);
    }
}

// Where OpenCV's own operations define the same result (float division, squares, square roots
// of non-negative floats), they agree bit for bit.
TEST(ForeignHeader, AgreesWithOpenCvWhereTheResultsCoincide) {
    const int w = 67, h = 5;
    // The same operation twice: peer through OpenCV's functions, own through the library on
    // headers of the same pictures. The square and square root entries ignore the second source.
    struct Case {
        std::string name;
        std::function<void(PeerPicture*, PeerPicture*, PeerPicture*)> peer;
        std::function<void(const IplImage*, const IplImage*, IplImage*)> own;
    } const cases[] = {
        {"divide", [](PeerPicture* a, PeerPicture* b, PeerPicture* d) { PeerDivide(a, b, d); },
         [](const IplImage* a, const IplImage* b, IplImage* d) { kivDivide(a, b, d); }},
        {"square", [](PeerPicture* a, PeerPicture*, PeerPicture* d) { PeerPow(a, 2.0, d); },
         [](const IplImage* a, const IplImage*, IplImage* d) { kivPowSFP(a, d, 2.0f, false); }},
        {"square root", [](PeerPicture* a, PeerPicture*, PeerPicture* d) { PeerPow(a, 0.5, d); },
         [](const IplImage* a, const IplImage*, IplImage* d) { kivPowSFP(a, d, 0.5f, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerPtr a(PeerCreate(KIV_DEPTH_32F, 1, w, h, 0, 0));
        PeerPtr b(PeerCreate(KIV_DEPTH_32F, 1, w, h, 0, 0));
        PeerPtr viaOpenCv(PeerCreate(KIV_DEPTH_32F, 1, w, h, 0, 0));
        PeerPtr viaKiv(PeerCreate(KIV_DEPTH_32F, 1, w, h, 0, 0));
        for (int r = 0; r < h; ++r) {
            for (int i = 0; i < w; ++i) {
                // Non-negative values of many magnitudes, non-zero divisors.
                PeerSet(a.get(), r, i, std::ldexp(1.0 + (r * w + i) / 337.0, (i % 41) - 20));
                // The exponent runs from -4 to 4 and the factor starts at 1, so the smallest
                // divisor is 1.0 * 2^-4 = 0.0625, at r 0, i 0.
                PeerSet(b.get(), r, i, std::ldexp(1.0 + (i * 7 + r) / 101.0, (r * 3 + i) % 9 - 4));
            }
        }
        c.peer(a.get(), b.get(), viaOpenCv.get());
        // Both sides read the very same source pictures and write to separate OpenCV pictures, so
        // a difference can come only from the operations.
        c.own(Foreign(a.get()), Foreign(b.get()), Foreign(viaKiv.get()));
        int mismatches = 0;
        for (int r = 0; r < h; ++r) {
            for (int i = 0; i < w; ++i) {
                // PeerGet widens to double; narrowing a widened float gives the original value
                // back, so the bit comparison in SameFloat remains meaningful.
                const float x = static_cast<float>(PeerGet(viaOpenCv.get(), r, i));
                const float y = static_cast<float>(PeerGet(viaKiv.get(), r, i));
                if (!SameFloat(x, y) && ++mismatches <= 3) {
                    ADD_FAILURE() << r << ", " << i << ": " << x << " vs " << y;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
