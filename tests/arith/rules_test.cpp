// The element rules on their own value tables, checked against plain integer arithmetic.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "arith/arith_internal.h"
#include "arith_test_util.h"

namespace {

using arith_test::ReferenceQuotient;

// Divisors around the places where a single-precision quotient could round across an integer:
// small ones, primes, neighbours of powers of two, and divisors too large to convert exactly.
std::vector<int32_t> SmallRuleDivisors() {
    // The range -40 to 40 includes the divisor 0, for which the rule gives 0. Further down,
    // 16777217 is 2^24 + 1, the first positive integer that a float cannot hold.
    std::vector<int32_t> d;
    for (int32_t b = -40; b <= 40; ++b) d.push_back(b);
    const int32_t more[] = {97,       127,        128,      129,       255,      256,
                            257,      1021,       4093,     32767,     32768,    65521,
                            65535,    65536,      65537,    16777215,  16777216, 16777217,
                            16777219, 33554431,   33554433, 100000007, INT_MAX,  INT_MAX - 1,
                            INT_MIN,  INT_MIN + 1};
    for (int32_t b : more) {
        d.push_back(b);
        // -INT_MIN does not fit int32_t and would overflow. Negating INT_MAX repeats INT_MIN + 1,
        // which does no harm.
        if (b != INT_MIN) d.push_back(-b);
    }
    return d;
}

TEST(QuotientSmall, EveryDividendOfSixteenBitsAgainstIntegerDivision) {
    for (int32_t b : SmallRuleDivisors()) {
        SCOPED_TRACE(b);
        int mismatches = 0;
        // This range holds all elements of the signed and unsigned 8- and 16-bit depths.
        for (int32_t a = -65535; a <= 65535; ++a) {
            if (kivQuotientSmall(a, b) != ReferenceQuotient(a, b) && ++mismatches <= 3) {
                ADD_FAILURE() << a << " / " << b << " gave " << kivQuotientSmall(a, b);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(QuotientSmall, EveryDivisorOfSixteenBits) {
    const int32_t dividends[] = {-65535, -65534, -65521, -32768, -32767, -7,    -1,    0,
                                 1,      7,      255,    32767,  32768,  65521, 65534, 65535};
    for (int32_t a : dividends) {
        SCOPED_TRACE(a);
        int mismatches = 0;
        // The roles are swapped against the test above: a few dividends meet every divisor, 0
        // included, up to one step past 65535 on both sides.
        for (int32_t b = -65536; b <= 65536; ++b) {
            if (kivQuotientSmall(a, b) != ReferenceQuotient(a, b)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// -7 / 2 is -3.5 and must give -3, where rounding down would give -4. The rule returns the full
// quotient without narrowing it: -128 / -1 is 128, although an 8s element cannot hold that. A zero
// divisor gives 0 whatever the sign of the dividend.
TEST(QuotientSmall, TruncatesTowardZero) {
    struct Case {
        int32_t a, b, q;
    } const cases[] = {{-7, 2, -3},  {7, -2, -3},        {-7, -2, 3},         {7, 2, 3},
                       {200, 7, 28}, {255, 2, 127},      {1, 0, 0},           {0, 0, 0},
                       {-5, 0, 0},   {-128, -1, 128},    {65535, -1, -65535}, {3, 5, 0},
                       {-3, 5, 0},   {65535, INT_MIN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(kivQuotientSmall(c.a, c.b), c.q);
    }
}

// Values at the ends of the 32-bit range and around quotients that are almost integers.
std::vector<int32_t> WideEdgeValues() {
    // The list serves for dividends and divisors alike, so the pairs include division by 0 and
    // INT_MIN / -1.
    return {INT_MIN, INT_MIN + 1, INT_MIN + 2, -1073741824, -16777217,  -65536,      -3,
            -2,      -1,          0,           1,           2,          3,           7,
            65535,   16777217,    46341,       1073741823,  1073741824, INT_MAX - 1, INT_MAX};
}

TEST(QuotientWide, EdgePairsAgainstIntegerDivision) {
    for (int32_t a : WideEdgeValues()) {
        for (int32_t b : WideEdgeValues()) {
            SCOPED_TRACE(testing::Message() << a << " / " << b);
            // INT_MIN / -1 is 2^31, the one quotient here that leaves the 32-bit range; the casts
            // wrap it to INT_MIN, which is what the rule must return.
            EXPECT_EQ(kivQuotientWide(a, b),
                      static_cast<int32_t>(static_cast<uint32_t>(ReferenceQuotient(a, b))));
        }
    }
}

TEST(QuotientWide, DividendsNextToMultiplesOfTheDivisor) {
    // The fixed seed makes each run test the same pairs.
    std::mt19937_64 random(6);
    int mismatches = 0;
    for (int n = 0; n < 200000; ++n) {
        // Divisors of every magnitude, and dividends b * k - 1, b * k, b * k + 1.
        const int shift = static_cast<int>(random() % 31);
        // The shift keeps between 1 and 31 random bits, so small divisors come up as well as large
        // ones, and adding 1 rules out 0.
        int64_t b = static_cast<int64_t>(random() >> (33 + shift)) + 1;
        if (random() & 1) b = -b;
        // This is the largest factor that keeps b * k within INT_MAX in magnitude; k is then drawn
        // from -kMax to kMax.
        const int64_t kMax = static_cast<int64_t>(INT_MAX) / (b < 0 ? -b : b);
        const int64_t k =
            static_cast<int64_t>(random() % static_cast<uint64_t>(2 * kMax + 1)) - kMax;
        // Next to a multiple, a rounded quotient could slip to the neighbouring integer. For b = 7
        // and k = 3 the dividends are 20, 21 and 22, with quotients 2, 3 and 3.
        const int64_t a = b * k + static_cast<int64_t>(random() % 3) - 1;
        // Adding 1 to a multiple equal to INT_MAX leaves the range, and the cast to int32_t below
        // would then test a different dividend.
        if (a < INT_MIN || a > INT_MAX) continue;
        const int32_t expected = static_cast<int32_t>(ReferenceQuotient(a, b));
        if (kivQuotientWide(static_cast<int32_t>(a), static_cast<int32_t>(b)) != expected &&
            ++mismatches <= 3) {
            ADD_FAILURE() << a << " / " << b;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(QuotientWide, NamedCases) {
    struct Case {
        // INT_MAX / INT_MIN lies just above -1 and truncates to 0, while INT_MIN / INT_MAX lies
        // just below it and gives -1. A quotient rounded to -1 before the truncation would fail
        // the first.
        int32_t a, b, q;
    } const cases[] = {{INT_MIN, -1, INT_MIN},
                       {INT_MIN, 1, INT_MIN},
                       {INT_MAX, -1, -INT_MAX},
                       {INT_MIN, 0, 0},
                       {0, 0, 0},
                       {1000, 3, 333},
                       {-7, 2, -3},
                       {7, -2, -3},
                       {INT_MAX, INT_MIN, 0},
                       {INT_MIN, INT_MAX, -1},
                       {INT_MIN, 2, -1073741824}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(kivQuotientWide(c.a, c.b), c.q);
    }
}

TEST(Truncate64, TowardZeroAndTheOutOfRangeValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles are 1024 apart just below 2^63 and 2048 apart just below -2^63, which gives the two
    // neighbours in the table. INT64_MIN is both the true result for -2^63 and the answer for NaN
    // and out-of-range input, so a caller cannot tell them apart.
    struct Case {
        double r;
        int64_t expected;
    } const cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.999, 0},
        {-0.999, 0},
        {3.99, 3},
        {-3.99, -3},
        {4611686018427387904.0, 4611686018427387904LL},  // 2^62
        {9223372036854774784.0, 9223372036854774784LL},  // largest double below 2^63
        {-9223372036854775808.0, INT64_MIN},             // -2^63 itself is in range
        {9223372036854775808.0, INT64_MIN},              // 2^63 is not
        {-9223372036854777856.0, INT64_MIN},             // next double below -2^63
        {1e300, INT64_MIN},
        {-1e300, INT64_MIN},
        {inf, INT64_MIN},
        {-inf, INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        EXPECT_EQ(kivTruncate64(c.r), c.expected);
    }
}

TEST(PowInteger, ExactIntegerPowersAndTheirLimits) {
    // 3 ^ 40 is about 1.2 * 10^19 and exceeds 2^63, while INT_MIN squared is 2^62 and fits.
    struct Case {
        int32_t base, exponent;
        int64_t expected;
    } const cases[] = {
        {2, 7, 128},
        {0, 0, 1},
        {5, 0, 1},
        {-3, 3, -27},
        {-2, 15, -32768},
        {2, 62, 4611686018427387904LL},
        {-2, 63, INT64_MIN},  // exactly -2^63
        {2, 63, INT64_MIN},   // 2^63 is out of range
        {3, 40, INT64_MIN},
        {2, -1, 0},  // 0.5 truncated
        {-2, -1, 0},
        {1, -5, 1},
        {-1, -5, -1},
        {-1, 4, 1},
        {0, -1, INT64_MIN},  // infinity
        {INT_MIN, 2, 4611686018427387904LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " ^ " << c.exponent);
        EXPECT_EQ(kivPowInteger(c.base, c.exponent), c.expected);
    }
    // Beyond 2^53 the double result is the exact power rounded to 53 bits.
    const int64_t exact = 4052555153018976267LL;  // 3^39
    EXPECT_EQ(kivPowInteger(3, 39), static_cast<int64_t>(static_cast<double>(exact)));
    // 3^39 is odd, and doubles between 2^61 and 2^62 are multiples of 512, so returning it exactly
    // would mean that the power had not passed through a double.
    EXPECT_NE(kivPowInteger(3, 39), exact);
}

TEST(PowFloat, RoundsTheDoubleResultOnce) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(kivPowFloat(2.0f, 0.5f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_EQ(kivPowFloat(10.0f, 39.0f), inf);                      // beyond the float range
    EXPECT_EQ(kivPowFloat(2.0f, -149.0f), std::ldexp(1.0f, -149));  // smallest subnormal
    // 2^-151 is a quarter of the smallest subnormal, less than half of it, and so rounds to 0.
    EXPECT_EQ(kivPowFloat(2.0f, -151.0f), 0.0f);
    // A negative base with an exponent that is not an integer has no real power.
    EXPECT_TRUE(std::isnan(kivPowFloat(-8.0f, 1.0f / 3.0f)));
}

TEST(SquareLow, LowBitsOfTheExactSquare) {
    struct Case {
        int32_t v;
        // 46341 squared is 2147488281, above INT_MAX but below 2^32, so the unsigned result is the
        // whole square; 65536 squared is 2^32 and leaves 0.
        uint32_t expected;
    } const cases[] = {
        {0, 0},     {-1, 1},      {15, 225},    {46341, 2147488281u},  {65535, 4294836225u},
        {65536, 0}, {INT_MAX, 1}, {INT_MIN, 0}, {-46341, 2147488281u}, {94906267, 261134297u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(kivSquareLow(c.v), c.expected);
        // One factor is widened before the multiplication, because an int32_t product would
        // overflow from 46341 on.
        const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(c.v) * c.v);
        EXPECT_EQ(kivSquareLow(c.v), static_cast<uint32_t>(wide));
    }
}

TEST(LowBits, TwosComplementNarrowing) {
    // 400 is 256 + 144, -66 is 190 - 256, and 333 is 256 + 77.
    EXPECT_EQ(kivLowBits<uint8_t>(400), 144);
    EXPECT_EQ(kivLowBits<uint8_t>(-66), 190);
    EXPECT_EQ(kivLowBits<uint8_t>(333), 77);
    EXPECT_EQ(kivLowBits<int8_t>(128), -128);
    EXPECT_EQ(kivLowBits<uint16_t>(-65535), 1);
    EXPECT_EQ(kivLowBits<int16_t>(32768), -32768);
    EXPECT_EQ(kivLowBits<int32_t>(2147483648LL), INT_MIN);
    // The low 32 bits of INT64_MIN are zero, so the out-of-range value of kivTruncate64 becomes 0
    // once narrowed.
    EXPECT_EQ(kivLowBits<int32_t>(INT64_MIN), 0);
    EXPECT_EQ(kivLowBits<uint8_t>(INT64_MIN), 0);
}

}  // namespace
