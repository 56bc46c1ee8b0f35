// Image headers, pixel blocks, fills, border modes and plane views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/core_internal.h"

// The records keep the published layout on LP64.
static_assert(sizeof(IplROI) == 20, "IplROI is five ints");
#if defined(__LP64__)
static_assert(sizeof(IplImage) == 144, "IplImage size");
static_assert(offsetof(IplImage, roi) == 48, "roi offset");
static_assert(offsetof(IplImage, imageSize) == 80, "imageSize offset");
// imageSize ends at byte 84, and the 8-byte alignment of the pointer moves imageData to 88. The
// same happens before imageDataOrigin, where BorderConst ends at 132.
static_assert(offsetof(IplImage, imageData) == 88, "imageData offset");
static_assert(offsetof(IplImage, widthStep) == 96, "widthStep offset");
static_assert(offsetof(IplImage, BorderMode) == 100, "BorderMode offset");
static_assert(offsetof(IplImage, BorderConst) == 116, "BorderConst offset");
static_assert(offsetof(IplImage, imageDataOrigin) == 136, "imageDataOrigin offset");
static_assert(offsetof(IplConvKernelFP, values) == offsetof(IplConvKernel, values),
              "kernel records share their first fields");
#endif
static_assert(sizeof(eIplBase_Type) == sizeof(int), "element type is an int");
// The low byte holds the bits per element, 0x20 for 32, and the top bit marks a signed integer.
// 0x40000000 marks packed rows, so 0xC0000020 carries both marks.
static_assert(static_cast<eIplBase_Type>(0x80000020) == eIpl32s, "codes cast from their hex form");
static_assert(static_cast<eIplBase_Type>(0xC0000020) == eIpl32sPacked, "packed integer code");
static_assert(static_cast<eIplBase_Type>(0x40000020) == eIpl32fPacked, "packed float code");
static_assert(static_cast<eIplBase_Type>(0x80000008) == eIpl8s && eIpl16s == KIV_DEPTH_16S,
              "signed codes");

namespace {

// Takes exactly four bytes, zeros included. "GRAY" fills the whole field and leaves no room for a
// terminator, so a C string comparison could read past it.
std::string Four(const char* p) { return std::string(p, 4); }

struct ImageDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};

// One call and what it must produce. model and seq are passed as given, with null asking for the
// defaults; the fields from depth on are expectations.
struct CreateCase {
    eIplBase_Type type;
    int width, height, channels;
    const char* model;  // argument
    const char* seq;
    int depth, align, widthStep, imageSize;
    const char* wantModel;  // four bytes
    const char* wantSeq;
};

TEST(CreateImage, DefaultsByElementType) {
    // A row is width times channels times element size, rounded up to align: 17 elements of 16u
    // take 34 bytes, so widthStep is 64 and two rows make 128. In these cases only three-channel
    // 8u images use the names passed in, or RGB and BGR by default; the others get GRAY even when
    // RGB is passed. A width of 0 still gives an image, with both sizes 0.
    const CreateCase cases[] = {
        {eIpl8u, 10, 3, 3, nullptr, nullptr, 8, 32, 32, 96, "RGB\0", "BGR\0"},
        {eIpl8u, 10, 3, 1, nullptr, nullptr, 8, 32, 32, 96, "GRAY", "GRAY"},
        {eIpl8u, 10, 3, 4, nullptr, nullptr, 8, 32, 64, 192, "GRAY", "GRAY"},
        {eIpl8u, 10, 3, 3, "HSV", "ABC", 8, 32, 32, 96, "HSV\0", "ABC\0"},
        {eIpl32f, 10, 3, 1, "RGB", "BGR", 32, 32, 64, 192, "GRAY", "GRAY"},
        {eIpl32fPacked, 10, 3, 1, nullptr, nullptr, 32, 4, 40, 120, "GRAY", "GRAY"},
        {eIpl32sPacked, 10, 3, 1, nullptr, nullptr, KIV_DEPTH_32S, 4, 40, 120, "GRAY", "GRAY"},
        {eIpl16u, 17, 2, 1, "RGB", nullptr, 16, 32, 64, 128, "GRAY", "GRAY"},
        {eIpl8s, 33, 1, 1, nullptr, nullptr, KIV_DEPTH_8S, 32, 64, 64, "GRAY", "GRAY"},
        {eIpl16s, 3, 2, 3, nullptr, nullptr, KIV_DEPTH_16S, 32, 32, 64, "GRAY", "GRAY"},
        {eIpl32s, 0, 4, 1, nullptr, nullptr, KIV_DEPTH_32S, 32, 0, 0, "GRAY", "GRAY"},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << std::hex << c.type << std::dec << " "
                                        << c.width << "x" << c.height << "x" << c.channels);
        std::unique_ptr<IplImage, ImageDeleter> image(
            kivCreateImage(c.type, c.width, c.height, c.channels, true, c.model, c.seq));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->nSize, static_cast<int>(sizeof(IplImage)));
        EXPECT_EQ(image->depth, c.depth);
        // The packed types report the same depth as their unpacked forms, so align is what tells
        // them apart: 4 instead of 32.
        EXPECT_EQ(image->align, c.align);
        EXPECT_EQ(image->widthStep, c.widthStep);
        EXPECT_EQ(image->imageSize, c.imageSize);
        EXPECT_EQ(Four(image->colorModel), Four(c.wantModel));
        EXPECT_EQ(Four(image->channelSeq), Four(c.wantSeq));
        EXPECT_EQ(image->nChannels, c.channels);
        EXPECT_EQ(image->imageData, image->imageDataOrigin);
        EXPECT_EQ(image->roi, nullptr);
        EXPECT_EQ(image->dataOrder, 0);
        EXPECT_EQ(image->origin, 0);
        for (int i = 0; i < c.imageSize; ++i) ASSERT_EQ(image->imageData[i], 0);
    }
}

TEST(CreateImage, RefusesWhatItCannotRepresent) {
    const struct {
        // The type is a plain int, so that the table can hold codes that name no element type.
        int type, width, height, channels;
    } cases[] = {
        {7, 4, 4, 1},                   // not an element type
        {0x40000008, 4, 4, 1},          // packed bit on a byte type
        {eIpl8u, -1, 4, 1},
        {eIpl8u, 4, -1, 1},
        {eIpl8u, 4, 4, -3},
        {eIpl32f, 65536, 65536, 1},     // 16 GiB: imageSize does not fit in an int
        {eIpl8u, 0x7FFFFFFF, 1, 1},     // the row rounds past the int range
        {eIpl32s, 1 << 20, 1, 1 << 10}, // the row alone overflows
        {eIpl32f, 0x7FFFFFFF, 1, 0x7FFFFFFF},  // even a 64-bit product of the three overflows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << std::dec << " " << c.width
                                        << "x" << c.height << "x" << c.channels);
        // Refusal shows as a null result, so there is nothing to release.
        EXPECT_EQ(kivCreateImage(static_cast<eIplBase_Type>(c.type), c.width, c.height,
                                 c.channels, false, nullptr, nullptr),
                  nullptr);
    }
}

// Row size is channels * bits * width, rounded up to whole bytes and then to align. Ten 1-bit
// pixels take 10 bits, so 2 bytes, so 4 with align 4; 33 of them take 5 bytes with align 1. The
// sign mark in KIV_DEPTH_16S must not enter the product: 3 * 16 bits are 6 bytes, rounded to 8.
TEST(CreateImageHeader, RowSizeCountsBits) {
    const struct {
        int channels, depth, width, height, align, widthStep, imageSize;
    } cases[] = {
        {3, 8, 10, 2, 4, 32, 64},
        {1, 1, 10, 3, 4, 4, 12},
        {1, 1, 33, 1, 1, 5, 5},
        {1, KIV_DEPTH_16S, 3, 2, 8, 8, 16},
        {2, 32, 5, 1, 16, 48, 48},
        {1, 8, 0, 5, 4, 0, 0},
    };
    char gray[] = "GRAY";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x depth " << c.depth << " x " << c.width
                                        << " align " << c.align);
        IplImage* image = kivCreateImageHeader(c.channels, 0, c.depth, gray, gray, 0, 0, c.align,
                                               c.width, c.height, nullptr, nullptr, nullptr,
                                               nullptr);
        EXPECT_EQ(image->widthStep, c.widthStep);
        EXPECT_EQ(image->imageSize, c.imageSize);
        // A header starts without pixels, and KIV_FREE_ALL must cope with that below.
        EXPECT_EQ(image->imageData, nullptr);
        EXPECT_EQ(image->nSize, static_cast<int>(sizeof(IplImage)));
        kivDeallocate(image, KIV_FREE_ALL);
    }
}

TEST(CreateImageHeader, StoresEveryArgument) {
    char model[] = "RGBA";
    char seq[] = "BGRA";
    IplROI* roi = kivCreateROI(1, 2, 3, 4, 5);
    int tag = 0;
    // The image takes over the ROI record itself, not a copy, so the test must not free it. The
    // address of tag is only stored as imageId.
    IplImage* image = kivCreateImageHeader(4, 3, 8, model, seq, 1, 1, 8, 7, 2, roi, nullptr,
                                           &tag, nullptr);
    EXPECT_EQ(image->nChannels, 4);
    EXPECT_EQ(image->alphaChannel, 3);
    EXPECT_EQ(Four(image->colorModel), "RGBA");
    EXPECT_EQ(Four(image->channelSeq), "BGRA");
    EXPECT_EQ(image->dataOrder, 1);
    EXPECT_EQ(image->origin, 1);
    EXPECT_EQ(image->align, 8);
    EXPECT_EQ(image->roi, roi);
    EXPECT_EQ(image->imageId, &tag);
    EXPECT_EQ(image->ID, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image->BorderMode[i], 0);
        EXPECT_EQ(image->BorderConst[i], 0);
    }
    // The 1 asks for a fill, and an 8-bit image takes the low byte of the value, so 0x1234 writes
    // 0x34.
    kivAllocateImage(image, 1, 0x1234);
    EXPECT_EQ(image->imageData, image->imageDataOrigin);
    for (int i = 0; i < image->imageSize; ++i) ASSERT_EQ(image->imageData[i], 0x34);
    kivDeallocate(image, KIV_FREE_ALL);  // frees the ROI too (the sanitizer run checks)
}

// Reads the whole block as T, padding included and whatever the depth, so the caller picks T.
// Bytes left over after the last full T are not looked at. Comparing bits instead of values keeps
// -0.0 apart from 0.0.
template <typename T>
void ExpectAll(const IplImage* image, T value) {
    const T* p = reinterpret_cast<const T*>(image->imageData);
    const int n = image->imageSize / static_cast<int>(sizeof(T));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(std::memcmp(&p[i], &value, sizeof(T)), 0) << "element " << i;
    }
}

TEST(Set, FillsTheWholeBlockByDepth) {
    std::unique_ptr<IplImage, ImageDeleter> u8(kivCreateImage(eIpl8u, 10, 3, 1, false, 0, 0));
    kivSet(u8.get(), 0x1234);
    ExpectAll<uint8_t>(u8.get(), 0x34);  // padding included
    std::unique_ptr<IplImage, ImageDeleter> s16(kivCreateImage(eIpl16s, 5, 3, 1, false, 0, 0));
    kivSet(s16.get(), -1);
    ExpectAll<int16_t>(s16.get(), -1);
    std::unique_ptr<IplImage, ImageDeleter> f32(kivCreateImage(eIpl32f, 5, 3, 2, false, 0, 0));
    // The integer is converted to a float: the block must hold 3.0f, not the bits of the integer
    // 3.
    kivSet(f32.get(), 3);
    ExpectAll<float>(f32.get(), 3.0f);
    std::unique_ptr<IplImage, ImageDeleter> s32(kivCreateImage(eIpl32s, 5, 3, 2, false, 0, 0));
    kivSet(s32.get(), -70000);
    ExpectAll<int32_t>(s32.get(), -70000);
    kivSet(s32.get(), 0);
    ExpectAll<int32_t>(s32.get(), 0);
}

TEST(Set, LeavesUnknownDepthsAlone) {
    std::unique_ptr<IplImage, ImageDeleter> image(kivCreateImage(eIpl8u, 4, 2, 1, true, 0, 0));
    image->depth = 24;
    kivSet(image.get(), 5);
    ExpectAll<uint8_t>(image.get(), 0);
    image->depth = 8;
}

// -0.0 has its sign bit set, so storing it as it is would leave 0x80000000 in each element. NaN
// clears the block too.
TEST(SetFP, ZeroNegativeZeroAndNaNClear) {
    char gray[] = "GRAY";
    const float zeros[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float z : zeros) {
        IplImage* image = kivCreateImageHeader(1, 0, 32, gray, gray, 0, 0, 4, 3, 3, nullptr,
                                               nullptr, nullptr, nullptr);
        kivAllocateImageFP(image, 1, z);
        ExpectAll<uint32_t>(image, 0u);  // all-zero bits, not -0.0
        // A non-zero fill comes first; otherwise the second clear would pass even if it wrote
        // nothing.
        kivSetFP(image, 2.5f);
        ExpectAll<float>(image, 2.5f);
        kivSetFP(image, z);
        ExpectAll<uint32_t>(image, 0u);
        kivDeallocate(image, KIV_FREE_ALL);
    }
}

TEST(SetFP, StaysInsideBlocksOfNarrowDepths) {
    // 16 bytes of 8u: a float fill writes at most four words.
    std::unique_ptr<IplImage, ImageDeleter> image(kivCreateImage(eIpl8u, 16, 1, 1, true, 0, 0));
    kivSetFP(image.get(), 1.0f);
    // The fill takes no account of the 8u depth, so the bytes must read back as floats.
    ExpectAll<float>(image.get(), 1.0f);
}

// The third argument of the first call, 15, names all four sides; 1 names side 0, and 12 = 4 + 8
// names sides 2 and 3. Sides not named keep their mode. Mode 0 replaces all four constants with 7
// although it names one side, and mode 2 leaves them, so the 5 is not stored.
TEST(BorderMode, SidesAndConstants) {
    std::unique_ptr<IplImage, ImageDeleter> image(kivCreateImage(eIpl8u, 2, 2, 1, true, 0, 0));
    kivSetBorderMode(image.get(), 3, 15, 9);
    kivSetBorderMode(image.get(), 0, 1, 7);
    EXPECT_EQ(image->BorderMode[0], 0);
    EXPECT_EQ(image->BorderMode[1], 3);
    for (int c : image->BorderConst) EXPECT_EQ(c, 7);
    kivSetBorderMode(image.get(), 2, 12, 5);
    EXPECT_EQ(image->BorderMode[0], 0);
    EXPECT_EQ(image->BorderMode[1], 3);
    EXPECT_EQ(image->BorderMode[2], 2);
    EXPECT_EQ(image->BorderMode[3], 2);
    for (int c : image->BorderConst) EXPECT_EQ(c, 7);
}

TEST(Plane, WholeImageAndROI) {
    std::unique_ptr<IplImage, ImageDeleter> image(kivCreateImage(eIpl8u, 10, 3, 3, true, 0, 0));
    tKivPlane whole = kivGetPlane(image.get(), true);
    EXPECT_EQ(whole.data, image->imageData);
    EXPECT_EQ(whole.elements, 30);
    EXPECT_EQ(whole.rows, 3);
    EXPECT_EQ(whole.step, 32);
    image->roi = kivCreateROI(0, 2, 1, 4, 2);
    tKivPlane roi = kivGetPlane(image.get(), true);
    // The offset is one row of 32 bytes plus 2 pixels of 3 one-byte channels, 6 bytes. The width
    // of 4 pixels becomes 12 elements.
    EXPECT_EQ(roi.data, image->imageData + 1 * 32 + 6);
    EXPECT_EQ(roi.elements, 12);
    EXPECT_EQ(roi.rows, 2);
    tKivPlane ignored = kivGetPlane(image.get(), false);
    EXPECT_EQ(ignored.data, image->imageData);
    EXPECT_EQ(ignored.elements, 30);

    std::unique_ptr<IplImage, ImageDeleter> f(kivCreateImage(eIpl32f, 8, 4, 2, true, 0, 0));
    f->roi = kivCreateROI(0, 3, 2, 1, 1);
    // Here the element size counts as well: 2 rows of 64 bytes, then 3 pixels of 2 channels of 4
    // bytes, give offset 152.
    EXPECT_EQ(kivGetPlane(f.get(), true).data, f->imageData + 2 * f->widthStep + 3 * 2 * 4);

    // A null image gives an empty view, so a loop over its rows does nothing.
    tKivPlane none = kivGetPlane(nullptr, true);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.step, 0);
    EXPECT_EQ(none.elements, 0);
    EXPECT_EQ(none.rows, 0);
}

TEST(Deallocate, FlagsReleaseTheNamedParts) {
    IplImage* image = kivCreateImage(eIpl8u, 4, 4, 1, true, 0, 0);
    image->roi = kivCreateROI(0, 0, 0, 1, 1);
    // Kept to compare addresses after the block is freed; it must not be read through.
    char* origin = image->imageDataOrigin;
    kivDeallocate(image, KIV_FREE_ROI | KIV_FREE_DATA);
    EXPECT_EQ(image->roi, nullptr);
    EXPECT_EQ(image->imageData, nullptr);
    EXPECT_EQ(image->imageDataOrigin, origin);  // left as it was
    // The header outlives a partial release and can take a new block.
    kivAllocateImage(image, 0, 0);
    kivDeallocate(image, KIV_FREE_ALL);  // no ROI: data and header only
}

TEST(CheckedSizes, RejectsOverflowAndBadAlignment) {
    // Starting at -1 shows that both outputs are really written.
    int step = -1, size = -1;
    EXPECT_TRUE(kivCheckedSizes(30, 3, 4, &step, &size));
    EXPECT_EQ(step, 32);
    EXPECT_EQ(size, 96);
    // 30 is a multiple of 3, so it is the alignment itself that is refused, not the row size.
    EXPECT_FALSE(kivCheckedSizes(30, 3, 3, &step, &size));
    EXPECT_FALSE(kivCheckedSizes(30, 3, 0, &step, &size));
    EXPECT_FALSE(kivCheckedSizes(-1, 3, 4, &step, &size));
    // 2^20 * 2^11 is 2^31, one more than an int holds; one row fewer fits.
    EXPECT_FALSE(kivCheckedSizes(1 << 20, 1 << 11, 4, &step, &size));
    EXPECT_TRUE(kivCheckedSizes(1 << 20, (1 << 11) - 1, 4, &step, &size));
    // The product alone would fit, but rounding the row up to a multiple of 4 gives 2^31.
    EXPECT_FALSE(kivCheckedSizes(0x7FFFFFFF, 1, 4, &step, &size));
}

}  // namespace
