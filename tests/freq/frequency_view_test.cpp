// Spectra made viewable: centring (and its undoing) for even and odd sizes, log(1 + x), and the
// linear map onto bytes against the library's own float to 8u conversion.
#include <gtest/gtest.h>
#include <kiv/freq.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Index x of an unshifted spectrum of size n stands for frequency x, or x - n above half.
int Frequency(int x, int n) { return x <= (n - 1) / 2 ? x : x - n; }

TEST(CentreSpectrum, PutsEachFrequencyInOrderAroundTheMiddle) {
    const int sizes[][2] = {{1, 1}, {4, 4}, {8, 2}, {5, 3}, {6, 7}, {1, 5}, {9, 1}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // Channel 0 holds the horizontal frequency, channel 1 the vertical one.
        CKivImg32f spectrum(w, h, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                *spectrum.Pixel(x, y, 0) = static_cast<float>(Frequency(x, w));
                *spectrum.Pixel(x, y, 1) = static_cast<float>(Frequency(y, h));
            }
        const CKivImg32f centred = CentreSpectrum(spectrum);
        ASSERT_EQ(centred.GetXSize(), w);
        ASSERT_EQ(centred.GetYSize(), h);
        ASSERT_EQ(centred.GetCSize(), 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(*centred.Pixel(x, y, 0), x - w / 2) << x << "," << y;
                ASSERT_EQ(*centred.Pixel(x, y, 1), y - h / 2) << x << "," << y;
            }
        const CKivImg32f back = CentreSpectrum(centred, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(*back.Pixel(x, y, c), *spectrum.Pixel(x, y, c)) << x << "," << y;
        // The source is left alone.
        EXPECT_EQ(*spectrum.Pixel(0, 0, 0), 0.0f);
    }
    EXPECT_TRUE(CentreSpectrum(CKivImg32f()).IsEmpty());
    EXPECT_TRUE(CentreSpectrum(CKivImg32f(), true).IsEmpty());
}

TEST(LogPlusOne, EveryValueOfEveryChannel) {
    const float values[] = {0.0f, 1e-10f, static_cast<float>(M_E - 1), 255.0f, -1.0f, -2.0f,
                            kInf, kNaN, FLT_MAX};
    const int n = sizeof values / sizeof values[0];
    CKivImg32f image(n, 1, 2);
    for (int i = 0; i < n; ++i) {
        *image.Pixel(i, 0, 0) = values[i];
        *image.Pixel(i, 0, 1) = -values[i] / 4;
    }
    const CKivImg32f out = LogPlusOne(image);
    ASSERT_EQ(out.GetCSize(), 2);
    EXPECT_EQ(*out.Pixel(0, 0, 0), 0.0f);
    EXPECT_EQ(*out.Pixel(1, 0, 0), 1e-10f);  // log(1 + x) formed naively would give 0
    EXPECT_FLOAT_EQ(*out.Pixel(2, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(*out.Pixel(3, 0, 0), std::log(256.0f));
    EXPECT_EQ(*out.Pixel(4, 0, 0), -kInf);
    EXPECT_TRUE(std::isnan(*out.Pixel(5, 0, 0)));
    EXPECT_EQ(*out.Pixel(6, 0, 0), kInf);
    EXPECT_TRUE(std::isnan(*out.Pixel(7, 0, 0)));
    EXPECT_FLOAT_EQ(*out.Pixel(8, 0, 0), std::log(FLT_MAX));
    for (int i = 0; i < n; ++i) {
        const float want = std::log1p(-values[i] / 4);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(*out.Pixel(i, 0, 1))) << i;
        } else {
            EXPECT_EQ(*out.Pixel(i, 0, 1), want) << i;
        }
    }
    EXPECT_TRUE(LogPlusOne(CKivImg32f()).IsEmpty());
}

// The map as written out: the scaled floats, then the library's float to 8u conversion.
CKivImg8u ScaledThenConverted(const CKivImg32f& image, double lo, double hi) {
    CKivImg32f scaled(image.GetXSize(), image.GetYSize(), image.GetCSize());
    for (int y = 0; y < image.GetYSize(); ++y)
        for (int i = 0; i < image.GetXSize() * image.GetCSize(); ++i) {
            const double x = image.Pixel(0, y, 0)[i];
            scaled.Pixel(0, y, 0)[i] = static_cast<float>((x - lo) * (255.0 / (hi - lo)));
        }
    return CKivImg8u(scaled);
}

void ExpectSameBytes(const CKivImg8u& got, const CKivImg8u& want) {
    ASSERT_EQ(got.GetXSize(), want.GetXSize());
    ASSERT_EQ(got.GetYSize(), want.GetYSize());
    ASSERT_EQ(got.GetCSize(), want.GetCSize());
    for (int y = 0; y < want.GetYSize(); ++y)
        for (int i = 0; i < want.GetXSize() * want.GetCSize(); ++i)
            ASSERT_EQ(+got.Pixel(0, y, 0)[i], +want.Pixel(0, y, 0)[i]) << i << "," << y;
}

TEST(ScaleTo8u, MapsTheRangeAsConversionRounds) {
    // Values that land on and beside the halves of the byte scale, beyond both ends, and the
    // special values.
    CKivImg32f image(7, 3, 3);
    const float special[] = {kNaN, kInf, -kInf};
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 21; ++i) {
            image.Pixel(0, y, 0)[i] = static_cast<float>(std::sin(i * 0.7 + y) * 40.0 + 10.0);
        }
    for (int k = 0; k < 3; ++k) image.Pixel(0, 2, 0)[3 * k] = special[k];
    image.Pixel(0, 1, 0)[4] = -30.0f;  // the least finite value
    image.Pixel(0, 1, 0)[5] = 50.0f;   // the largest
    const float halves[] = {0.5f, 1.5f, 2.4999998f, -0.5f};
    for (int i = 0; i < 4; ++i) image.Pixel(0, 0, 0)[i] = halves[i];
    const CKivImg8u bytes = ScaleTo8u(image, 0, 255);  // scale 1: the rounding rule itself
    const int rounded[] = {1, 2, 2, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes.Pixel(0, 0, 0)[i], rounded[i]) << halves[i];
    const struct {
        double lo, hi;
    } ranges[] = {{-30, 50}, {0, 50}, {0, 255}, {-10, 20}, {-M_PI, M_PI}, {50, -30}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.lo) + " ... " + std::to_string(r.hi));
        ExpectSameBytes(ScaleTo8u(image, r.lo, r.hi), ScaledThenConverted(image, r.lo, r.hi));
    }
    // The defaults are the least and the largest finite values; NaN gives 0, infinities
    // saturate.
    const CKivImg8u full = ScaleTo8u(image);
    ExpectSameBytes(full, ScaleTo8u(image, -30, 50));
    ExpectSameBytes(ScaleTo8u(image, 0.0), ScaleTo8u(image, 0, 50));
    EXPECT_EQ(full.Pixel(0, 1, 0)[4], 0);
    EXPECT_EQ(full.Pixel(0, 1, 0)[5], 255);
    EXPECT_EQ(full.Pixel(0, 2, 0)[0], 0);
    EXPECT_EQ(full.Pixel(0, 2, 0)[3], 255);
    EXPECT_EQ(full.Pixel(0, 2, 0)[6], 0);
}

TEST(ScaleTo8u, FlatAndEmptyImages) {
    CKivImg32f flat(4, 2, 1);
    flat.Assign(7.0f);
    const CKivImg8u zeros = ScaleTo8u(flat);
    ASSERT_EQ(zeros.GetXSize(), 4);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(*zeros.Pixel(x, 1, 0), 0);
    CKivImg32f none(2, 2, 1);
    none.Assign(kNaN);
    EXPECT_EQ(*ScaleTo8u(none).Pixel(1, 1, 0), 0);
    EXPECT_EQ(*ScaleTo8u(flat, 0.0).Pixel(3, 1, 0), 255);
    EXPECT_TRUE(ScaleTo8u(CKivImg32f()).IsEmpty());
}

}  // namespace
