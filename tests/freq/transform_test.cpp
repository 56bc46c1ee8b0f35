// Image transforms: sizes, padding, transposition, worked transforms, agreement with transforms
// computed in double and with the literal row/column route, round trips and refusals.
#include <gtest/gtest.h>
#include <kiv/freq.h>
#include <kiv/numeric.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using FloatImage = CKivImgTempl<float, 32>;
using Complex = std::complex<double>;
const double kPi = 3.14159265358979323846;

// Each seed gives the same image on every run with a given standard library, so a failure can be
// repeated. The nesting of the loops fixes which value lands where.
FloatImage RandomImage(int width, int height, int channels, unsigned seed) {
    FloatImage image(width, height, channels);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) *image.Pixel(x, y, c) = values(random);
        }
    }
    return image;
}

// The values of an image as complex numbers (a one-channel image is real), row-major.
std::vector<Complex> Values(const FloatImage& image) {
    std::vector<Complex> v;
    for (int y = 0; y < image.GetYSize(); ++y) {
        for (int x = 0; x < image.GetXSize(); ++x) {
            // Widening float to double is exact, so comparing two of these vectors for equality
            // compares the float pixels themselves. Channels beyond the second are not read.
            const double re = *image.Pixel(x, y, 0);
            const double im = image.GetCSize() > 1 ? *image.Pixel(x, y, 1) : 0.0;
            v.emplace_back(re, im);
        }
    }
    return v;
}

// Two-dimensional transform in double with the library's conventions, one dimension at a
// time by direct sums.
std::vector<Complex> Dft(std::vector<Complex> f, int width, int height, int direction) {
    // Transforms each of the given lines of n values. The accessor at(l, k) returns a reference to
    // value k of line l, so the same code serves rows and columns.
    auto pass = [&](int n, int lines, auto at) {
        std::vector<Complex> line(n), twiddle(n);
        for (int k = 0; k < n; ++k) {
            const double angle = direction * 2.0 * kPi * k / n;
            twiddle[k] = Complex(std::cos(angle), std::sin(angle));
        }
        for (int l = 0; l < lines; ++l) {
            for (int k = 0; k < n; ++k) {
                Complex s = 0;
                // Twiddles repeat with period n, so n of them are enough: for n = 8, j = 3 and k =
                // 5 the product 15 selects entry 7. The product is formed in long to keep it clear
                // of the int range.
                for (int j = 0; j < n; ++j) s += at(l, j) * twiddle[(static_cast<long>(j) * k) % n];
                // The inverse divides by the line length in each pass, so the two passes together
                // give 1 / (W H). The forward direction is not scaled.
                line[k] = direction == -1 ? s / double(n) : s;
            }
            // Results are written back after the whole line is done, because each sum reads every
            // original value of the line.
            for (int k = 0; k < n; ++k) at(l, k) = line[k];
        }
    };
    pass(width, height, [&](int y, int x) -> Complex& { return f[y * width + x]; });
    pass(height, width, [&](int x, int y) -> Complex& { return f[y * width + x]; });
    return f;
}

// The same transform by the double fourn, for sizes too large for direct sums.
std::vector<Complex> DoubleFft(const std::vector<Complex>& f, int width, int height,
                               int direction) {
    // The fourn arrays start at index 1, hence the extra element: value i has its real part at 2i
    // + 1 and its imaginary part at 2i + 2.
    std::vector<double> data(2 * f.size() + 1);
    for (size_t i = 0; i < f.size(); ++i) {
        data[2 * i + 1] = f[i].real();
        data[2 * i + 2] = f[i].imag();
    }
    // Height comes first because the last dimension is the one that varies fastest, as x does in
    // row-major data. Swapping them would go unnoticed for square images only in shape, not in
    // values.
    unsigned long dims[3] = {0, static_cast<unsigned long>(height),
                             static_cast<unsigned long>(width)};
    NumericalRecipes::fourn(data.data(), dims, 2, direction);
    std::vector<Complex> out(f.size());
    // Nothing is scaled here, so the comparison with IFFT relies on fourn applying 1 / (W H)
    // itself for direction -1.
    for (size_t i = 0; i < f.size(); ++i) out[i] = Complex(data[2 * i + 1], data[2 * i + 2]);
    return out;
}

// Root of the summed squared error over the summed squared expected values, so one bound fits all
// sizes. got must hold at least as many values as expected.
double RelativeError(const std::vector<Complex>& got, const std::vector<Complex>& expected) {
    double error = 0, norm = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        error += std::norm(got[i] - expected[i]);
        norm += std::norm(expected[i]);
    }
    // With an all-zero expectation the ratio would divide by 0, so the absolute error is returned
    // instead.
    return norm == 0 ? std::sqrt(error) : std::sqrt(error / norm);
}

// The row pass of four1, a transposition, the column pass and a transposition back.
FloatImage LiteralTransform(const FloatImage& source, int width, int height, int direction) {
    // A two-channel source already of this size is shared rather than copied at this point; the
    // first write through work separates them, so the source stays as it was.
    FloatImage work = ZeroPad(source, width, height, 2);
    std::vector<float> line;
    auto rows = [&](FloatImage* image) {
        const int n = image->GetXSize();
        // four1 also counts from 1, so slot 0 is unused and the pixels are copied in from slot 1.
        // The buffer is resized in each pass because rows and columns can differ in length.
        line.assign(2 * n + 1, 0.0f);
        for (int y = 0; y < image->GetYSize(); ++y) {
            float* row = image->Pixel(0, y, 0);
            std::memcpy(line.data() + 1, row, 2 * n * sizeof(float));
            NumericalRecipes::four1(line.data(), n, direction);
            std::memcpy(row, line.data() + 1, 2 * n * sizeof(float));
        }
    };
    rows(&work);
    // After the transposition each row is a former column, so the same row pass now runs over
    // lines of the image's height.
    work = work.Transposed();
    rows(&work);
    return work.Transposed();
}

TEST(GetFFTSize, RoundsUpToPowersOfTwo) {
    // Sizes of 0 and below give 1. Above 2^30 the next power, 2^31, does not fit an int, and the
    // answer is 0.
    const int cases[][2] = {{1, 1},
                            {2, 2},
                            {3, 4},
                            {5, 8},
                            {1024, 1024},
                            {1025, 2048},
                            {0, 1},
                            {-1, 1},
                            {-1000, 1},
                            {(1 << 30) - 1, 1 << 30},
                            {1 << 30, 1 << 30},
                            {(1 << 30) + 1, 0},
                            {2147483647, 0}};
    for (const auto& c : cases) EXPECT_EQ(GetFFTSize(c[0]), c[1]) << "n = " << c[0];
    for (int k = 1; k <= 30; ++k) {
        const int p = 1 << k;
        EXPECT_EQ(GetFFTSize(p), p);
        // One below a power rounds up to it, except for p = 2, where 1 is itself a power of two.
        EXPECT_EQ(GetFFTSize(p - 1), p == 2 ? 1 : p) << p;
        // At k = 30 the expected 2 * p would overflow int, so the last power is left out.
        if (k < 30) EXPECT_EQ(GetFFTSize(p + 1), 2 * p) << p;
    }
}

TEST(ZeroPad, PlacesTheSourceTopLeftInChannelZero) {
    FloatImage source(3, 2, 1);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) *source.Pixel(x, y, 0) = 1.0f + x + 10.0f * y;
    }
    const FloatImage padded = ZeroPad(source, 4, 4, 2);
    ASSERT_EQ(padded.GetXSize(), 4);
    ASSERT_EQ(padded.GetYSize(), 4);
    ASSERT_EQ(padded.GetCSize(), 2);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Source pixel (2, 1) is 13 and keeps its place; (3, 1) and (2, 2) lie outside the 3 x
            // 2 source and are 0.
            const float expected = x < 3 && y < 2 ? 1.0f + x + 10.0f * y : 0.0f;
            EXPECT_EQ(*padded.Pixel(x, y, 0), expected) << x << "," << y;
            EXPECT_EQ(*padded.Pixel(x, y, 1), 0.0f) << x << "," << y;
        }
    }
}

TEST(ZeroPad, ReadsOneValuePerPixelOfAMultiChannelSource) {
    FloatImage source(2, 2, 3);
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 6; ++i) source.Pixel(0, y, 0)[i] = static_cast<float>(10 * y + i);
    }
    const FloatImage padded = ZeroPad(source, 3, 2, 1);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(*padded.Pixel(0, y, 0), 10.0f * y);
        // The second output pixel is the second float of the row, which is channel 1 of source
        // pixel 0. It is not channel 0 of source pixel 1, which would be 10y + 3.
        EXPECT_EQ(*padded.Pixel(1, y, 0), 10.0f * y + 1);
        EXPECT_EQ(*padded.Pixel(2, y, 0), 0.0f);
    }
}

TEST(ZeroPad, OwnSizeSharesAndCopiesBeforeWrite) {
    FloatImage source = RandomImage(4, 3, 2, 1);
    FloatImage same = ZeroPad(source, 4, 3, 2);
    // When size and channel count already match, no pixels are copied: both images point at one
    // buffer.
    EXPECT_EQ(same.GetBufferConst(), source.GetBufferConst());
    const float before = *source.Pixel(1, 1, 1);
    *same.Pixel(1, 1, 1) = before + 5.0f;
    EXPECT_NE(same.GetBufferConst(), source.GetBufferConst());
    // The write through the padded image must not show in the source it shared with.
    EXPECT_EQ(*source.Pixel(1, 1, 1), before);
    // Another channel count is a new image even at the same size.
    EXPECT_NE(ZeroPad(source, 4, 3, 1).GetBufferConst(), source.GetBufferConst());
}

TEST(ZeroPad, RefusesSmallerSizesNoChannelsAndEmptySources) {
    // Each call breaks one condition: a narrower width, a lower height, no channels, and a source
    // without pixels.
    const FloatImage source = RandomImage(4, 4, 1, 2);
    EXPECT_TRUE(ZeroPad(source, 3, 4, 1).IsEmpty());
    EXPECT_TRUE(ZeroPad(source, 4, 3, 2).IsEmpty());
    EXPECT_TRUE(ZeroPad(source, 8, 8, 0).IsEmpty());
    EXPECT_TRUE(ZeroPad(FloatImage(), 4, 4, 2).IsEmpty());
}

TEST(Transposed, RowsBecomeColumnsWithEveryChannel) {
    // The sides are unequal, so mixed-up dimensions show, and both are odd, so a transposition
    // working in blocks would have a remainder to handle.
    const FloatImage source = RandomImage(37, 19, 2, 3);
    const FloatImage t = source.Transposed();
    ASSERT_EQ(t.GetXSize(), 19);
    ASSERT_EQ(t.GetYSize(), 37);
    ASSERT_EQ(t.GetCSize(), 2);
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 19; ++x) {
            ASSERT_EQ(*t.Pixel(x, y, 0), *source.Pixel(y, x, 0));
            ASSERT_EQ(*t.Pixel(x, y, 1), *source.Pixel(y, x, 1));
        }
    }
    EXPECT_TRUE(FloatImage().Transposed().IsEmpty());
}

TEST(FFT, ConstantGoesToTheZeroFrequency) {
    FloatImage source(8, 4, 1);
    source.Assign(2.5f);
    const FloatImage spectrum = FFT(source);
    ASSERT_EQ(spectrum.GetCSize(), 2);
    for (int v = 0; v < 4; ++v) {
        for (int u = 0; u < 8; ++u) {
            // The forward transform is unscaled, so the zero frequency holds the plain sum: 8 * 4
            // * 2.5 = 80.
            const float re = u == 0 && v == 0 ? 80.0f : 0.0f;
            EXPECT_NEAR(*spectrum.Pixel(u, v, 0), re, 1e-5) << u << "," << v;
            EXPECT_NEAR(*spectrum.Pixel(u, v, 1), 0.0f, 1e-5) << u << "," << v;
        }
    }
}

TEST(FFT, ImpulseAtColumnOneHasThePositiveExponent) {
    for (int width : {4, 16}) {
        FloatImage source(width, 4, 1);
        *source.Pixel(1, 0, 0) = 1.0f;
        const FloatImage spectrum = FFT(source);
        for (int v = 0; v < 4; ++v) {
            for (int u = 0; u < width; ++u) {
                // A single 1 at column 1, row 0 transforms to exp(+2 pi i u / W), which does not
                // depend on the row v.
                EXPECT_NEAR(*spectrum.Pixel(u, v, 0), std::cos(2 * kPi * u / width), 1e-6);
                EXPECT_NEAR(*spectrum.Pixel(u, v, 1), std::sin(2 * kPi * u / width), 1e-6);
            }
        }
        // At u = 1 the sine is positive for both widths, so a flipped exponent sign fails here.
        EXPECT_GT(*spectrum.Pixel(1, 0, 1), 0.0f);
        // The inverse has the negative exponent and the factor 1 / (W H).
        const FloatImage inverse = IFFT(source);
        // For width 4 the expected value is -sin(pi / 2) / 16 = -0.0625.
        EXPECT_NEAR(*inverse.Pixel(1, 0, 1), -std::sin(2 * kPi / width) / (4 * width), 1e-7);
    }
}

struct Shape {
    int width, height;
};

// Real and complex sources, both directions, against transforms in double.
TEST(FFT, AgreesWithATransformInDouble) {
    // The shapes include single rows and columns, the smallest lengths, and sides that differ in
    // both directions, which exposes swapped dimensions.
    const Shape shapes[] = {{1, 1},  {2, 1},   {1, 8},   {4, 4},    {8, 2},   {2, 16},
                            {32, 8}, {16, 64}, {64, 64}, {128, 32}, {8, 256}, {256, 128}};
    for (const Shape& s : shapes) {
        for (int channels : {1, 2}) {
            for (int direction : {1, -1}) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", " +
                             std::to_string(channels) + " channels, direction " +
                             std::to_string(direction));
                const FloatImage source = RandomImage(s.width, s.height, channels, 11);
                const FloatImage copy(source);
                const std::vector<Complex> before = Values(source);
                const FloatImage result = FFT_BASE(source, s.width, s.height, direction);
                ASSERT_EQ(result.GetCSize(), 2);
                // Dft takes its input by value, so the vector saved before the call is still
                // intact for the check that follows.
                EXPECT_LE(RelativeError(Values(result), Dft(before, s.width, s.height, direction)),
                          2e-6);
                // The source must come through unchanged. The two-channel case matters most: it
                // already has the layout of the result, so working in place would overwrite the
                // caller's pixels.
                EXPECT_EQ(Values(source), before);
            }
        }
    }
}

TEST(FFT, AgreesWithADoubleTransformAtLargeSizes) {
    // Direct sums would cost about 2 * 1024^3, or two billion, complex products for the first
    // shape, hence the fast transform as reference.
    const Shape shapes[] = {{1024, 1024}, {1024, 256}, {128, 2048}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const FloatImage real = RandomImage(s.width, s.height, 1, 5);
        EXPECT_LE(RelativeError(Values(FFT(real)), DoubleFft(Values(real), s.width, s.height, 1)),
                  2e-6);
        const FloatImage complex = RandomImage(s.width, s.height, 2, 6);
        EXPECT_LE(
            RelativeError(Values(IFFT(complex)), DoubleFft(Values(complex), s.width, s.height, -1)),
            2e-6);
    }
}

TEST(FFT, AgreesWithTheLiteralRowColumnRoute) {
    const Shape shapes[] = {{1, 1}, {2, 4}, {8, 8}, {16, 4}, {4, 32}, {64, 16}};
    for (const Shape& s : shapes) {
        for (int channels : {1, 2}) {
            for (int direction : {1, -1}) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
                const FloatImage source = RandomImage(s.width, s.height, channels, 21);
                // The literal route applies four1 to rows and then to columns, so it checks the
                // order of passes as well as the values.
                const std::vector<Complex> literal =
                    Values(LiteralTransform(source, s.width, s.height, direction));
                const std::vector<Complex> result =
                    Values(FFT_BASE(source, s.width, s.height, direction));
                // A complex image goes through the same four1 calls, bit for bit; a real one
                // is transformed two rows at a time, which rounds differently.
                if (channels == 2) {
                    // Comparing bytes is stricter than ==, which would accept 0 for -0.
                    EXPECT_EQ(
                        std::memcmp(result.data(), literal.data(), result.size() * sizeof(Complex)),
                        0);
                } else {
                    EXPECT_LE(RelativeError(result, literal), 2e-6);
                }
            }
        }
    }
}

TEST(FFT, RoundTripsReturnTheSource) {
    const Shape shapes[] = {{1, 2}, {16, 16}, {64, 8}, {4, 128}};
    for (const Shape& s : shapes) {
        const FloatImage real = RandomImage(s.width, s.height, 1, 31);
        // The factor 1 / (W H) sits in the inverse alone, so applying both transforms gives back
        // the source in either order. A real source returns as two channels with an imaginary part
        // near 0.
        const FloatImage back = IFFT(FFT(real));
        const FloatImage complex = RandomImage(s.width, s.height, 2, 32);
        const FloatImage back2 = FFT(IFFT(complex));
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                EXPECT_NEAR(*back.Pixel(x, y, 0), *real.Pixel(x, y, 0), 1e-6);
                EXPECT_NEAR(*back.Pixel(x, y, 1), 0.0f, 1e-6);
                EXPECT_NEAR(*back2.Pixel(x, y, 0), *complex.Pixel(x, y, 0), 1e-6);
                EXPECT_NEAR(*back2.Pixel(x, y, 1), *complex.Pixel(x, y, 1), 1e-6);
            }
        }
    }
}

TEST(FFT, GivenSizePadsWithZeros) {
    // Odd and even source heights: the rows are transformed in pairs.
    const Shape sources[] = {{5, 3}, {16, 7}, {3, 8}, {1, 1}};
    for (const Shape& s : sources) {
        const FloatImage source = RandomImage(s.width, s.height, 1, 41);
        // Doubling the width always leaves columns to pad, while rows are padded when the height
        // is not a power of two: 5 x 3 becomes 16 x 4, but 3 x 8 becomes 8 x 8.
        const int w = GetFFTSize(s.width) * 2, h = GetFFTSize(s.height);
        // Passing the size must match padding first and transforming at the image's own size,
        // within rounding.
        EXPECT_LE(RelativeError(Values(FFT(source, w, h)), Values(FFT(ZeroPad(source, w, h, 1)))),
                  1e-6);
        EXPECT_LE(RelativeError(Values(IFFT(source, w, h)), Values(IFFT(ZeroPad(source, w, h, 1)))),
                  1e-6);
    }
    // A complex source of another size is read as one value per pixel.
    const FloatImage complex = RandomImage(2, 2, 2, 42);
    // Padding to one channel keeps the first two floats of each source row, and the direct call
    // must read the source in the same way.
    EXPECT_LE(RelativeError(Values(FFT(complex, 4, 4)), Values(FFT(ZeroPad(complex, 4, 4, 1)))),
              1e-6);
}

TEST(FFT, RefusesWhatItCannotTransform) {
    const FloatImage source = RandomImage(6, 4, 1, 51);
    // A width of 6 is not a power of two, and without a given size the image is not padded up to
    // one.
    EXPECT_TRUE(FFT(source).IsEmpty());
    EXPECT_TRUE(IFFT(source).IsEmpty());
    EXPECT_TRUE(FFT(source, 8, 6).IsEmpty());
    // Both sides are powers of two here, but a width of 4 would cut off part of the 6-wide source.
    EXPECT_TRUE(FFT(source, 4, 4).IsEmpty());
    EXPECT_TRUE(FFT(source, 0, 4).IsEmpty());
    EXPECT_TRUE(FFT(source, -8, 4).IsEmpty());
    // The direction must be 1 or -1; other values give an empty image.
    EXPECT_TRUE(FFT_BASE(source, 8, 4, 0).IsEmpty());
    EXPECT_TRUE(FFT_BASE(source, 8, 4, 2).IsEmpty());
    EXPECT_TRUE(FFT(FloatImage()).IsEmpty());
    EXPECT_TRUE(IFFT(FloatImage(), 8, 8).IsEmpty());
    // The same source succeeds at 8 x 4, so the refusals above come from the sizes and directions
    // passed.
    EXPECT_FALSE(FFT(source, 8, 4).IsEmpty());
}

// Resident memory: the peak is reset, then compared with the resident size before the call.
long StatusKiB(const char* field) {
    // Looks for the line that starts with field, colon included, and returns its number. stol
    // skips the blanks before the number and stops at the unit after it. The result is -1 when the
    // file or the line is missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

TEST(FFT, PeakMemoryStaysWithinThreeComplexImages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own memory (quarantine, shadow) counts as resident";
#endif
    const int side = 2048;
    const FloatImage source = RandomImage(side, side, 1, 61);
    const FloatImage complex = RandomImage(side, side, 2, 62);
    // One complex image is 2 * 2048 * 2048 floats, or 32768 KiB, so the bound below is 98304 KiB.
    const long imageKiB = 2L * side * side * sizeof(float) / 1024;
    for (const FloatImage* input : {&source, &complex}) {
        {
            std::ofstream reset("/proc/self/clear_refs");
            // Writing 5 to clear_refs makes the kernel set the peak resident size back to the
            // current one. Without it the peak from building the inputs would hide what the
            // transform uses.
            reset << "5";
            // The write is buffered, so a refusal by the kernel shows in the stream state only
            // after the flush.
            reset.flush();
            if (!reset) GTEST_SKIP() << "the resident peak cannot be reset here";
        }
        const long before = StatusKiB("VmRSS:");
        const long resetPeak = StatusKiB("VmHWM:");
        // After a reset that worked, the peak lies close to the resident size; 1024 KiB of slack
        // covers small changes between the readings. A larger gap means the old peak is still
        // there, and the measurement would be worthless.
        if (before < 0 || resetPeak > before + 1024) GTEST_SKIP() << "no resident peak";
        const FloatImage result = FFT(*input);
        const long peak = StatusKiB("VmHWM:");
        ASSERT_FALSE(result.IsEmpty());
        // The input was resident before the call and is not counted. The result is, so the bound
        // leaves room for two more images of that size as working memory.
        EXPECT_LE(peak - before, 3 * imageKiB) << "peak " << peak - before << " KiB";
    }
}

}  // namespace
