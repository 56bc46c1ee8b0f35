// Convolution kernel records from sizes, text and images, and Gabor kernels.
#include <gtest/gtest.h>
#include <kiv/freq.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Anchors are half the size, rounded down: 3 x 5 gives (1, 2) and 7 x 2 gives (3, 1). A 0 x 0
// request is not a refusal: it still yields a record, and its integer form has a non-null values
// pointer.
TEST(ConvKernel, SizesGiveIntegerHalfAnchors) {
    const int cases[][4] = {{3, 5, 1, 2}, {4, 4, 2, 2}, {1, 1, 0, 0}, {0, 0, 0, 0}, {7, 2, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + " x " + std::to_string(c[1]));
        IplConvKernel* k = AllocateConvKernel(c[0], c[1]);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->nCols, c[0]);
        EXPECT_EQ(k->nRows, c[1]);
        EXPECT_EQ(k->anchorX, c[2]);
        EXPECT_EQ(k->anchorY, c[3]);
        EXPECT_EQ(k->nShiftR, 0);
        EXPECT_NE(k->values, nullptr);
        // Writing the last element lets a memory checker notice a block that is too short. The
        // guard is needed for 0 x 0, where the index would be -1.
        if (c[0] * c[1] > 0) k->values[c[0] * c[1] - 1] = 1;
        DeleteConvKernel(k);
        IplConvKernelFP* f = AllocateConvKernelFP(c[0], c[1]);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->anchorX, c[2]);
        EXPECT_EQ(f->anchorY, c[3]);
        if (c[0] * c[1] > 0) f->values[c[0] * c[1] - 1] = 1.0f;
        DeleteConvKernel(f);
    }
}

TEST(ConvKernel, OwningPointersFreeWithDeleteConvKernel) {
    // The deleter has no state: the pointers are as small as the raw ones.
    static_assert(sizeof(tKivConvKernelPtr) == sizeof(IplConvKernel*), "stateless deleter");
    static_assert(sizeof(tKivConvKernelFPPtr) == sizeof(IplConvKernelFP*), "stateless deleter");
    tKivConvKernelPtr sobel(AllocateConvKernel("-1 0 1; -2 0 2; -1 0 1"));
    ASSERT_TRUE(sobel);
    EXPECT_EQ(sobel->nCols, 3);
    // Values are stored row by row: index 3 of a three-column kernel is row 1, column 0.
    EXPECT_EQ(sobel->values[3], -2);
    tKivConvKernelFPPtr blur(AllocateConvKernelFP("0.25 0.5 0.25"));
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->values[1], 0.5f);
    blur.reset(AllocateConvKernelFP(5, 1));  // the first kernel is freed here (the leak
    EXPECT_EQ(blur->nCols, 5);               // checks of the sanitizer and memcheck runs)
    // A refused size returns null, which the owning pointer then holds as its empty state.
    tKivConvKernelPtr none(AllocateConvKernel(-1, 3));
    EXPECT_FALSE(none);
}

TEST(ConvKernel, RefusesNegativeAndOverflowingSizes) {
    // The first two cases have a negative side. In the others the element count leaves the int
    // range: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and look like an empty
    // kernel.
    const int cases[][2] = {{-1, 3}, {3, -1}, {65536, 65536}, {INT_MAX, 2}, {2, INT_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(AllocateConvKernel(c[0], c[1]), nullptr) << c[0] << " x " << c[1];
        EXPECT_EQ(AllocateConvKernelFP(c[0], c[1]), nullptr) << c[0] << " x " << c[1];
    }
    DeleteConvKernel(static_cast<IplConvKernel*>(nullptr));
    DeleteConvKernel(static_cast<IplConvKernelFP*>(nullptr));
}

// One text with the outcome for both parsers. When kernel is false both must return null and the
// other fields are not compared; otherwise integers and floats list the same values in row order.
struct TextCase {
    const char* text;
    bool kernel;
    int cols, rows;
    std::vector<int> integers;
    std::vector<float> floats;
};

TEST(ConvKernel, FromText) {
    // Semicolons separate rows, and rows of unequal length are refused. An empty row is dropped,
    // so "1 2 1;" has one row, but a row of blanks counts, so " ; 1" fails with 0 values against
    // 1. A newline separates neither rows nor values: "1 2\n3 4" is three values, the second read
    // as 2. Text without a number gives 0, which is why "1;\n" has a second row holding 0 while "1
    // 2 1;\n" is refused for one value against three.
    const TextCase cases[] = {
        {"1 2 1; 2 4 2; 1 2 1",
         true,
         3,
         3,
         {1, 2, 1, 2, 4, 2, 1, 2, 1},
         {1, 2, 1, 2, 4, 2, 1, 2, 1}},
        {"0.5\t-1.7", true, 2, 1, {0, -1}, {0.5f, -1.7f}},
        {"1 2; 3", false, 0, 0, {}, {}},
        {"1 2\n3 4", true, 3, 1, {1, 2, 4}, {1, 2, 4}},
        {"1 2 1;\n", false, 0, 0, {}, {}},
        {"1 2 1;", true, 3, 1, {1, 2, 1}, {1, 2, 1}},
        {"1;\n", true, 1, 2, {1, 0}, {1, 0}},
        {"", true, 0, 0, {}, {}},
        {";;;", true, 0, 0, {}, {}},
        {" ; \t", true, 0, 2, {}, {}},
        {" ; 1", false, 0, 0, {}, {}},
        {";;-3 x 2e1;;", true, 3, 1, {-3, 0, 20}, {-3, 0, 20}},
        {"1e300 -1e300 nan 2147483647.9",
         true,
         4,
         1,
         {INT_MAX, INT_MIN, 0, INT_MAX},
         {INFINITY, -INFINITY, NAN, 2147483648.0f}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        const std::string original = c.text;
        IplConvKernel* k = AllocateConvKernel(c.text);
        IplConvKernelFP* f = AllocateConvKernelFP(c.text);
        // Parsing must not write into the caller's text, so it is compared with the copy taken
        // before the calls.
        EXPECT_EQ(original, c.text);
        ASSERT_EQ(k != nullptr, c.kernel);
        ASSERT_EQ(f != nullptr, c.kernel);
        // Both pointers were just checked against the same flag, so a null k means that f is null
        // too and there is nothing to free.
        if (k == nullptr) continue;
        EXPECT_EQ(k->nCols, c.cols);
        EXPECT_EQ(k->nRows, c.rows);
        EXPECT_EQ(k->anchorX, c.cols / 2);
        EXPECT_EQ(k->anchorY, c.rows / 2);
        EXPECT_EQ(f->nCols, c.cols);
        EXPECT_EQ(f->nRows, c.rows);
        // Integers are cut towards zero (-1.7 becomes -1) and saturate at the int limits (1e300
        // becomes INT_MAX), and NaN becomes 0. The pointer range is empty when either side is 0.
        EXPECT_EQ(std::vector<int>(k->values, k->values + c.cols * c.rows), c.integers);
        for (size_t i = 0; i < c.floats.size(); ++i) {
            // NaN compares unequal even to itself, so it needs its own test; infinities compare
            // equal and go through the other branch.
            if (std::isnan(c.floats[i])) {
                EXPECT_TRUE(std::isnan(f->values[i]));
            } else {
                EXPECT_EQ(f->values[i], c.floats[i]) << i;
            }
        }
        DeleteConvKernel(k);
        DeleteConvKernel(f);
    }
    // A null text is refused, unlike ";;;", which holds no values but still gives a 0 x 0 record.
    EXPECT_EQ(AllocateConvKernel(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(AllocateConvKernelFP(static_cast<const char*>(nullptr)), nullptr);
}

TEST(ConvKernel, FromImagesInRowOrder) {
    CKivImgTempl<float, 32> image(5, 3, 1);
    CKivImgTempl<int, -2147483616> integers(5, 3, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            *image.Pixel(x, y, 0) = 0.5f + x + 10 * y;
            *integers.Pixel(x, y, 0) = -(x + 10 * y);
        }
    }
    // The region of interest is set before the conversion, yet the kernel below is expected at the
    // full 5 x 3 size: the conversion ignores it.
    image.SetROI(1, 1, 2, 2, 0);
    IplConvKernelFP* f = ImageToConvKernel(image);
    IplConvKernel* k = ImageToConvKernel(integers);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(f->nCols, 5);
    EXPECT_EQ(f->nRows, 3);
    EXPECT_EQ(f->anchorX, 2);
    EXPECT_EQ(f->anchorY, 1);
    EXPECT_EQ(k->nCols, 5);
    EXPECT_EQ(k->anchorY, 1);
    EXPECT_EQ(k->nShiftR, 0);
    for (int i = 0; i < 15; ++i) {
        // Index i is column i % 5 of row i / 5. For i = 7 that is (2, 1), so the float kernel
        // holds 12.5 and the integer one -12.
        EXPECT_EQ(f->values[i], 0.5f + i % 5 + 10 * (i / 5)) << i;
        EXPECT_EQ(k->values[i], -(i % 5 + 10 * (i / 5))) << i;
    }
    DeleteConvKernel(f);
    DeleteConvKernel(k);
    // Several channels: the first width values of each row, interleaved.
    CKivImgTempl<float, 32> pair(2, 2, 2);
    for (int i = 0; i < 4; ++i) pair.Pixel(0, 1, 0)[i] = static_cast<float>(i + 1);
    // Row 1 holds 1, 2, 3, 4, which are two pixels of two channels. A kernel two columns wide
    // takes the first two floats, both from pixel 0, and row 0 was never written, so it reads as
    // zeros.
    f = ImageToConvKernel(pair);
    EXPECT_EQ(std::vector<float>(f->values, f->values + 4), std::vector<float>({0, 0, 1, 2}));
    DeleteConvKernel(f);
    // An empty image gives a 0 x 0 record rather than null, so it still has to be deleted.
    f = ImageToConvKernel(CKivImgTempl<float, 32>());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nCols, 0);
    EXPECT_EQ(f->nRows, 0);
    DeleteConvKernel(f);
}

TEST(Gabor, CentreAndNeighbours) {
    using Image = CKivImgTempl<float, 32>;
    const Image even = MakeGaborKernel(5, 5, 1.0, 0.0, 1, 2.0);
    ASSERT_EQ(even.GetXSize(), 5);
    ASSERT_EQ(even.GetCSize(), 1);
    // With frequency k = 1 and width s = 2 the even kernel is k^2 / s^2 * exp(-k^2 r^2 / (2 s^2))
    // * (cos(k x) - exp(-s^2 / 2)). At the centre this is 0.25 * (1 - exp(-2)); one column to the
    // right it is 0.25 * 0.8825 * (0.5403 - 0.1353) = 0.0893.
    EXPECT_EQ(*even.Pixel(2, 2, 0), static_cast<float>(0.25 * (1 - std::exp(-2.0))));
    EXPECT_NEAR(*even.Pixel(2, 2, 0), 0.2161662f, 1e-7);
    EXPECT_NEAR(*even.Pixel(3, 2, 0), 0.0893455f, 1e-7);
    EXPECT_EQ(*even.Pixel(1, 2, 0), *even.Pixel(3, 2, 0));
    // A fifth argument of 0 selects the sine wave, which has no constant to subtract: 0.25 *
    // 0.8825 * sin(1) = 0.1856 beside the centre, with the opposite sign on the other side.
    const Image odd = MakeGaborKernel(5, 5, 1.0, 0.0, 0, 2.0);
    EXPECT_EQ(*odd.Pixel(2, 2, 0), 0.0f);
    EXPECT_NEAR(*odd.Pixel(3, 2, 0), 0.1856489f, 1e-7);
    EXPECT_EQ(*odd.Pixel(1, 2, 0), -*odd.Pixel(3, 2, 0));
    // The envelope and the wave along +y: pixel (2, 3) has offsets (0, 1).
    const Image turned = MakeGaborKernel(5, 5, 1.0, M_PI / 2, 0, 2.0);
    // The cosine of M_PI / 2 is tiny but not exactly 0 in double, so this row is compared with a
    // tolerance.
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(*turned.Pixel(x, 2, 0), 0.0f, 1e-7) << x;
    EXPECT_NEAR(*turned.Pixel(2, 3, 0), 0.1856489f, 1e-7);
    // A negative frequency is its absolute value.
    for (int e : {0, 1}) {
        // The odd kernel (e = 0) is the one that shows a lost absolute value, since sin(-kx) =
        // -sin(kx); the cosine of the even one would hide it.
        const Image a = MakeGaborKernel(7, 6, 0.8, 0.3, e, 1.5);
        const Image b = MakeGaborKernel(7, 6, -0.8, 0.3, e, 1.5);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 7; ++x) EXPECT_EQ(*a.Pixel(x, y, 0), *b.Pixel(x, y, 0));
        }
    }
}

TEST(Gabor, EvenSizesAndDegenerateArguments) {
    using Image = CKivImgTempl<float, 32>;
    // Width 4: offsets -2, -1, 0, 1, so column 2 is the centre and columns 1 and 3 match.
    const Image even = MakeGaborKernel(4, 1, 1.0, 0.0, 1, 2.0);
    EXPECT_EQ(*even.Pixel(2, 0, 0), static_cast<float>(0.25 * (1 - std::exp(-2.0))));
    EXPECT_EQ(*even.Pixel(1, 0, 0), *even.Pixel(3, 0, 0));
    // Offset -2 has no partner on the right of an even width, so the outer columns differ.
    EXPECT_NE(*even.Pixel(0, 0, 0), *even.Pixel(3, 0, 0));
    // The factor k^2 is 0 at frequency 0, which makes the whole kernel zero.
    const Image flat = MakeGaborKernel(3, 3, 0.0, 0.0, 1, 2.0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(*flat.Pixel(i % 3, i / 3, 0), 0.0f);
    // A width of 0 is not refused: the division by it leaves a value that is not finite at the
    // centre.
    EXPECT_FALSE(std::isfinite(*MakeGaborKernel(3, 3, 1.0, 0.0, 1, 0.0).Pixel(1, 1, 0)));
    EXPECT_TRUE(MakeGaborKernel(0, 0, 1.0, 0.0, 1, 2.0).IsEmpty());
    EXPECT_TRUE(MakeGaborKernel(-3, 4, 1.0, 0.0, 1, 2.0).IsEmpty());
}

}  // namespace
