// The vector kernels of the single-precision operations: the same results, element by element,
// as the scalar rules, on images large enough to be written with streaming stores, for rows
// that start on any float boundary, in place, and on overlapping regions of one image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "arith_test_util.h"
#include "core/stream_store.h"

namespace {

using namespace arith_test;

// 2053 x 2100 floats, rows of an odd length: one source and a destination of them are more
// than the bytes above which a walk streams its stores.
constexpr int kWidth = 2053;
// The height is what takes the region past the streaming threshold, because each row holds only
// about 8 KB.
constexpr int kHeight = 2100;
// The check is on the region the first test walks, not on the whole picture: 2050 x 2098 elements
// at 4 bytes of one source plus 4 of the destination is 34,407,200 bytes. Shrinking the picture,
// or taking larger margins off it, stops the build instead of quietly moving the test to ordinary
// stores.
static_assert(8LL * (kWidth - 3) * (kHeight - 2) >= kKivStreamBytes, "large enough to stream");

// Pairs a library call with the formula that each of its elements must follow. Both take two
// sources so that the tests can drive all operations through one loop; the one-source entries
// ignore the second.
struct FloatOperation {
    std::string name;
    std::function<void(const IplImage*, const IplImage*, IplImage*)> run;
    std::function<float(float, float)> rule;
};

std::vector<FloatOperation> FloatOperations() {
    typedef const IplImage* In;
    // The rule of the root goes through std::pow in double and then narrows, and this is not the
    // same as a plain square root: for negative infinity pow with 0.5 gives positive infinity,
    // where sqrt gives NaN. Value produces that operand, so a kernel has to treat it separately.
    return {
        {"Divide", [](In a, In b, IplImage* d) { kivDivide(a, b, d); },
         [](float a, float b) { return a / b; }},
        {"DivideSFP by 3", [](In a, In, IplImage* d) { kivDivideSFP(a, d, 3.0f, false); },
         [](float a, float) { return a / 3.0f; }},
        {"DivideSFP 7.5 by", [](In a, In, IplImage* d) { kivDivideSFP(a, d, 7.5f, true); },
         [](float a, float) { return 7.5f / a; }},
        {"PowSFP square", [](In a, In, IplImage* d) { kivPowSFP(a, d, 2.0f, false); },
         [](float a, float) { return a * a; }},
        {"PowSFP root", [](In a, In, IplImage* d) { kivPowSFP(a, d, 0.5f, false); },
         [](float a, float) { return static_cast<float>(std::pow(static_cast<double>(a), 0.5)); }},
    };
}

// Values of every kind: ordinary, signed zeros, infinities, NaN, subnormals, negatives.
float Value(int row, int index, int seed) {
    // The order is fixed by the index computed below, and the modulus 8 there must stay equal to
    // the number of entries here.
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              -1.0f,
                              std::numeric_limits<float>::max()};
    // With the largest picture here k reaches about 232 million, well inside an int. Neither 7919
    // nor 104729 is a multiple of the prime 97, so the special values move from row to row and
    // turn up once in any 97 consecutive elements of a row.
    const int k = row * 7919 + index * 104729 + seed * 31;
    // Row 0, index 1, seed 1 gives k = 104760 = 97 * 1080, and 1080 % 8 = 0 picks the positive
    // zero.
    if (k % 97 == 0) return specials[(k / 97) % 8];
    // Ordinary values run from -10005/64 to 10005/64. Dividing by a power of two keeps them exact:
    // row 0, index 0, seed 1 gives k = 31 and the value -9974/64 = -155.84375.
    return static_cast<float>((k % 20011) - 10005) / 64.0f;
}

// Walks the full widthStep, so any padding behind the pixels also gets defined values.
void FillFloats(IplImage* image, int seed) {
    const int perRow = image->widthStep / 4;
    for (int r = 0; r < image->height; ++r) {
        for (int i = 0; i < perRow; ++i) Put(image, r, i, Value(r, i, seed));
    }
}

struct Layout {
    const char* name;
    // Counted in floats. Each must be at most 3, since the region is 2050 wide in rows of 2053.
    int x1, x2, xd;  // region starts of the sources and the destination
};

// Runs each operation on regions of three large images and then looks at every element of the
// destination, padding included: inside the region it must equal the rule, outside it must still
// hold the bytes it had before the call.
TEST(FloatKernels, LargeImagesFollowTheScalarRule) {
    const int w = kWidth - 3, h = kHeight - 2;
    const Layout layouts[] = {
        {"whole rows", 0, 0, 0},
        {"destination rows start between vector boundaries", 0, 0, 1},
        {"every image at its own offset", 3, 2, 1},
    };
    for (const FloatOperation& op : FloatOperations()) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(op.name + ", " + layout.name);
            ImagePtr a = MakeImage(KIV_DEPTH_32F, kWidth, kHeight);
            ImagePtr b = MakeImage(KIV_DEPTH_32F, kWidth, kHeight);
            ImagePtr d = MakeImage(KIV_DEPTH_32F, kWidth, kHeight);
            FillFloats(a.get(), 1);
            FillFloats(b.get(), 2);
            FillPattern(d.get(), 3);
            // The snapshot is taken after the fill and before the call, and it is what the
            // elements outside the region are compared with.
            const std::vector<char> before = Bytes(d.get());
            // The three regions start on rows 1, 2 and 0, so a walk that used one image's row
            // offset for another would read the wrong rows. The second source ends exactly on the
            // last row: 2 + 2098 = 2100.
            SetRoi(a.get(), layout.x1, 1, w, h);
            SetRoi(b.get(), layout.x2, 2, w, h);
            SetRoi(d.get(), layout.xd, 0, w, h);
            op.run(a.get(), b.get(), d.get());

            int wrong = 0, outside = 0;
            const int perRow = d->widthStep / 4;
            for (int r = 0; r < kHeight; ++r) {
                for (int i = 0; i < perRow; ++i) {
                    const bool inside = r < h && i >= layout.xd && i < layout.xd + w;
                    if (!inside) {
                        // Raw bytes are compared, not floats, so an untouched NaN pattern counts
                        // as equal and a changed sign of zero counts as different.
                        outside +=
                            std::memcmp(ElementAt(d.get(), r, i),
                                        before.data() + (ElementAt(d.get(), r, i) - d->imageData),
                                        4) != 0;
                        continue;
                    }
                    const int k = i - layout.xd;
                    // The element accessors address the whole image, so the region offsets are
                    // added by hand. In the third layout destination element 1 of row 0 has k = 0
                    // and comes from element 3 of row 1 in a and element 2 of row 2 in b.
                    const float want = op.rule(GetFloat(a.get(), r + 1, layout.x1 + k),
                                               GetFloat(b.get(), r + 2, layout.x2 + k));
                    // All mismatches are counted, but only the first three are printed; a broken
                    // kernel would otherwise print millions of lines.
                    if (!SameFloat(GetFloat(d.get(), r, i), want) && ++wrong <= 3) {
                        ADD_FAILURE() << "row " << r << " element " << i << ": "
                                      << GetFloat(d.get(), r, i) << " instead of " << want;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(outside, 0);
        }
    }
}

// The first source is also the destination, so the expected values cannot be read from it
// afterwards and come from a copy made before the call.
TEST(FloatKernels, LargeImagesInPlace) {
    for (const FloatOperation& op : FloatOperations()) {
        SCOPED_TRACE(op.name);
        ImagePtr a = MakeImage(KIV_DEPTH_32F, kWidth, kHeight);
        ImagePtr b = MakeImage(KIV_DEPTH_32F, kWidth, kHeight);
        FillFloats(a.get(), 4);
        FillFloats(b.get(), 5);
        ImagePtr original = MakeImage(KIV_DEPTH_32F, kWidth, kHeight);
        // Copying the block whole relies on both images having the same size and depth and
        // therefore the same row layout.
        std::memcpy(original->imageData, a->imageData, static_cast<size_t>(a->imageSize));
        op.run(a.get(), b.get(), a.get());
        int wrong = 0;
        for (int r = 0; r < kHeight; ++r) {
            for (int i = 0; i < kWidth; ++i) {
                const float want = op.rule(GetFloat(original.get(), r, i), GetFloat(b.get(), r, i));
                wrong += !SameFloat(GetFloat(a.get(), r, i), want);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Rows of 2048 floats follow each other without padding, so each plane is walked as one long
// row, with streaming stores from its first 32-byte boundary to its last.
TEST(FloatKernels, LargePlanesWithoutRowPadding) {
    const int w = 2048, h = 2050;
    // The same count as above for this shape: 8 * 2048 * 2050 = 33,587,200 bytes.
    static_assert(8LL * 2048 * 2050 >= kKivStreamBytes, "large enough to stream");
    for (const FloatOperation& op : FloatOperations()) {
        SCOPED_TRACE(op.name);
        ImagePtr a = MakeImage(KIV_DEPTH_32F, w, h);
        ImagePtr b = MakeImage(KIV_DEPTH_32F, w, h);
        ImagePtr d = MakeImage(KIV_DEPTH_32F, w, h);
        // Precondition of the whole test: rows of exactly 8192 bytes. With padding the planes
        // would not be contiguous and the test would exercise something else.
        ASSERT_EQ(a->widthStep, w * 4);
        FillFloats(a.get(), 8);
        FillFloats(b.get(), 9);
        op.run(a.get(), b.get(), d.get());
        int wrong = 0;
        for (int r = 0; r < h; ++r) {
            for (int i = 0; i < w; ++i) {
                const float want = op.rule(GetFloat(a.get(), r, i), GetFloat(b.get(), r, i));
                if (!SameFloat(GetFloat(d.get(), r, i), want) && ++wrong <= 3) {
                    ADD_FAILURE() << "row " << r << " element " << i;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A destination region that starts a few elements after the source region in the same image
// sees the elements the walk has just written, element after element.
TEST(FloatKernels, DestinationRegionTrailingTheSourceInOneImage) {
    // Source and destination overlap within one row, so the result depends on the order of loads
    // and stores. A kernel that loads a full vector before storing would read elements that an
    // earlier step should already have replaced.
    for (const FloatOperation& op : FloatOperations()) {
        for (int shift : {1, 3, 4, 7, 16}) {
            SCOPED_TRACE(op.name + ", shift " + std::to_string(shift));
            const int width = 200, length = 150;
            ImagePtr image = MakeImage(KIV_DEPTH_32F, width, 2);
            ImagePtr other = MakeImage(KIV_DEPTH_32F, width, 2);
            FillFloats(image.get(), 6);
            FillFloats(other.get(), 7);
            std::vector<float> want(width * 2);
            for (int i = 0; i < width; ++i) want[i] = GetFloat(image.get(), 0, i);
            for (int i = 0; i < length; ++i) {
                // Replays the walk one element at a time on a copy, so from i = shift on it reads
                // its own results. With shift 1 and division by 3, element 1 is x/3, element 2 is
                // that result divided by 3 again, and so on.
                want[shift + i] = op.rule(want[i], GetFloat(other.get(), 0, i));
            }
            SetRoi(image.get(), 0, 0, length, 1);
            SetRoi(other.get(), 0, 0, length, 1);
            ImagePtr destination(kivCreateImageHeader(
                1, 0, KIV_DEPTH_32F, const_cast<char*>("GRAY"), const_cast<char*>("GRAY"), 0, 0, 4,
                width, 2, nullptr, nullptr, nullptr, nullptr));
            // The second header describes the same pixel block as the first. Row step and size are
            // copied too, so that both address rows identically.
            destination->imageData = image->imageData;
            destination->imageDataOrigin = nullptr;
            destination->widthStep = image->widthStep;
            destination->imageSize = image->imageSize;
            SetRoi(destination.get(), shift, 0, length, 1);
            op.run(image.get(), other.get(), destination.get());
            int wrong = 0;
            for (int i = 0; i < width; ++i) {
                // The whole row is checked: the elements before the shift and those past shift +
                // length must have kept their values. The largest shift ends at 16 + 150 = 166,
                // inside the 200.
                wrong += !SameFloat(GetFloat(image.get(), 0, i), want[i]);
            }
            EXPECT_EQ(wrong, 0);
            // The pixels belong to image. Dropping the pointer before the holders go out of scope
            // leaves only one header referring to them.
            destination->imageData = nullptr;
        }
    }
}

// The same across rows: whole rows without padding, the destination a few elements after the
// source in the same block, so that the two planes overlap from one row into the next.
TEST(FloatKernels, DestinationPlaneTrailingTheSourceAcrossRows) {
    for (const FloatOperation& op : FloatOperations()) {
        // A shift of 200 is exactly one row: the first destination row is the second source row,
        // so the second row must be computed from results of the first.
        for (int shift : {1, 8, 200}) {
            SCOPED_TRACE(op.name + ", shift " + std::to_string(shift));
            const int width = 200, rows = 2, count = width * rows;
            // The spare third row gives the shifted destination room: with shift 200 the last
            // element written is 200 + 399 = 599, the last of the 600.
            ImagePtr image = MakeImage(KIV_DEPTH_32F, width, rows + 1);
            ImagePtr other = MakeImage(KIV_DEPTH_32F, width, rows);
            FillFloats(image.get(), 10);
            FillFloats(other.get(), 11);
            const float* flat = reinterpret_cast<const float*>(image->imageData);
            std::vector<float> want(flat, flat + width * (rows + 1));
            for (int i = 0; i < count; ++i) {
                // The flat index is split again for the second source, which is not shifted: i =
                // 205 is row 1, element 5.
                want[shift + i] = op.rule(want[i], GetFloat(other.get(), i / width, i % width));
            }
            SetRoi(image.get(), 0, 0, width, rows);
            ImagePtr destination(kivCreateImageHeader(
                1, 0, KIV_DEPTH_32F, const_cast<char*>("GRAY"), const_cast<char*>("GRAY"), 0, 0, 4,
                width, rows, nullptr, nullptr, nullptr, nullptr));
            // The shift is in floats and imageData is a byte pointer, hence the factor 4. The
            // region is moved by the pointer itself, so the destination has no ROI.
            destination->imageData = image->imageData + 4 * shift;
            destination->imageDataOrigin = nullptr;
            op.run(image.get(), other.get(), destination.get());
            int wrong = 0;
            for (int i = 0; i < width * (rows + 1); ++i) wrong += !SameFloat(flat[i], want[i]);
            EXPECT_EQ(wrong, 0);
            destination->imageData = nullptr;
        }
    }
}

}  // namespace
