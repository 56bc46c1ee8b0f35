// Grey and colour conversion: the values, channel order, round trips, row padding, the typed
// image forms, and every vector path against the scalar rule.
#include <gtest/gtest.h>
#include <kiv/analysis.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/analysis_internal.h"
#include "core/core_internal.h"
#include "core/stream_store.h"

namespace {

typedef CKivImgTempl<unsigned char, 8> Bytes;

// Converts a picture of one pixel, with steps of 3 and 1 bytes, through the public row-step
// function.
unsigned char GreyOf(unsigned char a, unsigned char b, unsigned char c) {
    unsigned char colour[3] = {a, b, c}, grey = 0;
    kivRGBToGray(colour, 3, &grey, 1, 1, 1);
    return grey;
}

TEST(Colour, GreyIsTheMeanRoundedDownInAnyChannelOrder) {
    struct Case {
        unsigned char c[3];
        int grey;
    };
    const Case cases[] = {{{10, 20, 31}, 20}, {{255, 255, 255}, 255}, {{255, 255, 254}, 254},
                          {{1, 1, 0}, 0},     {{0, 0, 2}, 0},         {{0, 0, 3}, 1},
                          {{0, 0, 0}, 0},     {{254, 255, 255}, 254}, {{100, 0, 200}, 100}};
    for (const Case& k : cases) {
        unsigned char c[3] = {k.c[0], k.c[1], k.c[2]};
        // next_permutation visits every order only when it starts from the sorted one. Equal
        // values are not repeated: 10, 20, 31 gives six orders, 255, 255, 254 three, and 255, 255,
        // 255 one.
        std::sort(c, c + 3);
        do {
            SCOPED_TRACE(testing::Message() << int(c[0]) << " " << int(c[1]) << " " << int(c[2]));
            EXPECT_EQ(GreyOf(c[0], c[1], c[2]), k.grey);
        } while (std::next_permutation(c, c + 3));
    }
}

// Each path's row kernels give the scalar results for every length up to a few vectors, from
// every byte offset, and write nothing past the row.
TEST(Colour, EveryPathMatchesTheScalarRule) {
    std::mt19937 random(5);
    const int kMax = 300;
    std::vector<unsigned char> colour(3 * kMax + 64), grey(kMax + 64);
    for (unsigned char& b : colour) b = static_cast<unsigned char>(random());
    for (unsigned char& b : grey) b = static_cast<unsigned char>(random());
    // All sums 0 .. 765 appear in the first 766 pixels of a long row.
    std::vector<unsigned char> sums(3 * 766);
    // Fills the channels one after another up to 255 so that pixel s sums to exactly s: s = 300
    // gives 255, 45, 0 and s = 600 gives 255, 255, 90.
    for (int s = 0; s < 766; ++s) {
        sums[3 * s] = static_cast<unsigned char>(std::min(s, 255));
        sums[3 * s + 1] = static_cast<unsigned char>(std::min(std::max(s - 255, 0), 255));
        sums[3 * s + 2] = static_cast<unsigned char>(std::max(s - 510, 0));
    }
    const tKivColourKernels* scalar = kivColourKernels(kivCpuScalar);
    for (const eKivCpuPath path : {kivCpuScalar, kivCpuSse2, kivCpuAvx2}) {
        SCOPED_TRACE(kivCpuPathName(path));
        // GTEST_SKIP returns from the whole test, not just this round of the loop, so paths listed
        // after a missing one are not run. The scalar path comes first and AVX2 last.
        if (!kivCpuHas(path)) GTEST_SKIP() << "no " << kivCpuPathName(path);
        const tKivColourKernels* k = kivColourKernels(path);
        for (int n = 0; n <= 100; ++n) {
            for (int offset = 0; offset < 32; ++offset) {
                // Whole buffers are compared, not just the n results, so a byte written before the
                // offset or after the row breaks the 0xA5 pattern and fails. The 64 spare bytes
                // leave room for the largest offset, 31, and for such overruns.
                std::vector<unsigned char> want(kMax + 64, 0xA5), got(kMax + 64, 0xA5);
                scalar->toGray(colour.data() + offset, want.data() + offset, n);
                k->toGray(colour.data() + offset, got.data() + offset, n);
                ASSERT_EQ(got, want) << "toGray n " << n << " offset " << offset;
                std::vector<unsigned char> wantC(3 * kMax + 64, 0x5A), gotC(3 * kMax + 64, 0x5A);
                scalar->toColour(grey.data() + offset, wantC.data() + offset, n);
                k->toColour(grey.data() + offset, gotC.data() + offset, n);
                ASSERT_EQ(gotC, wantC) << "toColour n " << n << " offset " << offset;
            }
        }
        // The streamed form, from every offset in a cache line, for rows that end before the
        // first whole line, in it, and some lines past it.
        for (int n = 0; n <= kMax; ++n) {
            // Sixty-four consecutive offsets put the row start at every position in a 64-byte
            // line, wherever the vector's storage begins. A row is 3 * n bytes, so n = 0 to 21
            // covers rows shorter than one line and n = 300 gives 900 bytes. The source offset
            // runs modulo 7, so source and destination alignments vary against each other.
            for (int offset = 0; offset < 64; ++offset) {
                std::vector<unsigned char> want(3 * kMax + 128, 0x5A), got(3 * kMax + 128, 0x5A);
                scalar->toColour(grey.data() + offset % 7, want.data() + offset, n);
                k->toColourStreamed(grey.data() + offset % 7, got.data() + offset, n);
                // Streamed stores are weakly ordered, so the fence stands between the row and the
                // reading of its bytes.
                kivStreamFence();
                ASSERT_EQ(got, want) << "toColourStreamed n " << n << " offset " << offset;
            }
        }
        std::vector<unsigned char> out(766 + 1, 0xEE);
        k->toGray(sums.data(), out.data(), 766);
        // Compared with s / 3 directly instead of with the scalar kernel, so an error shared by
        // all paths would still be found. The extra last byte of out detects a write past pixel
        // 765.
        for (int s = 0; s < 766; ++s) ASSERT_EQ(out[s], s / 3) << "sum " << s;
        EXPECT_EQ(out[766], 0xEE);
    }
}

// Rows with padding on both sides: the padding keeps its bytes, and heights or widths of 0 or
// less write nothing.
TEST(Colour, StepsWithPaddingLeaveThePaddingAlone) {
    // A colour row has 111 bytes of pixels in a step of 124, and a grey row 37 in a step of 44, so
    // a routine that took rows as contiguous would go wrong from the second row on.
    const int w = 37, h = 5, colourStep = 3 * w + 13, greyStep = w + 7;
    std::vector<unsigned char> colour(colourStep * h), grey(greyStep * h, 0xCC);
    std::mt19937 random(9);
    for (unsigned char& b : colour) b = static_cast<unsigned char>(random());
    const std::vector<unsigned char> colourBefore = colour;
    kivRGBToGray(colour.data(), colourStep, grey.data(), greyStep, w, h);
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < greyStep; ++x) {
            const unsigned char* c = &colour[r * colourStep + 3 * x];
            const int want = x < w ? (c[0] + c[1] + c[2]) / 3 : 0xCC;
            ASSERT_EQ(grey[r * greyStep + x], want) << r << " " << x;
        }
    }
    std::vector<unsigned char> back(colourStep * h, 0x33);
    kivGrayToRGB(grey.data(), greyStep, back.data(), colourStep, w, h);
    for (int r = 0; r < h; ++r) {
        for (int b = 0; b < colourStep; ++b) {
            // Each grey value fills three neighbouring bytes, so byte b belongs to pixel b / 3:
            // bytes 108 to 110 come from pixel 36, and 111 to 123 are padding that keeps 0x33.
            const int want = b < 3 * w ? grey[r * greyStep + b / 3] : 0x33;
            ASSERT_EQ(back[r * colourStep + b], want) << r << " " << b;
        }
    }
    EXPECT_EQ(colour, colourBefore);

    // Copies taken after the valid conversions; the calls below must leave both destinations equal
    // to them.
    const std::vector<unsigned char> greyBefore = grey, backBefore = back;
    for (const int height : {0, -1}) {
        kivRGBToGray(colour.data(), colourStep, grey.data(), greyStep, w, height);
        kivGrayToRGB(grey.data(), greyStep, back.data(), colourStep, w, height);
    }
    for (const int width : {0, -3}) {
        kivRGBToGray(colour.data(), colourStep, grey.data(), greyStep, width, h);
        kivGrayToRGB(grey.data(), greyStep, back.data(), colourStep, width, h);
    }
    EXPECT_EQ(grey, greyBefore);
    EXPECT_EQ(back, backBefore);
}

// The steps are wider than the two pixels: 4 bytes for grey and 8 for colour, of which 6 are
// written. The view passed as destination must still point at the first row afterwards, so
// advancing through the rows may not show in the caller's object.
TEST(Colour, ViewFormForwardsAndKeepsTheView) {
    unsigned char grey[2 * 4] = {7, 8, 0, 0, 9, 10, 0, 0};
    unsigned char colour[2 * 8];
    std::fill(colour, colour + 16, 0x77);
    Kiv2DPtr<unsigned char> destination(colour, 8);
    kivGrayToRGB(Kiv2DPtr<unsigned char>(grey, 4), destination, 2, 2);
    EXPECT_EQ(destination.ptr, colour);
    EXPECT_EQ(destination.step, 8);
    const unsigned char want[16] = {7, 7, 7, 8, 8, 8, 0x77, 0x77, 9, 9, 9, 10, 10, 10, 0x77, 0x77};
    EXPECT_TRUE(std::equal(colour, colour + 16, want));
}

// Values are drawn by row, then pixel, then channel, so a seed and a size fix the picture. Only
// pixels are set; row padding stays as the constructor left it.
Bytes RandomImage(int w, int h, int channels, unsigned seed) {
    Bytes image(w, h, channels);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                *image.Pixel(x, y, c) = static_cast<unsigned char>(random());
            }
        }
    }
    return image;
}

// Grey to colour and back gives the grey image again; the new images are whole, cleared in
// their padding, and share nothing with the source.
TEST(Colour, RoundTripOfTypedImages) {
    const Bytes grey = RandomImage(45, 7, 1, 21);
    const Bytes colour = GrayToColor(grey);
    ASSERT_EQ(colour.GetXSize(), 45);
    ASSERT_EQ(colour.GetYSize(), 7);
    ASSERT_EQ(colour.GetCSize(), 3);
    // colorModel and channelSeq are four-character fields with no promised terminator, so the
    // length is given explicitly.
    EXPECT_EQ(std::string(colour.GetIplImageConst()->colorModel, 3), "RGB");
    EXPECT_EQ(std::string(colour.GetIplImageConst()->channelSeq, 3), "BGR");
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 45; ++x) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(*colour.Pixel(x, y, c), *grey.Pixel(x, y, 0));
        }
    }
    // The way back is exact, since three equal channels g give 3 * g / 3 = g without rounding.
    const Bytes back = ColorToGray(colour);
    ASSERT_EQ(back.GetCSize(), 1);
    ASSERT_EQ(back.GetBufferSize(), grey.GetBufferSize());
    EXPECT_TRUE(std::equal(back.GetBufferConst(), back.GetBufferConst() + back.GetBufferSize(),
                           grey.GetBufferConst()));  // padding included: both are zero there
    EXPECT_NE(back.GetBufferConst(), grey.GetBufferConst());
    for (int y = 0; y < 7; ++y) {
        const char* row = colour.GetBufferConst(0, y);
        // Pixels end at byte 135 of each row; the rest, up to the width step, must be zero.
        for (int b = 3 * 45; b < colour.GetWidthStep(); ++b) ASSERT_EQ(row[b], 0);
    }
}

TEST(Colour, ColorToGrayConvertsTheWholeImageAndDropsTheRoi) {
    Bytes colour = RandomImage(5, 4, 3, 4);
    // The region covers 4 of the 20 pixels. The result must still be 5 x 4, with every pixel
    // converted and no region of its own.
    colour.SetROI(1, 1, 2, 2, 0);
    const Bytes grey = ColorToGray(colour);
    ASSERT_EQ(grey.GetXSize(), 5);
    ASSERT_EQ(grey.GetYSize(), 4);
    EXPECT_FALSE(grey.HasROI());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const int sum =
                *colour.Pixel(x, y, 0) + *colour.Pixel(x, y, 1) + *colour.Pixel(x, y, 2);
            ASSERT_EQ(*grey.Pixel(x, y, 0), sum / 3);
        }
    }
}

// Sources of the wrong kind give empty images.
TEST(Colour, WrongChannelCountsGiveEmptyImages) {
    EXPECT_TRUE(ColorToGray(Bytes()).IsEmpty());
    EXPECT_TRUE(GrayToColor(Bytes()).IsEmpty());
    // Three is the only channel count ColorToGray takes, so the counts on both sides of it are
    // tried; GrayToColor below likewise takes only one.
    for (const int channels : {1, 2, 4}) {
        SCOPED_TRACE(channels);
        EXPECT_TRUE(ColorToGray(Bytes(6, 3, channels)).IsEmpty());
    }
    for (const int channels : {2, 3}) {
        SCOPED_TRACE(channels);
        EXPECT_TRUE(GrayToColor(Bytes(6, 3, channels)).IsEmpty());
    }
    // A three-channel header of another depth attached to an 8-bit object.
    Bytes wide;
    wide.Attach(kivCreateImage(eIpl16u, 4, 2, 3, true, nullptr, nullptr));
    // The channel count is right here, so only a check of the header's depth can refuse the image;
    // the object's static type still says 8 bits.
    EXPECT_TRUE(ColorToGray(wide).IsEmpty());
}

}  // namespace
