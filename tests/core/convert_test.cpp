// Depth conversion: the element rules on value tables, and whole-image conversion.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/core_internal.h"
#include "core/rounding.h"
#include "core/stream_store.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One input with its result at four depths. Each result is clamped to its own range, so 1000 gives
// 255 in 8u, 127 in 8s and stays 1000 in both 16-bit types.
struct FloatCase {
    float x;
    int to8u, to8s, to16u, to16s;
};

// The expected values follow from adding one half, truncating toward zero and then clamping. So
// 2.5 becomes 3.0 and gives 3, while -2.5 becomes -2.0 and gives -2, and -3.6 becomes -3.1 and
// gives -3, which a floor would not. NaN takes the lowest value of the destination, the same as
// minus infinity.
TEST(RoundingRules, FloatToNarrowIntegers) {
    const FloatCase cases[] = {
        {-0.7f, 0, 0, 0, 0},
        {0.4f, 0, 0, 0, 0},
        {0.49999997f, 0, 0, 0, 0},  // the largest float below one half
        {0.5f, 1, 1, 1, 1},
        {2.49f, 2, 2, 2, 2},
        {2.5f, 3, 3, 3, 3},
        {-2.5f, 0, -2, 0, -2},
        {-2.7f, 0, -2, 0, -2},
        {-3.6f, 0, -3, 0, -3},
        {254.4f, 254, 127, 254, 254},
        {254.5f, 255, 127, 255, 255},
        {1000.0f, 255, 127, 1000, 1000},
        {-128.6f, 0, -128, 0, -128},
        {-127.6f, 0, -127, 0, -127},
        {126.6f, 127, 127, 127, 127},
        {40000.0f, 255, 127, 40000, 32767},
        {-40000.0f, 0, -128, 0, -32768},
        {65534.5f, 255, 127, 65535, 32767},
        {1e30f, 255, 127, 65535, 32767},
        {kInf, 255, 127, 65535, 32767},
        {-kInf, 0, -128, 0, -32768},
        {kNaN, 0, -128, 0, -32768},
    };
    // Under round-to-nearest, 0.49999997 + 0.5 in float is a tie that goes to exactly 1, and the
    // result would be 1 instead of 0. Rounding down leaves the sum at 0.99999994, which truncates
    // to 0. The scope therefore has to be open before the first conversion of the loop.
    const kivRoundDownScope scope;
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        const volatile float x = c.x;  // evaluated at run time, under the scope's rounding
        EXPECT_EQ(kivRoundSaturate<uint8_t>(x), c.to8u);
        EXPECT_EQ(kivRoundSaturate<int8_t>(x), c.to8s);
        EXPECT_EQ(kivRoundSaturate<uint16_t>(x), c.to16u);
        EXPECT_EQ(kivRoundSaturate<int16_t>(x), c.to16s);
    }
}

// The 32-bit rule also adds one half and truncates, but keeps the low 32 bits instead of clamping:
// 3.0e9 gives 3000000000 - 4294967296 = -1294967296. 2^63, NaN and both infinities give 0.
TEST(RoundingRules, FloatTo32sWraps) {
    const struct {
        float x;
        int32_t want;
    } cases[] = {
        {3.0e9f, -1294967296},
        {-2.5f, -2},
        {2.5f, 3},
        {2147483520.0f, 2147483520},
        {4294967296.0f, 0},
        {-3.0e9f, 1294967297},  // v = -2999999999.5 truncates toward zero
        {9.2233715e18f, 0},     // below 2^63; its low 32 bits are zero
        {9.2233720e18f, 0},     // 2^63
        {kNaN, 0},
        {kInf, 0},
        {-kInf, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        EXPECT_EQ(kivRoundWrap32(c.x), c.want);
    }
}

// The casts pick the source type, which decides how a value compares with the bounds. As a
// uint16_t, 40000 lies above 32767 and clamps to the top; the same bits as an int16_t would be
// -25536 and clamp to the bottom. Plain literals such as 70000 go in as int.
TEST(RoundingRules, IntegerSaturation) {
    EXPECT_EQ(kivSaturate<uint8_t>(static_cast<uint16_t>(40000)), 255);
    EXPECT_EQ(kivSaturate<int8_t>(static_cast<uint16_t>(40000)), 127);
    EXPECT_EQ(kivSaturate<int16_t>(static_cast<uint16_t>(40000)), 32767);
    EXPECT_EQ(kivSaturate<int32_t>(static_cast<uint16_t>(40000)), 40000);
    EXPECT_EQ(kivSaturate<uint16_t>(static_cast<int16_t>(-5)), 0);
    EXPECT_EQ(kivSaturate<uint8_t>(static_cast<int16_t>(300)), 255);
    EXPECT_EQ(kivSaturate<uint16_t>(70000), 65535);
    EXPECT_EQ(kivSaturate<int16_t>(-70000), -32768);
    EXPECT_EQ(kivSaturate<int8_t>(static_cast<uint8_t>(200)), 127);
    EXPECT_EQ(kivSaturate<uint8_t>(static_cast<int8_t>(-7)), 0);
    EXPECT_EQ(kivSaturate<int32_t>(std::numeric_limits<int32_t>::min()),
              std::numeric_limits<int32_t>::min());
}

// Releases the header, the pixels and the ROI if there is one. A ROI hung on an image therefore
// belongs to that image alone, and a second owner would free it twice.
struct ImageDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};
typedef std::unique_ptr<IplImage, ImageDeleter> Image;

// The true argument asks for a zeroed block, which UnknownDepthWritesNothingButCarriesTheROI
// relies on. A refused type or size would give an empty pointer, and the tests here use the result
// unchecked, so pass valid arguments.
Image Make(eIplBase_Type type, int width, int height, int channels) {
    return Image(kivCreateImage(type, width, height, channels, true, nullptr, nullptr));
}

// The index i counts elements, not pixels, so a row of a three-channel image has three times its
// width. widthStep is in bytes, so the row offset is added to the char pointer before the cast. T
// must have the size of the image's element, or the index lands in the wrong place.
template <typename T>
T& At(IplImage* image, int i, int r) {
    return reinterpret_cast<T*>(image->imageData + r * image->widthStep)[i];
}

// Writes the values into the first elements of every row of the source, converts, and checks
// every element of the destination against the expected values; padding stays untouched.
template <typename S, typename D>
void CheckImage(eIplBase_Type from, eIplBase_Type to, const S* in, const D* want, int n) {
    const int rows = 3;
    // With one channel, n elements are also n pixels. Both arrays must hold at least n values,
    // since nothing here checks their length.
    Image src = Make(from, n, rows, 1);
    Image dst = Make(to, n, rows, 1);
    // Make leaves zeros, and a stray zero written into the padding would not show against them;
    // this pattern makes it visible.
    std::memset(dst->imageData, 0x5A, static_cast<size_t>(dst->imageSize));
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i) At<S>(src.get(), i, r) = in[i];
    // The destination comes first here, the opposite of kivCopy.
    kivConvert(dst.get(), src.get());
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(At<D>(dst.get(), i, r), want[i]) << "row " << r << " element " << i;
        }
        // Padding runs from the end of the n elements to the start of the next row. Seven 8u
        // elements in a 32-byte row leave 25 bytes to check; seven 32-bit elements leave 4.
        const unsigned char* pad =
            reinterpret_cast<unsigned char*>(dst->imageData + r * dst->widthStep) + n * sizeof(D);
        const unsigned char* end =
            reinterpret_cast<unsigned char*>(dst->imageData + (r + 1) * dst->widthStep);
        // A fatal failure leaves only this helper, so the calling test still goes on to its next
        // conversion.
        for (; pad < end; ++pad) ASSERT_EQ(*pad, 0x5A) << "padding of row " << r;
    }
}

TEST(Convert, FloatTo8uImage) {
    const float in[] = {-0.7f, 0.4f, 0.5f, 254.4f, 254.5f, 1000.0f, kNaN};
    const uint8_t want[] = {0, 0, 1, 254, 255, 255, 0};
    CheckImage(eIpl32f, eIpl8u, in, want, 7);
}

TEST(Convert, FloatToSignedImages) {
    const float in[] = {-128.6f, -127.6f, 126.6f, 40000.0f, -40000.0f, -2.5f, 3.0e9f};
    const int8_t want8[] = {-128, -127, 127, 127, -128, -2, 127};
    CheckImage(eIpl32f, eIpl8s, in, want8, 7);
    const int16_t want16[] = {-128, -127, 127, 32767, -32768, -2, 32767};
    CheckImage(eIpl32f, eIpl16s, in, want16, 7);
    // Here 3.0e9 wraps, where the narrower types above clamp it. -40000 gives -39999, because
    // adding one half makes -39999.5 and truncation goes toward zero.
    const int32_t want32[] = {-128, -127, 127, 40000, -39999, -2, -1294967296};
    CheckImage(eIpl32f, eIpl32s, in, want32, 7);
    const uint16_t wantU16[] = {0, 0, 127, 40000, 0, 0, 65535};
    CheckImage(eIpl32f, eIpl16u, in, wantU16, 7);
}

// 40000 and 65535 have the top bit set. A step that took them as signed would send them to the low
// bound instead of the high one. 32s and 32f can hold the whole range, so those results equal the
// input.
TEST(Convert, SixteenUnsignedToEveryDepth) {
    const uint16_t in[] = {40000, 0, 200, 65535};
    const uint8_t to8u[] = {255, 0, 200, 255};
    CheckImage(eIpl16u, eIpl8u, in, to8u, 4);
    const int8_t to8s[] = {127, 0, 127, 127};
    CheckImage(eIpl16u, eIpl8s, in, to8s, 4);
    const int16_t to16s[] = {32767, 0, 200, 32767};
    CheckImage(eIpl16u, eIpl16s, in, to16s, 4);
    const int32_t to32s[] = {40000, 0, 200, 65535};
    CheckImage(eIpl16u, eIpl32s, in, to32s, 4);
    const float to32f[] = {40000.0f, 0.0f, 200.0f, 65535.0f};
    CheckImage(eIpl16u, eIpl32f, in, to32f, 4);
}

TEST(Convert, SignedSourcesClampIntoTheDestination) {
    const int16_t s16[] = {-5, 300, -200, 32767};
    const uint16_t s16to16u[] = {0, 300, 0, 32767};
    CheckImage(eIpl16s, eIpl16u, s16, s16to16u, 4);
    const uint8_t s16to8u[] = {0, 255, 0, 255};
    CheckImage(eIpl16s, eIpl8u, s16, s16to8u, 4);
    // -200 and 300 leave the range on opposite sides, while -5 fits and must keep its sign.
    const int8_t s16to8s[] = {-5, 127, -128, 127};
    CheckImage(eIpl16s, eIpl8s, s16, s16to8s, 4);

    // The minimum of int32_t has no positive counterpart, so a conversion that worked on
    // magnitudes would overflow on it. As a float it is exactly -2^31.
    const int32_t s32[] = {70000, -70000, 100, std::numeric_limits<int32_t>::min()};
    const uint16_t s32to16u[] = {65535, 0, 100, 0};
    CheckImage(eIpl32s, eIpl16u, s32, s32to16u, 4);
    const int16_t s32to16s[] = {32767, -32768, 100, -32768};
    CheckImage(eIpl32s, eIpl16s, s32, s32to16s, 4);
    const float s32to32f[] = {70000.0f, -70000.0f, 100.0f, -2147483648.0f};
    CheckImage(eIpl32s, eIpl32f, s32, s32to32f, 4);
    // Above 2^24 floats are 2 apart, so 16777217 lies midway between 16777216 and 16777218, and
    // -16777219 midway between -16777218 and -16777220. The even choice goes toward zero for the
    // first and away from it for the second, so plain truncation would fail on the second.
    const int32_t big[] = {16777217, -16777219};  // round to nearest, ties to even
    const float bigf[] = {16777216.0f, -16777220.0f};
    CheckImage(eIpl32s, eIpl32f, big, bigf, 2);

    const uint8_t u8[] = {200, 0, 127};
    const int8_t u8to8s[] = {127, 0, 127};
    CheckImage(eIpl8u, eIpl8s, u8, u8to8s, 3);
}

// Widening has to extend the sign: -1 stays -1 in 16s and 32s and does not become 255. In the
// unsigned destinations the negative values clamp to 0.
TEST(Convert, EightSignedSourcesConvertWithTheSameRules) {
    const int8_t in[] = {-128, -1, 0, 127};
    const uint8_t to8u[] = {0, 0, 0, 127};
    CheckImage(eIpl8s, eIpl8u, in, to8u, 4);
    const int16_t to16s[] = {-128, -1, 0, 127};
    CheckImage(eIpl8s, eIpl16s, in, to16s, 4);
    const uint16_t to16u[] = {0, 0, 0, 127};
    CheckImage(eIpl8s, eIpl16u, in, to16u, 4);
    const int32_t to32s[] = {-128, -1, 0, 127};
    CheckImage(eIpl8s, eIpl32s, in, to32s, 4);
    const float to32f[] = {-128.0f, -1.0f, 0.0f, 127.0f};
    CheckImage(eIpl8s, eIpl32f, in, to32f, 4);
}

TEST(Convert, MultiChannelImagesUseEveryElement) {
    // Five pixels of three channels make 15 elements a row, so a conversion that counted pixels
    // would stop after 5. The values run from 0 to 29 without repeats, which exposes a wrong row
    // start.
    Image src = Make(eIpl8u, 5, 2, 3);
    Image dst = Make(eIpl32f, 5, 2, 3);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 15; ++i)
            At<uint8_t>(src.get(), i, r) = static_cast<uint8_t>(r * 15 + i);
    kivConvert(dst.get(), src.get());
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 15; ++i) EXPECT_EQ(At<float>(dst.get(), i, r), r * 15 + i);
}

TEST(Convert, CarriesTheROI) {
    Image src = Make(eIpl8u, 8, 8, 1);
    Image dst = Make(eIpl32f, 8, 8, 1);
    // The arguments are coi, xOffset, yOffset, width and height, in the order the checks below
    // read them back.
    src->roi = kivCreateROI(1, 2, 3, 4, 5);
    kivConvert(dst.get(), src.get());
    ASSERT_NE(dst->roi, nullptr);
    // The destination needs a record of its own: with a shared one, the deleters of both images
    // would free it.
    EXPECT_NE(dst->roi, src->roi);
    EXPECT_EQ(dst->roi->coi, 1);
    EXPECT_EQ(dst->roi->xOffset, 2);
    EXPECT_EQ(dst->roi->yOffset, 3);
    EXPECT_EQ(dst->roi->width, 4);
    EXPECT_EQ(dst->roi->height, 5);
    // An existing record is overwritten in place.
    IplROI* kept = dst->roi;
    src->roi->width = 1;
    kivConvert(dst.get(), src.get());
    EXPECT_EQ(dst->roi, kept);
    EXPECT_EQ(dst->roi->width, 1);
    // No source ROI: the destination keeps its own.
    kivDeallocate(src.get(), KIV_FREE_ROI);
    // The source's ROI is null by now, but its header and pixels are still valid for this call and
    // for the deleter.
    kivConvert(dst.get(), src.get());
    ASSERT_NE(dst->roi, nullptr);
    EXPECT_EQ(dst->roi->width, 1);
}

TEST(Convert, UnknownDepthWritesNothingButCarriesTheROI) {
    Image src = Make(eIpl8u, 4, 2, 1);
    Image dst = Make(eIpl8u, 4, 2, 1);
    // A non-zero source makes any byte that reaches the zeroed destination visible.
    std::memset(src->imageData, 9, static_cast<size_t>(src->imageSize));
    src->roi = kivCreateROI(0, 1, 1, 1, 1);
    // Only the header changes. The block and imageSize stay as created for 8u, so the loop below
    // still covers exactly the block.
    dst->depth = 24;
    kivConvert(dst.get(), src.get());
    dst->depth = 8;
    for (int i = 0; i < dst->imageSize; ++i) ASSERT_EQ(dst->imageData[i], 0);
    EXPECT_NE(dst->roi, nullptr);
}

TEST(Copy, EqualLayoutsCopyTheWholeBlock) {
    Image src = Make(eIpl8u, 10, 3, 1);
    Image dst = Make(eIpl8u, 10, 3, 1);
    // Fills padding as well as pixels: ten 8u elements sit in a 32-byte row, so the last 22 bytes
    // of each row carry data that the block copy must bring along.
    for (int i = 0; i < src->imageSize; ++i) src->imageData[i] = static_cast<char>(i);
    kivConvert(dst.get(), src.get());
    EXPECT_EQ(std::memcmp(dst->imageData, src->imageData, 96), 0);  // padding too
}

TEST(Copy, DifferentRowStepsCopyRowByRow) {
    // 32f and 32f packed share the depth code but not the alignment.
    Image src = Make(eIpl32f, 10, 3, 1);        // widthStep 64
    Image dst = Make(eIpl32fPacked, 10, 3, 1);  // widthStep 40, a smaller block
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 10; ++i) At<float>(src.get(), i, r) = r * 100.0f + i;
    // The source block has 192 bytes and the destination 120, so a copy of the whole block would
    // run past the end. Each row moves 40 bytes, from a multiple of 64 to a multiple of 40.
    kivConvert(dst.get(), src.get());
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 10; ++i) EXPECT_EQ(At<float>(dst.get(), i, r), r * 100.0f + i);
    Image back = Make(eIpl32f, 10, 3, 1);
    // The source is the first argument here, so this goes back from the 40-byte rows to the
    // 64-byte ones.
    kivCopy(dst.get(), back.get());
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 10; ++i) EXPECT_EQ(At<float>(back.get(), i, r), r * 100.0f + i);
}

}  // namespace

namespace {

// Long rows go through the vector kernels; every element must still follow the scalar rule.
// The values sweep the saturation bounds, halves, the float just below one half, NaN and the
// infinities, at every position of a vector.
std::vector<float> SweepValues() {
    std::vector<float> v = {kNaN, kInf,  -kInf, 0x1.fffffep-2f, -0x1.fffffep-2f,
                            0.5f, -0.5f, -0.0f, 1e30f,          -1e30f};
    // Each base adds 13 quarter steps and 4 neighbours of its halves. Seven bases and the ten
    // special values make 129 entries. Quarters are exact in binary, so d reaches 1.5 without
    // drift.
    for (float base : {-32768.0f, -128.0f, 0.0f, 127.0f, 255.0f, 32767.0f, 65535.0f}) {
        for (float d = -1.5f; d <= 1.5f; d += 0.25f) v.push_back(base + d);
        // Both arguments are float, so the result is one float step away. A neighbour in double
        // would round back to the half when stored.
        v.push_back(std::nextafter(base - 0.5f, -kInf));
        v.push_back(std::nextafter(base - 0.5f, kInf));
        v.push_back(std::nextafter(base + 0.5f, -kInf));
        v.push_back(std::nextafter(base + 0.5f, kInf));
    }
    // The fixed seed gives the same values in each run, and the unsigned product wraps modulo
    // 2^32. Taken as signed and divided by 16384, the states spread over -131072 to 131072, past
    // both ends of the 16-bit ranges.
    uint32_t state = 7;
    while (v.size() < 1000) {
        state = state * 1664525u + 1013904223u;
        v.push_back(static_cast<float>(static_cast<int32_t>(state)) / 16384.0f);
    }
    return v;
}

// Rows of width elements (all the values when 0), each row starting further along the values.
template <typename D>
void CheckFloatRows(eIplBase_Type to, int rows = 3, int width = 0) {
    const std::vector<float> values = SweepValues();
    const int count = static_cast<int>(values.size());
    const int n = width > 0 ? width : count;
    // With n equal to count, r * n drops out and row r starts 5r values on, so row 1 begins at
    // values[5]. This moves a given value to another position within a vector. With n = 48, row 1
    // begins at values[53].
    const auto value = [&](int i, int r) { return values[(r * n + i + r * 5) % count]; };
    Image src = Make(eIpl32f, n, rows, 1);
    Image dst = Make(to, n, rows, 1);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i) At<float>(src.get(), i, r) = value(i, r);
    kivConvert(dst.get(), src.get());
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i) {
            const float x = value(i, r);
            // The reference is called here without a round-down scope, and inside one in
            // FloatFormMatchesTheDoubleRule, so it must not depend on the rounding mode.
            ASSERT_EQ(At<D>(dst.get(), i, r), kivRoundSaturateReference<D>(x))
                << "x = " << x << " at " << i;
        }
}

TEST(Convert, LongFloatRowsFollowTheRule) {
    CheckFloatRows<uint8_t>(eIpl8u);
    CheckFloatRows<int8_t>(eIpl8s);
    CheckFloatRows<uint16_t>(eIpl16u);
    CheckFloatRows<int16_t>(eIpl16s);
}

// Rows without padding (48 elements of 16 bits, 64 of 8 bits) make planes that are converted as
// one long row; with 16-bit rows its last partial vector lies in the last image row.
TEST(Convert, PlanesWithoutRowPaddingFollowTheRule) {
    // 48 elements take 192 bytes in the source and 96 in the destination, both multiples of 32, so
    // five rows form one run of 240 elements.
    CheckFloatRows<uint16_t>(eIpl16u, 5, 48);
    CheckFloatRows<int16_t>(eIpl16s, 5, 48);
    CheckFloatRows<uint8_t>(eIpl8u, 5, 64);
    CheckFloatRows<int8_t>(eIpl8s, 5, 64);
}

TEST(RoundingRules, FloatFormMatchesTheDoubleRule) {
    // The scope is needed for the float form, as in FloatToNarrowIntegers; the reference has to
    // agree under it too.
    const kivRoundDownScope scope;
    for (float value : SweepValues()) {
        SCOPED_TRACE(testing::Message() << "x = " << value);
        const volatile float x = value;
        EXPECT_EQ(kivRoundSaturate<uint8_t>(x), kivRoundSaturateReference<uint8_t>(x));
        EXPECT_EQ(kivRoundSaturate<int8_t>(x), kivRoundSaturateReference<int8_t>(x));
        EXPECT_EQ(kivRoundSaturate<uint16_t>(x), kivRoundSaturateReference<uint16_t>(x));
        EXPECT_EQ(kivRoundSaturate<int16_t>(x), kivRoundSaturateReference<int16_t>(x));
    }
}

template <typename S, typename D>
void CheckIntegerRows(eIplBase_Type from, eIplBase_Type to, int rows = 2) {
    // 517 leaves 5 elements over after groups of 8, 16 or 32, so the tail of a row is tested along
    // with its vectors.
    const int n = 517;
    Image src = Make(from, n, rows, 1);
    Image dst = Make(to, n, rows, 1);
    uint32_t state = 99;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            // The cast keeps the low bits of the state. For 8-bit sources these run through all
            // 256 values in any 256 steps, so a single row covers the whole range.
            At<S>(src.get(), i, r) = static_cast<S>(state);
        }
    kivConvert(dst.get(), src.get());
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i) {
            const S v = At<S>(src.get(), i, r);
            // Float destinations take a plain cast, since nothing needs clamping. Both arms are
            // compiled for each D, so kivSaturate<float> must exist even though its result is not
            // used.
            const D want = std::is_same<D, float>::value ? static_cast<D>(v) : kivSaturate<D>(v);
            ASSERT_EQ(At<D>(dst.get(), i, r), want) << "v = " << +v;
        }
}

TEST(Convert, LongIntegerRowsFollowTheRule) {
    CheckIntegerRows<int32_t, int16_t>(eIpl32s, eIpl16s);
    CheckIntegerRows<uint16_t, uint8_t>(eIpl16u, eIpl8u);
    CheckIntegerRows<uint8_t, float>(eIpl8u, eIpl32f);
    CheckIntegerRows<int16_t, uint8_t>(eIpl16s, eIpl8u);
}

// Rows enough for a conversion of rows of n elements to read and write more than the bytes
// above which it streams its stores.
template <typename D, typename S>
int StreamingRows(int n) {
    // The division rounds down and the added row takes the total strictly past the limit. With a
    // limit of 10000 bytes, rows of 1000 floats to 8u use 5000 bytes each and would give 3 rows.
    // Row padding is not counted.
    return static_cast<int>(kKivStreamBytes /
                            (static_cast<long long>(n) * (sizeof(D) + sizeof(S)))) +
           1;
}

// Large conversions are written with streaming stores, which start at the first 16-byte
// boundary of each row: rows of 1000 and 517 elements start at every offset.
TEST(Convert, LargeImagesFollowTheSameRules) {
    const int sweep = static_cast<int>(SweepValues().size());
    CheckFloatRows<uint8_t>(eIpl8u, StreamingRows<uint8_t, float>(sweep));
    CheckFloatRows<int8_t>(eIpl8s, StreamingRows<int8_t, float>(sweep));
    CheckFloatRows<uint16_t>(eIpl16u, StreamingRows<uint16_t, float>(sweep));
    CheckFloatRows<int16_t>(eIpl16s, StreamingRows<int16_t, float>(sweep));
    // StreamingRows takes the destination type first, CheckIntegerRows the source type first.
    CheckIntegerRows<int32_t, int16_t>(eIpl32s, eIpl16s, StreamingRows<int16_t, int32_t>(517));
    CheckIntegerRows<uint16_t, uint8_t>(eIpl16u, eIpl8u, StreamingRows<uint8_t, uint16_t>(517));
    CheckIntegerRows<uint8_t, float>(eIpl8u, eIpl32f, StreamingRows<float, uint8_t>(517));
}

}  // namespace

namespace {

// Conversions give the same results whatever rounding mode the caller has set, and leave the
// caller's mode and flags as they were.
TEST(Convert, IndependentOfTheCallersRoundingMode) {
    const std::vector<float> values = SweepValues();
    const int n = static_cast<int>(values.size());
    Image src = Make(eIpl32f, n, 1, 1);
    for (int i = 0; i < n; ++i) At<float>(src.get(), i, 0) = values[i];
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(testing::Message() << "rounding mode " << mode);
        // The images are created before the mode changes, so the conversions are the calls that
        // run under it.
        Image s8 = Make(eIpl8s, n, 1, 1);
        Image u16 = Make(eIpl16u, n, 1, 1);
        Image u8 = Make(eIpl8u, n, 1, 1);
        ASSERT_EQ(std::fesetround(mode), 0);
        std::feclearexcept(FE_ALL_EXCEPT);
        // One flag is set on purpose and the rest are clear. The check below then fails both when
        // a conversion clears the caller's flags and when it leaves new ones, such as the invalid
        // flag from NaN.
        std::feraiseexcept(FE_INEXACT);
        kivConvert(s8.get(), src.get());
        kivConvert(u16.get(), src.get());
        kivConvert(u8.get(), src.get());
        // Mode and flags are read before anything else runs, since later floating-point work could
        // change the flags.
        const int round = std::fegetround();
        const int flags = std::fetestexcept(FE_ALL_EXCEPT);
        // Back to the default mode before the comparisons, so that the reference and the next
        // round's setup do not run under the tested one.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(round, mode);
        EXPECT_EQ(flags, FE_INEXACT);
        for (int i = 0; i < n; ++i) {
            const float x = values[i];
            ASSERT_EQ(At<int8_t>(s8.get(), i, 0), kivRoundSaturateReference<int8_t>(x)) << x;
            ASSERT_EQ(At<uint16_t>(u16.get(), i, 0), kivRoundSaturateReference<uint16_t>(x)) << x;
            ASSERT_EQ(At<uint8_t>(u8.get(), i, 0), kivRoundSaturateReference<uint8_t>(x)) << x;
        }
    }
}

}  // namespace
