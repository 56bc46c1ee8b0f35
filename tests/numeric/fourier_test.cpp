// four1 and fourn: worked cases, agreement with a direct DFT, round trips, and the inputs that
// are refused.
#include <gtest/gtest.h>
#include <kiv/numeric.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "numeric_test_util.h"

namespace {

using numeric_test::Eps;

// Feeds the expected values of the direct sums and the worked cases. PlainTransform does not use
// it: that function carries its own shorter literal, because a different last digit in the angle
// could change the bits it is compared on.
const double kPi = 3.14159265358979323846;

// Interleaved complex data in data[1..2n], with guards at data[0] and past the end.
template <typename T>
std::vector<T> Signal(unsigned long n, unsigned seed) {
    // The sequence depends only on the seed, so a failing case repeats exactly. Draws are made in
    // double and then narrowed, so the float and double runs see the same signal up to rounding.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // For n = 4 this gives 11 elements: data in 1..8, guards at 0, 9 and 10. The guard value -777
    // lies outside the range of the draws, so it cannot be mistaken for a sample.
    std::vector<T> data(2 * n + 3, T(-777));
    for (unsigned long i = 1; i <= 2 * n; ++i) data[i] = static_cast<T>(uniform(rng));
    return data;
}

// Direct transform of data[1..2n] with the sign convention of the routines.
template <typename T>
std::vector<std::complex<double>> Dft(const std::vector<T>& data, unsigned long n, int isign) {
    std::vector<std::complex<double>> out(n);
    for (unsigned long k = 0; k < n; ++k) {
        std::complex<double> s = 0;
        for (unsigned long j = 0; j < n; ++j) {
            // Reducing j * k modulo n drops whole turns, which leaves the factor unchanged but
            // keeps the angle below 2 pi in magnitude, where cos and sin lose least. With n = 4, j
            // = k = 3: 9 % 4 = 1, a quarter turn.
            const double angle = isign * 2 * kPi * double((j * k) % n) / double(n);
            s += std::complex<double>(data[2 * j + 1], data[2 * j + 2]) *
                 std::complex<double>(std::cos(angle), std::sin(angle));
        }
        // Only the inverse is scaled, by 1/n, so a forward and an inverse transform in either
        // order give the input back.
        out[k] = isign == -1 ? s / double(n) : s;
    }
    return out;
}

// Largest distance in the complex plane between a transformed signal and its reference. The
// reference is 0-based while data is 1-based, so point k sits at data[2k + 1] and data[2k + 2].
template <typename T>
double MaxError(const std::vector<T>& data, const std::vector<std::complex<double>>& expected) {
    double worst = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
        worst = std::fmax(
            worst, std::abs(std::complex<double>(data[2 * k + 1], data[2 * k + 2]) - expected[k]));
    }
    return worst;
}

// The fixture holds no state; it only carries the element type, so every typed test below runs
// once for float and once for double, with bounds that scale through Eps<T>() where rounding is
// allowed.
template <typename T>
class FourierTest : public testing::Test {};
using ElementTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(FourierTest, ElementTypes);

TYPED_TEST(FourierTest, SmallWorkedCases) {
    using T = TypeParam;
    // n = 1: unchanged both ways.
    for (int isign : {1, -1}) {
        // The 9s at both ends are guards, and comparing the whole vector checks them along with
        // the single point.
        std::vector<T> one = {T(9), T(2.5), T(-1.5), T(9)};
        NumericalRecipes::four1(one.data(), 1, isign);
        EXPECT_EQ(one, (std::vector<T>{T(9), T(2.5), T(-1.5), T(9)}));
    }
    // n = 2: (a + b, a - b), and the inverse gives (a, b) back.
    std::vector<T> two = {0, 3, 1, 1, -2, 0};
    // Here a = 3 + i and b = 1 - 2i, so the sum is 4 - i and the difference 2 + 3i. These are
    // small integers and the inverse only halves even numbers, so exact equality holds in float
    // too.
    NumericalRecipes::four1(two.data(), 2, 1);
    EXPECT_EQ(two, (std::vector<T>{0, 4, -1, 2, 3, 0}));
    NumericalRecipes::four1(two.data(), 2, -1);
    EXPECT_EQ(two, (std::vector<T>{0, 3, 1, 1, -2, 0}));

    for (unsigned long n : {4ul, 8ul, 64ul}) {
        SCOPED_TRACE(n);
        // A unit impulse at index 0: all ones forward, all 1/n inverse.
        for (int isign : {1, -1}) {
            std::vector<T> x(2 * n + 1, 0);
            x[1] = 1;
            NumericalRecipes::four1(x.data(), n, isign);
            const double level = isign == 1 ? 1.0 : 1.0 / n;
            for (unsigned long k = 0; k < n; ++k) {
                EXPECT_NEAR(x[2 * k + 1], level, 10 * Eps<T>());
                EXPECT_NEAR(x[2 * k + 2], 0.0, 10 * Eps<T>());
            }
        }
        // A value at index 1 becomes exp(+2 pi i k / n): the exponent is positive.
        std::vector<T> x(2 * n + 1, 0);
        // Element 3 is the real part of point 1, the first point whose transform depends on the
        // sign of the exponent.
        x[3] = 1;
        NumericalRecipes::four1(x.data(), n, 1);
        // The imaginary part at k = 1 is sin(2 pi / n), positive for all three lengths (1 for n =
        // 4). A routine with the opposite sign convention would fail here.
        EXPECT_GT(x[4], 0);
        for (unsigned long k = 0; k < n; ++k) {
            EXPECT_NEAR(x[2 * k + 1], std::cos(2 * kPi * k / n), 100 * Eps<T>());
            EXPECT_NEAR(x[2 * k + 2], std::sin(2 * kPi * k / n), 100 * Eps<T>());
        }
    }
}

TYPED_TEST(FourierTest, MatchesDirectTransformAndRoundTrips) {
    using T = TypeParam;
    for (unsigned long n : {2ul, 4ul, 16ul, 128ul, 1024ul}) {
        for (int isign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " isign " << isign);
            std::vector<T> x = Signal<T>(n, 17 + n);
            const auto expected = Dft(x, n, isign);
            const std::vector<T> input = x;
            NumericalRecipes::four1(x.data(), n, isign);
            // The sum of n random terms grows like sqrt(n), and the inverse then divides by n,
            // leaving 1 / sqrt(n). For n = 1024 the scales are 32 and 1/32, so both directions are
            // held to a similar relative error.
            const double scale = isign == 1 ? std::sqrt(double(n)) : 1.0 / std::sqrt(double(n));
            EXPECT_LT(MaxError(x, expected), 20 * Eps<T>() * scale * std::log2(2.0 * n));
            // Running the opposite direction on the result must restore the input whichever came
            // first, so the bound no longer needs the scale factor: the values are back in the
            // range of the input.
            NumericalRecipes::four1(x.data(), n, -isign);
            double worst = 0;
            for (unsigned long i = 1; i <= 2 * n; ++i)
                worst = std::fmax(worst, std::fabs(double(x[i]) - double(input[i])));
            EXPECT_LT(worst, 20 * Eps<T>() * std::log2(2.0 * n));
            // Nothing outside data[1..2n] is touched.
            EXPECT_EQ(x[0], T(-777));
            EXPECT_EQ(x[2 * n + 1], T(-777));
        }
    }
}

TEST(FourierPrecision, FloatTransformKeepsTheTwiddleRecurrenceInDouble) {
    // Over 2^16 points a recurrence carried in float drifts by far more than this bound; in
    // double the error stays at the level of the float data.
    const unsigned long n = 1ul << 16;
    std::vector<float> x(2 * n + 1, 0.0f);
    // The output of this impulse is the twiddle factors themselves, each of magnitude 1, so an
    // error in the recurrence appears directly as an absolute error in the output.
    x[3] = 1.0f;  // exp(+2 pi i k / n) at k
    NumericalRecipes::four1(x.data(), n, 1);
    double worst = 0;
    for (unsigned long k = 0; k < n; ++k) {
        worst = std::fmax(worst, std::fabs(x[2 * k + 1] - std::cos(2 * kPi * k / n)));
        worst = std::fmax(worst, std::fabs(x[2 * k + 2] - std::sin(2 * kPi * k / n)));
    }
    EXPECT_LT(worst, 2e-6);
}

// The transform written as plain loops: one bit-reversal walk, then for each span the offsets
// in order with every group, the twiddle factor (from the literal 6.28318530717959) advanced
// in double after each offset, and t rounded to the element type.
template <typename T>
void PlainTransform(T* data, const std::vector<unsigned long>& dims, int isign) {
    // The reference must round exactly as the library does, so the literal, the grouping of the
    // operations and the places where values narrow to T are all part of the comparison. Do not
    // simplify the arithmetic here.
    const double c = 6.28318530717959;
    unsigned long total = 1;
    for (unsigned long n : dims) total *= n;
    unsigned long stride = 1;
    // Dimensions are taken from last to first, since the last one varies fastest in memory. For
    // {4, 16} the first pass has n = 16, stride 1, period 16; the second has n = 4, stride 16,
    // period 64.
    for (size_t d = dims.size(); d-- > 0;) {
        const unsigned long n = dims[d], period = n * stride;
        // Points at the real part of element k on the line that starts at complex index `line`;
        // [1] is then the imaginary part. The extra 1 skips the unused data[0].
        auto at = [&](unsigned long line, unsigned long k) {
            return data + 1 + 2 * (line + k * stride);
        };
        // b + t runs over the start of every line along this dimension: b steps over whole blocks
        // and t over the interleaved lines within one. In the second pass for {4, 16}, b is 0 and
        // t runs 0..15.
        for (unsigned long b = 0; b < total; b += period)
            for (unsigned long t = 0; t < stride; ++t) {
                unsigned long j = 0;
                for (unsigned long k = 0; k < n; ++k) {
                    // j is k with its bits reversed. Swapping only when j > k exchanges each pair
                    // once; for n = 8, k = 1 swaps with 4, and at k = 4 (j = 1) nothing is done,
                    // which would otherwise undo it.
                    if (j > k) {
                        std::swap(at(b + t, k)[0], at(b + t, j)[0]);
                        std::swap(at(b + t, k)[1], at(b + t, j)[1]);
                    }
                    // Adds one to j from the top bit down, carrying towards the low bits: for n =
                    // 8, j = 4 (100) becomes 2 (010). After the last k all bits clear and `bit`
                    // reaches 0, which ends the loop; n = 1 starts there.
                    unsigned long bit = n >> 1;
                    for (; bit != 0 && (j & bit) != 0; bit >>= 1) j &= ~bit;
                    j |= bit;
                }
            }
        for (unsigned long span = 2; span <= n; span <<= 1) {
            const double theta = dims.size() == 1 ? isign * (c / span) : (isign * c) / span;
            // wpr is cos(theta) - 1 in its half-angle form. Computing it as a difference would
            // cancel digits when theta is small, as it is for long spans.
            const double wtemp = std::sin(0.5 * theta), wpr = -2.0 * wtemp * wtemp;
            const double wpi = std::sin(theta);
            double wr = 1, wi = 0;
            // The offset is the outer loop, so one twiddle factor serves every line and group
            // before it advances. For span = 8 the offsets 0..3 use angles of 0, 45, 90 and 135
            // degrees, negated for the inverse.
            for (unsigned long q = 0; q < span / 2; ++q) {
                for (unsigned long b = 0; b < total; b += period)
                    for (unsigned long t = 0; t < stride; ++t)
                        for (unsigned long g = 0; g < n; g += span) {
                            T* x = at(b + t, g + q);
                            T* y = at(b + t, g + q + span / 2);
                            // The products are formed in double and rounded once on assignment to
                            // T. For float, keeping tr in double would change the last bits of the
                            // sums below.
                            const T tr = wr * double(y[0]) - wi * double(y[1]);
                            const T ti = wr * double(y[1]) + wi * double(y[0]);
                            // y is written first because it needs the old x; x is then updated in
                            // place.
                            y[0] = x[0] - tr;
                            y[1] = x[1] - ti;
                            x[0] = x[0] + tr;
                            x[1] = x[1] + ti;
                        }
                // The old real part is kept because the update of wi needs it after wr has
                // changed.
                const double w0 = wr;
                wr = w0 + (w0 * wpr - wi * wpi);
                wi = wi + (wi * wpr + w0 * wpi);
            }
        }
        stride = period;
    }
    // One division by the product of all lengths, after the last dimension, rather than one per
    // pass; for {4, 16} that is 64. Dividing in double means a single rounding to T.
    if (isign == -1)
        for (unsigned long i = 1; i <= 2 * total; ++i) data[i] = double(data[i]) / double(total);
}

TYPED_TEST(FourierTest, AgreeBitForBitWithThePlainLoops) {
    // Lengths up to 2^17 reach the blocked passes of both element types.
    using T = TypeParam;
    // One-entry shapes go to four1 and the others to fourn. {1} and {1, 16} include a length of 1,
    // for which the reference makes no butterfly pass.
    const std::vector<std::vector<unsigned long>> shapes = {
        {1},         {2},         {8},     {4096},    {16},     {1024}, {2048},
        {1ul << 15}, {1ul << 17}, {4, 16}, {2, 8, 4}, {64, 32}, {1, 16}};
    for (const auto& dims : shapes) {
        for (int isign : {1, -1}) {
            SCOPED_TRACE(testing::Message()
                         << dims.size() << " dims, first " << dims[0] << ", isign " << isign);
            unsigned long total = 1;
            for (unsigned long n : dims) total *= n;
            std::vector<T> x = Signal<T>(total, 31 + static_cast<unsigned>(total));
            std::vector<T> expected = x;
            PlainTransform(expected.data(), dims, isign);
            if (dims.size() == 1) {
                NumericalRecipes::four1(x.data(), total, isign);
            } else {
                // fourn reads its lengths from nn[1], so slot 0 is a filler: {4, 16} becomes {0,
                // 4, 16}.
                std::vector<unsigned long> nn(1, 0);
                nn.insert(nn.end(), dims.begin(), dims.end());
                NumericalRecipes::fourn(x.data(), nn.data(), static_cast<int>(dims.size()), isign);
            }
            // A byte comparison is stricter than ==, which treats +0 and -0 as equal. It spans the
            // whole vector, guards included.
            EXPECT_EQ(std::memcmp(x.data(), expected.data(), x.size() * sizeof(T)), 0);
        }
    }
}

TYPED_TEST(FourierTest, RefusedInputsLeaveTheDataUntouched) {
    using T = TypeParam;
    // The first four lengths are not powers of two and come with a valid isign; the last three
    // pair a valid length with an isign other than 1 or -1, so each case has a single reason for
    // refusal.
    const struct {
        unsigned long n;
        int isign;
    } cases[] = {{0, 1}, {3, 1}, {6, -1}, {12, 1}, {8, 0}, {8, 2}, {8, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " isign " << c.isign);
        // For n = 0 the buffer still holds 4 points, so there is data that a wrong write would
        // change.
        std::vector<T> x = Signal<T>(c.n == 0 ? 4 : c.n, 5);
        const std::vector<T> before = x;
        NumericalRecipes::four1(x.data(), c.n, c.isign);
        EXPECT_EQ(x, before);

        std::vector<T> y = Signal<T>(c.n == 0 ? 4 : 2 * c.n, 6);
        const std::vector<T> yBefore = y;
        // The first length, 2, is valid, so a single bad length has to refuse the whole call
        // before any element moves.
        unsigned long dims[] = {0, 2, c.n};
        NumericalRecipes::fourn(y.data(), dims, 2, c.isign);
        EXPECT_EQ(y, yBefore);
    }
}

// fourn with one dimension is four1 (up to the rounding of the angle).
TYPED_TEST(FourierTest, FournInOneDimensionEqualsFour1) {
    using T = TypeParam;
    for (unsigned long n : {1ul, 2ul, 32ul, 512ul}) {
        for (int isign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " isign " << isign);
            std::vector<T> a = Signal<T>(n, 99);
            std::vector<T> b = a;
            NumericalRecipes::four1(a.data(), n, isign);
            unsigned long dims[] = {0, n};
            NumericalRecipes::fourn(b.data(), dims, 1, isign);
            double worst = 0;
            for (unsigned long i = 1; i <= 2 * n; ++i)
                worst = std::fmax(worst, std::fabs(double(a[i]) - double(b[i])));
            // log2(2n) rather than log2(n) keeps the bound above zero at n = 1, where a strict
            // comparison with 0 would fail even for identical results.
            EXPECT_LT(worst, 10 * Eps<T>() * std::sqrt(double(n)) * std::log2(2.0 * n));
        }
    }
}

// A 2-D fourn is four1 over every row, then over every column.
TYPED_TEST(FourierTest, FournInTwoDimensionsEqualsRowsThenColumns) {
    using T = TypeParam;
    const unsigned long rows = 8, cols = 16;
    for (int isign : {1, -1}) {
        SCOPED_TRACE(isign);
        std::vector<T> a = Signal<T>(rows * cols, 3);
        std::vector<T> b = a;
        unsigned long dims[] = {0, rows, cols};
        NumericalRecipes::fourn(a.data(), dims, 2, isign);

        // four1 starts at element 1 of the pointer it is given, so the pointer goes one before the
        // row's first value: row 1 passes &b[32] and covers b[33..64].
        for (unsigned long r = 0; r < rows; ++r)
            NumericalRecipes::four1(&b[2 * r * cols], cols, isign);
        // Column elements lie cols points apart, while four1 needs them adjacent, so each column
        // is copied out, transformed and copied back. Row 1, column 3 is point 19, with its real
        // part at b[39].
        for (unsigned long c = 0; c < cols; ++c) {
            std::vector<T> column(2 * rows + 1);
            for (unsigned long r = 0; r < rows; ++r) {
                column[2 * r + 1] = b[2 * (r * cols + c) + 1];
                column[2 * r + 2] = b[2 * (r * cols + c) + 2];
            }
            NumericalRecipes::four1(column.data(), rows, isign);
            for (unsigned long r = 0; r < rows; ++r) {
                b[2 * (r * cols + c) + 1] = column[2 * r + 1];
                b[2 * (r * cols + c) + 2] = column[2 * r + 2];
            }
        }
        double worst = 0;
        for (unsigned long i = 1; i <= 2 * rows * cols; ++i)
            worst = std::fmax(worst, std::fabs(double(a[i]) - double(b[i])));
        // Forward results can grow with the number of points, here 128, so the bound does too. In
        // the inverse, the 1/16 from the rows and 1/8 from the columns multiply to the same 1/128
        // as fourn's.
        EXPECT_LT(worst, 50 * Eps<T>() * (isign == 1 ? double(rows * cols) : 1.0));
    }
}

// Three dimensions of different lengths against the direct transform, then back.
TYPED_TEST(FourierTest, FournInThreeDimensionsMatchesDirectTransformAndRoundTrips) {
    using T = TypeParam;
    const unsigned long n1 = 2, n2 = 4, n3 = 8, total = n1 * n2 * n3;
    std::vector<T> x = Signal<T>(total, 11);
    const std::vector<T> input = x;
    unsigned long dims[] = {0, n1, n2, n3};
    NumericalRecipes::fourn(x.data(), dims, 3, 1);
    double worst = 0;
    for (unsigned long k1 = 0; k1 < n1; ++k1)
        for (unsigned long k2 = 0; k2 < n2; ++k2)
            for (unsigned long k3 = 0; k3 < n3; ++k3) {
                std::complex<double> s = 0;
                for (unsigned long j1 = 0; j1 < n1; ++j1)
                    for (unsigned long j2 = 0; j2 < n2; ++j2)
                        for (unsigned long j3 = 0; j3 < n3; ++j3) {
                            const double angle = 2 * kPi *
                                                 (double(j1 * k1) / n1 + double(j2 * k2) / n2 +
                                                  double(j3 * k3) / n3);
                            // Row-major index with the third dimension fastest: (1, 2, 3) gives (1
                            // * 4 + 2) * 8 + 3 = 51. The output index k below follows the same
                            // rule.
                            const unsigned long j = (j1 * n2 + j2) * n3 + j3;
                            s += std::complex<double>(input[2 * j + 1], input[2 * j + 2]) *
                                 std::polar(1.0, angle);
                        }
                const unsigned long k = (k1 * n2 + k2) * n3 + k3;
                worst = std::fmax(worst,
                                  std::abs(std::complex<double>(x[2 * k + 1], x[2 * k + 2]) - s));
            }
    EXPECT_LT(worst, 100 * Eps<T>());
    // The inverse starts from the computed spectrum, not the reference sums, so this checks that
    // the two directions cancel, including the 1/64 scale.
    NumericalRecipes::fourn(x.data(), dims, 3, -1);
    worst = 0;
    for (unsigned long i = 1; i <= 2 * total; ++i)
        worst = std::fmax(worst, std::fabs(double(x[i]) - double(input[i])));
    EXPECT_LT(worst, 20 * Eps<T>());
    EXPECT_EQ(x[0], T(-777));
    EXPECT_EQ(x[2 * total + 1], T(-777));
}

TYPED_TEST(FourierTest, FournWithoutDimensionsTransformsNothing) {
    using T = TypeParam;
    for (int isign : {1, -1}) {
        std::vector<T> x = Signal<T>(4, 8);
        const std::vector<T> before = x;
        // With a dimension count of 0 the array has only its unused slot, so there is no length to
        // read. Both directions must leave the 4 points and the guards as they were.
        unsigned long dims[] = {0};
        NumericalRecipes::fourn(x.data(), dims, 0, isign);
        EXPECT_EQ(x, before);
    }
}

}  // namespace
