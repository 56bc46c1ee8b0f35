// Phase and magnitude: values with the special cases, accuracy against double arithmetic, and
// every processor path against the scalar rule.
#include <gtest/gtest.h>
#include <kiv/freq.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "freq/freq_internal.h"

namespace {

using FloatImage = CKivImgTempl<float, 32>;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kPi = 3.14159265358979323846;

// Copying the bytes is the defined way to see a float's representation.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Distance in units in the last place between two finite floats of one sign.
long Ulps(float a, float b) {
    // Without the sign bit, the bits of finite floats grow with their magnitude, and neighbours
    // differ by 1: 1.0f is 0x3F800000 and the next float 0x3F800001. Dropping the sign makes 1 and
    // -1 look equal, so callers compare signs separately.
    return std::labs(static_cast<long>(Bits(a) & 0x7FFFFFFF) -
                     static_cast<long>(Bits(b) & 0x7FFFFFFF));
}

// The values are pairs of real and imaginary parts, so their count must be even. A single row lets
// one copy fill the image without regard to any step between rows.
FloatImage OnePixelRow(const std::vector<float>& values) {
    FloatImage image(static_cast<int>(values.size() / 2), 1, 2);
    std::memcpy(image.Pixel(0, 0, 0), values.data(), values.size() * sizeof(float));
    return image;
}

struct SpecialCase {
    float re, im, phase, magnitude;
};

TEST(Spectrum, ValuesWithSignsZerosInfinitiesAndNaN) {
    const float pi = static_cast<float>(kPi);
    const float half = static_cast<float>(kPi / 2);
    const float quarter = static_cast<float>(kPi / 4);
    // Signed zeros follow atan2: a real part of -0 gives plus or minus pi by the sign of the
    // imaginary part. The pair 3e38, 3e38 has magnitude 4.24e38, beyond the largest float, hence
    // infinity. With 3e38, 1e38 the result 3.16e38 fits although the squares overflow a float.
    // Squaring 1e-45 in float would likewise give zero, yet the magnitude must survive.
    const SpecialCase cases[] = {
        {-1, 0, pi, 1},
        {0, -1, -half, 1},
        {0, 0, 0, 0},
        {3, 4, static_cast<float>(std::atan2(4.0, 3.0)), 5},
        {1, 1, quarter, static_cast<float>(std::sqrt(2.0))},
        {-1, -1, static_cast<float>(-3 * kPi / 4), static_cast<float>(std::sqrt(2.0))},
        {0.0f, -0.0f, -0.0f, 0},
        {-0.0f, 0.0f, pi, 0},
        {-0.0f, -0.0f, -pi, 0},
        {-2, -0.0f, -pi, 2},
        {kInf, 1, 0, kInf},
        {-kInf, 1, pi, kInf},
        {1, -kInf, -half, kInf},
        {kInf, kInf, quarter, kInf},
        {-kInf, -kInf, static_cast<float>(-3 * kPi / 4), kInf},
        {3e38f, 3e38f, quarter, kInf},
        {3e38f, 1e38f, static_cast<float>(std::atan2(1e38, 3e38)),
         static_cast<float>(std::sqrt(9e76 + 1e76))},
        {1e-45f, 0, 0, 1e-45f},
        {0, 1e-45f, half, 1e-45f},
        {1e-40f, 3e38f, half, 3e38f},
    };
    std::vector<float> values;
    for (const SpecialCase& c : cases) {
        values.push_back(c.re);
        values.push_back(c.im);
    }
    // Long enough that the vector loops see every case.
    for (int repeat = 0; repeat < 3; ++repeat)
        values.insert(values.end(), values.begin(), values.begin() + 2 * 20);
    const FloatImage source = OnePixelRow(values);
    const FloatImage phase = Phase(source);
    const FloatImage magnitude = Magnitude(source);
    ASSERT_EQ(phase.GetCSize(), 1);
    ASSERT_EQ(magnitude.GetXSize(), source.GetXSize());
    for (int i = 0; i < source.GetXSize(); ++i) {
        // The pixels repeat the table, so the index modulo its 20 rows finds the expected values.
        // The count is written out by hand and must follow the table.
        const SpecialCase& c = cases[i % 20];
        SCOPED_TRACE("(" + std::to_string(c.re) + ", " + std::to_string(c.im) + ")");
        // Multiples of pi/4 and the signed zeros exactly, other angles within 2 ulps.
        const float got = *phase.Pixel(i, 0, 0);
        // The sign is checked by itself because Ulps ignores it and because -0 and +0 compare
        // equal.
        EXPECT_EQ(std::signbit(got), std::signbit(c.phase)) << got;
        bool multiple = false;
        // The angles 0, pi/4, pi/2, 3pi/4 and pi, rounded to float, allow no error at all; only
        // the two cases built from atan2 get the tolerance.
        for (int k = 0; k <= 4; ++k)
            multiple |= std::fabs(c.phase) == static_cast<float>(k * kPi / 4);
        EXPECT_LE(Ulps(got, c.phase), multiple ? 0 : 2) << got;
        EXPECT_EQ(*magnitude.Pixel(i, 0, 0), c.magnitude);
    }
    // The third pixel pairs NaN with infinity. The standard hypot returns infinity there, but here
    // NaN is expected to win.
    const FloatImage nan = OnePixelRow({kNaN, 1, 1, kNaN, kNaN, kInf, 0, kNaN});
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isnan(*Phase(nan).Pixel(i, 0, 0))) << i;
        EXPECT_TRUE(std::isnan(*Magnitude(nan).Pixel(i, 0, 0))) << i;
    }
}

TEST(Spectrum, RefusesImagesWithoutTwoChannels) {
    // One channel too few and one too many are both refused with an empty image, not read as if
    // the data were pairs.
    for (int channels : {1, 3}) {
        const FloatImage source(4, 4, channels);
        EXPECT_TRUE(Phase(source).IsEmpty());
        EXPECT_TRUE(Magnitude(source).IsEmpty());
    }
    EXPECT_TRUE(Phase(FloatImage()).IsEmpty());
    EXPECT_TRUE(Magnitude(FloatImage()).IsEmpty());
}

// Values of every magnitude from tiny to huge, of both signs, and a few exact zeros.
std::vector<float> RandomComplex(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-140, 127);
    std::vector<float> v(2 * count);
    for (float& x : v) {
        // Dividing the exponent by 4 keeps most values between about 2^-35 and 2^31, so the two
        // parts of a pair are often of comparable size.
        x = random() % 50 == 0 ? 0.0f : std::ldexp(mantissa(random), exponent(random) / 4);
        // About a quarter of the values, zeros included, are replaced from the full range.
        // Exponents down to -140 reach denormals, and since the mantissa stays within 1 in size,
        // an exponent of 127 cannot overflow.
        if (random() % 4 == 0) x = std::ldexp(mantissa(random), exponent(random));
    }
    return v;
}

TEST(Spectrum, PhaseIsWithinTwoUlpsOfAtan2InDouble) {
    const std::vector<float> v = RandomComplex(200000, 3);
    const FloatImage source = OnePixelRow(v);
    const FloatImage phase = Phase(source);
    for (int i = 0; i < source.GetXSize(); ++i) {
        // The imaginary part is the first argument of atan2. The reference is rounded to float
        // just once, at the end.
        const float expected =
            static_cast<float>(std::atan2(double(v[2 * i + 1]), double(v[2 * i])));
        ASSERT_EQ(std::signbit(*phase.Pixel(i, 0, 0)), std::signbit(expected));
        // The assertion ends the test at the first bad pixel, so a broken kernel does not print up
        // to 200000 failures.
        ASSERT_LE(Ulps(*phase.Pixel(i, 0, 0), expected), 2)
            << v[2 * i] << ", " << v[2 * i + 1] << ": " << *phase.Pixel(i, 0, 0) << " for "
            << expected;
    }
}

TEST(Spectrum, MagnitudeIsTheDoubleSquareRootRounded) {
    const std::vector<float> v = RandomComplex(200000, 4);
    const FloatImage source = OnePixelRow(v);
    const FloatImage magnitude = Magnitude(source);
    for (int i = 0; i < source.GetXSize(); ++i) {
        // A float has 24 significant bits, so its square needs at most 48 and is exact in double.
        // Only the sum, the root and the final conversion round.
        const double re = v[2 * i], im = v[2 * i + 1];
        ASSERT_EQ(*magnitude.Pixel(i, 0, 0), static_cast<float>(std::sqrt(re * re + im * im)))
            << re << ", " << im;
    }
}

// Sums re^2 + im^2 whose square root lies very near the midpoint between two floats, where a
// square root taken in float goes astray.
std::vector<float> NearTies(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> base(1.0f, 2.0f);
    std::uniform_int_distribution<int> scale(-40, 40);
    std::vector<float> v;
    while (static_cast<int>(v.size()) < 2 * count) {
        const int e = scale(random);
        const float f = std::ldexp(base(random), e);
        // The midpoint needs one bit more than a float holds, so it is formed in long double.
        const long double mid = (static_cast<long double>(f) + std::nextafter(f, kInf)) / 2;
        // Solving f^2 + im^2 = mid^2 for im^2 subtracts two nearly equal squares, which needs the
        // extra precision. For f = 1 the midpoint is 1 + 2^-24, so im^2 is about 2^-23 and im
        // about 0.000345.
        const long double im2 = mid * mid - static_cast<long double>(f) * f;
        float im = static_cast<float>(std::sqrt(im2));
        // Each f yields five pairs whose im moves by single float steps, as the rounded im seldom
        // hits the tie itself.
        for (int k = -2; k <= 2; ++k) {
            v.push_back(f);
            v.push_back(im);
            im = std::nextafter(im, k < 0 ? 0.0f : kInf);
        }
    }
    return v;
}

TEST(Spectrum, EveryPathGivesTheScalarResultBitForBit) {
    const tKivSpectrumKernels* scalar = kivSpectrumKernels(kivCpuScalar);
    std::vector<float> values = RandomComplex(4000, 5);
    const std::vector<float> ties = NearTies(2000, 6);
    values.insert(values.end(), ties.begin(), ties.end());
    const float specials[] = {0.0f, -0.0f, kInf, -kInf, kNaN, 1e-45f, -3e38f, 1.0f};
    // The stride 37 is odd, so the replaced slots alternate between real and imaginary parts, and
    // each special value meets ordinary partners.
    for (size_t i = 0; i < values.size(); i += 37) values[i] = specials[(i / 37) % 8];
    const int count = static_cast<int>(values.size() / 2);
    for (eKivCpuPath path : {kivCpuSse2, kivCpuAvx2}) {
        SCOPED_TRACE(kivCpuPathName(path));
        // The skip leaves the whole test, not just this turn of the loop; comparisons made for an
        // earlier path have already counted.
        if (!kivCpuHas(path)) GTEST_SKIP() << "no " << kivCpuPathName(path) << " here";
        const tKivSpectrumKernels* kernels = kivSpectrumKernels(path);
        for (int kernel = 0; kernel < 2; ++kernel) {
            auto run = [&](const tKivSpectrumKernels* k) {
                return kernel == 0 ? k->magnitude : k->phase;
            };
            // Every alignment of source and destination, and lengths with every tail.
            for (int offset = 0; offset < 8; ++offset) {
                for (int n : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, count - 8}) {
                    // The filler -7 can be neither a magnitude nor a phase, which stays within pi
                    // of zero. The destination starts at most 3 floats in, so at least 5 filler
                    // values remain after the results to show an overrun.
                    std::vector<float> src(2 * n + 16), a(n + 8, -7.0f), b(n + 8, -7.0f);
                    std::memcpy(src.data() + offset, values.data(), 2 * n * sizeof(float));
                    run(scalar)(src.data() + offset, a.data() + offset % 4, n);
                    run(kernels)(src.data() + offset, b.data() + offset % 4, n);
                    // Comparing bytes makes NaN equal to the same NaN and tells -0 from +0,
                    // neither of which a float comparison does. The whole buffer is compared,
                    // filler included.
                    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
                        << (kernel == 0 ? "magnitude" : "phase") << ", offset " << offset
                        << ", length " << n;
                }
            }
        }
    }
}

}  // namespace
