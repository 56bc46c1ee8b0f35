// Power of images: the integer rule against exact integer powers, the squaring shortcut, and the
// special values of the float rule.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "arith_test_util.h"

namespace {

using namespace arith_test;

const double kInf = std::numeric_limits<double>::infinity();
// A result can be checked against this only through SameFloat, since NaN never compares equal to
// itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The integer rule from exact arithmetic: the exact power as a double, truncated to 64 bits,
// -2^63 for infinite or out-of-range results. An exact power that no double holds may come back
// from the C library's pow as either double around it (glibc's is within about half an ulp but
// not always the nearest), so both are returned; otherwise the two are equal.
struct Truncated {
    // When the two differ, first comes from the double nearest to the exact power and second from
    // the neighbouring double on the other side of it, so the exact power lies between the two
    // doubles.
    int64_t first, second;
};

// The range test has to come before the cast, since converting a double that int64_t cannot hold
// is undefined. The lower bound is inclusive because -2^63 is a valid int64_t, the upper one
// exclusive because 2^63 is not. NaN fails both comparisons and so also ends at INT64_MIN.
int64_t Truncate(double r) {
    const double kLimit = 9223372036854775808.0;
    return r >= -kLimit && r < kLimit ? static_cast<int64_t>(r) : INT64_MIN;
}

// Negative exponents and the bases 0, 1 and -1 are settled first, which leaves a magnitude of at
// least 2 for the multiplication loop. Such a power reaches 2^64 within 64 steps, so even an
// exponent of INT_MAX ends quickly; without the early returns a base of 1 would loop through the
// whole exponent.
Truncated ReferencePow(int64_t base, int64_t exponent) {
    const auto one = [](int64_t v) { return Truncated{v, v}; };
    if (exponent < 0) {
        // The low 32 bits of INT64_MIN are zero, so after narrowing an integer element expects 0,
        // as in the 8s row 0 ^ -1.
        if (base == 0) return one(INT64_MIN);  // infinity
        if (base == 1) return one(1);
        // The low bit tells odd from even for negative exponents too, as -3 & 1 is 1 in two's
        // complement.
        if (base == -1) return one((exponent & 1) != 0 ? -1 : 1);
        return one(0);  // magnitude below 1
    }
    if (base == 0) return one(exponent == 0 ? 1 : 0);
    if (base == 1) return one(1);
    if (base == -1) return one((exponent & 1) != 0 ? -1 : 1);
    // Before each multiplication v is below 2^64 in magnitude and base at most 2^63, so the
    // product stays below 2^127 and fits __int128. Stopping at 2^64 instead of 2^63 loses nothing:
    // the powers in between reach Truncate, which turns them into INT64_MIN.
    const __int128 kBeyond = static_cast<__int128>(1) << 64;
    __int128 v = 1;
    for (int64_t e = 0; e < exponent; ++e) {
        v *= base;
        if (v >= kBeyond || v <= -kBeyond) return one(INT64_MIN);
    }
    // The conversion may round, but converting the double back to __int128 is exact, so the
    // difference is the true rounding error. Its sign tells on which side of nearest the exact
    // power lies. For example, 3^39 is odd and about 4.05 * 10^18, where doubles are 512 apart, so
    // it falls between two of them and both become candidates.
    const double nearest = static_cast<double>(v);
    const __int128 below = v - static_cast<__int128>(nearest);
    if (below == 0) return one(Truncate(nearest));
    const double other = std::nextafter(nearest, below > 0 ? HUGE_VAL : -HUGE_VAL);
    return Truncated{Truncate(nearest), Truncate(other)};
}

// Each candidate is narrowed to the depth before the comparison, because an element keeps just the
// low bits of the truncated power. Integers of up to 32 bits convert to double exactly, so ==
// loses nothing.
bool Matches(int depth, double got, Truncated expected) {
    return got == static_cast<double>(Narrow(depth, expected.first)) ||
           got == static_cast<double>(Narrow(depth, expected.second));
}

// Doubles hold the values of the integer depths exactly as well as the float cases, so one table
// serves both.
struct BinaryCase {
    int depth;
    double base, exponent, expected;
};

// The integer rows show wrapping to the low bits: 20 ^ 2 is 400 = 256 + 144, so 8u holds 144, and
// 46341 ^ 2 is 2147488281, which less 2^32 gives -2147479015 in 32s. The table is split by depth,
// and the cases of one depth are repeated in turn along a single row.
TEST(Pow, ValueTable) {
    const std::vector<BinaryCase> cases = {
        {KIV_DEPTH_8U, 2, 7, 128},
        {KIV_DEPTH_8U, 2, 8, 0},
        {KIV_DEPTH_8U, 0, 0, 1},
        {KIV_DEPTH_8U, 5, 0, 1},
        {KIV_DEPTH_8U, 3, 5, 243},
        {KIV_DEPTH_8U, 20, 2, 144},
        {KIV_DEPTH_8U, 0, 5, 0},
        {KIV_DEPTH_8U, 255, 255, 0},  // infinite
        {KIV_DEPTH_8S, -3, 3, -27},
        {KIV_DEPTH_8S, -2, 7, -128},
        {KIV_DEPTH_8S, 2, -1, 0},
        {KIV_DEPTH_8S, -1, -1, -1},
        {KIV_DEPTH_8S, 0, -1, 0},
        {KIV_DEPTH_16U, 2, 16, 0},
        {KIV_DEPTH_16U, 255, 2, 65025},
        {KIV_DEPTH_16S, -2, 15, -32768},
        {KIV_DEPTH_16S, 2, 15, -32768},
        {KIV_DEPTH_32S, 2, 31, INT_MIN},
        {KIV_DEPTH_32S, 2, 32, 0},
        {KIV_DEPTH_32S, -2, 31, INT_MIN},
        {KIV_DEPTH_32S, 46341, 2, -2147479015},
        {KIV_DEPTH_32S, 3, 20, -808182895},
        {KIV_DEPTH_32S, INT_MAX, 2, 0},  // 2^62 - 2^32 + 1 rounds to 2^62 - 2^32
        {KIV_DEPTH_32F, 2, 0.5, std::sqrt(2.0)},
        {KIV_DEPTH_32F, -8, 1.0 / 3.0, kNaN},
        {KIV_DEPTH_32F, 0, -1, kInf},
        {KIV_DEPTH_32F, -0.0, -1, -kInf},
        {KIV_DEPTH_32F, -0.0, -2, kInf},
        {KIV_DEPTH_32F, kNaN, 0, 1},
        {KIV_DEPTH_32F, 1, kNaN, 1},
        {KIV_DEPTH_32F, -1, kInf, 1},
        {KIV_DEPTH_32F, 0.5, kInf, 0},
        {KIV_DEPTH_32F, 2, -kInf, 0},
        {KIV_DEPTH_32F, -kInf, 3, -kInf},
        {KIV_DEPTH_32F, -kInf, -3, -0.0},
        {KIV_DEPTH_32F, kNaN, 1, kNaN},
        {KIV_DEPTH_32F, 2, 128, kInf},  // beyond the float range
        {KIV_DEPTH_32F, -2, 3, -8},
        {KIV_DEPTH_32F, 10, -1, 0.1},
    };
    for (int depth :
         {KIV_DEPTH_8U, KIV_DEPTH_8S, KIV_DEPTH_16U, KIV_DEPTH_16S, KIV_DEPTH_32S, KIV_DEPTH_32F}) {
        // A depth in the loop needs at least one case in the table, or the index i % mine.size()
        // would divide by zero. The pointers stay valid because cases does not change.
        std::vector<const BinaryCase*> mine;
        for (const BinaryCase& c : cases) {
            if (c.depth == depth) mine.push_back(&c);
        }
        ImagePtr a = MakeImage(depth, kRowLength, 1);
        ImagePtr b = MakeImage(depth, kRowLength, 1);
        ImagePtr d = MakeImage(depth, kRowLength, 1);
        for (int i = 0; i < kRowLength; ++i) {
            Put(a.get(), 0, i, mine[i % mine.size()]->base);
            Put(b.get(), 0, i, mine[i % mine.size()]->exponent);
        }
        kivPow(a.get(), b.get(), d.get());
        for (int i = 0; i < kRowLength; ++i) {
            // The same modulo as in the filling loop finds the case that element i was given.
            const BinaryCase& c = *mine[i % mine.size()];
            SCOPED_TRACE(testing::Message()
                         << DepthName(depth) << " " << c.base << " ^ " << c.exponent);
            // Plain equality would reject a correct NaN and could not tell -0.0 from 0.0. The
            // expected double is rounded to float first, since values such as 0.1 and the root of
            // 2 differ between the two types.
            if (depth == KIV_DEPTH_32F) {
                EXPECT_TRUE(SameFloat(GetFloat(d.get(), 0, i), static_cast<float>(c.expected)))
                    << GetFloat(d.get(), 0, i);
            } else {
                EXPECT_EQ(Get(d.get(), 0, i), c.expected);
            }
        }
    }
}

// Runs kivPow on images whose rows pair each base with each exponent.
void CheckPowPairs(int depth, const std::vector<int64_t>& bases,
                   const std::vector<int64_t>& exponents) {
    // Row r holds bases[r] throughout and column i holds exponents[i], so one call covers the full
    // cross product.
    const int w = static_cast<int>(exponents.size());
    const int h = static_cast<int>(bases.size());
    ImagePtr a = MakeImage(depth, w, h);
    ImagePtr b = MakeImage(depth, w, h);
    ImagePtr d = MakeImage(depth, w, h);
    for (int r = 0; r < h; ++r) {
        for (int i = 0; i < w; ++i) {
            Put(a.get(), r, i, static_cast<double>(bases[r]));
            Put(b.get(), r, i, static_cast<double>(exponents[i]));
        }
    }
    kivPow(a.get(), b.get(), d.get());
    int mismatches = 0;
    for (int r = 0; r < h; ++r) {
        for (int i = 0; i < w; ++i) {
            // The reference works on what the elements hold, not on the lists, which contain
            // values that some depths cannot hold as they are, such as -1 for 16u or 65535 for
            // 16s.
            const int64_t x = static_cast<int64_t>(Get(a.get(), r, i));
            const int64_t y = static_cast<int64_t>(Get(b.get(), r, i));
            const Truncated expected = ReferencePow(x, y);
            // The short-circuit lets the counter grow only on a mismatch, and the first three are
            // printed. Later ones still count for the final check, so a broken rule does not flood
            // the log with thousands of lines.
            if (!Matches(depth, Get(d.get(), r, i), expected) && ++mismatches <= 3) {
                ADD_FAILURE() << DepthName(depth) << " " << x << " ^ " << y << " gave "
                              << Get(d.get(), r, i) << " expected "
                              << Narrow(depth, expected.first);
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << DepthName(depth);
}

// Both ends are included, and the result is empty when last is below first.
std::vector<int64_t> Range(int64_t first, int64_t last) {
    std::vector<int64_t> v;
    for (int64_t x = first; x <= last; ++x) v.push_back(x);
    return v;
}

// Eight bits are few enough for all 256 * 256 = 65536 pairs, so no values have to be picked.
TEST(Pow, AllPairsOfEightBitElements) {
    CheckPowPairs(KIV_DEPTH_8U, Range(0, 255), Range(0, 255));
    CheckPowPairs(KIV_DEPTH_8S, Range(-128, 127), Range(-128, 127));
}

// One operand runs through its full range while the other comes from a list, since all 2^32 pairs
// would be too many: first every base with 17 exponents, then 9 bases with every exponent. The
// exponents around 16, and 63, are where powers of 2 leave the element or the 64-bit range.
TEST(Pow, SixteenBitElementsAgainstExactPowers) {
    const std::vector<int64_t> exponents = {0,  1,  2,  3,  4,   -1,     -2,    15,   16,
                                            17, 31, 32, 63, 255, -32768, 32767, 65535};
    CheckPowPairs(KIV_DEPTH_16U, Range(0, 65535), exponents);
    CheckPowPairs(KIV_DEPTH_16S, Range(-32768, 32767), exponents);
    const std::vector<int64_t> bases = {0, 1, 2, 3, 255, 65535, -1, -2, -32768};
    CheckPowPairs(KIV_DEPTH_16U, bases, Range(0, 65535));
    CheckPowPairs(KIV_DEPTH_16S, bases, Range(-32768, 32767));
}

TEST(Pow, ThirtyTwoBitEdgePairs) {
    // 46341 is the first integer whose square exceeds INT_MAX, and 1290 the last whose cube does
    // not. The square of 94906267 is 9007199515875289, an odd number above 2^53 that no double
    // holds. The exponents 62, 63 and 64 lie around the 64-bit limit: 2^62 fits, 2^63 does not,
    // and (-2)^63 is exactly INT64_MIN.
    const std::vector<int64_t> values = {
        INT_MIN, INT_MIN + 1, -94906267, -46341, -3, -2, -1,    0,     1,    2,        3,
        31,      32,          33,        62,     63, 64, 46341, 65536, 1290, 94906267, INT_MAX};
    CheckPowPairs(KIV_DEPTH_32S, values, values);
}

TEST(PowS, ValueTable) {
    // The bool tells whether the constant is the base: 7, 2, true is 2 ^ 7 = 128, while 15, 2,
    // false is 15 ^ 2 = 225. 65535 squared is 65534 * 65536 + 1, which leaves 1 in 16u. INT_MAX
    // squared gives 1 here but 0 in the kivPow table, because the constant exponent 2 squares
    // without rounding to double.
    const ScalarCase cases[] = {
        {KIV_DEPTH_8U, 15, 2, false, 225},
        {KIV_DEPTH_8U, 20, 2, false, 144},
        {KIV_DEPTH_8U, 16, 2, false, 0},
        {KIV_DEPTH_8U, 7, 2, true, 128},
        {KIV_DEPTH_8U, 8, 2, true, 0},
        {KIV_DEPTH_8U, 9, 2, true, 0},
        {KIV_DEPTH_8S, -3, 3, false, -27},
        {KIV_DEPTH_8S, -12, 2, false, -112},  // 144 wraps
        {KIV_DEPTH_16S, -2, 15, false, -32768},
        {KIV_DEPTH_16U, 1, -1, false, 1},
        {KIV_DEPTH_16U, 2, -1, false, 0},
        {KIV_DEPTH_16U, 0, -1, false, 0},
        {KIV_DEPTH_16U, 65535, 2, false, 1},
        {KIV_DEPTH_32S, 31, 2, true, INT_MIN},
        {KIV_DEPTH_32S, 32, 2, true, 0},
        {KIV_DEPTH_32S, 63, 2, true, 0},
        {KIV_DEPTH_32S, 65536, 2, false, 0},
        {KIV_DEPTH_32S, 46341, 2, false, -2147479015},
        {KIV_DEPTH_32S, INT_MAX, 2, false, 1},  // the exact square's low bits
        {KIV_DEPTH_32S, 5, INT_MIN, false, 0},
        {KIV_DEPTH_32S, -1, INT_MIN, true, 0},  // 2^31 keeps no low bits
    };
    CheckScalarCases(cases, kivPowS);
}

// Every element of the 8- and 16-bit depths (a list for 32s) with constants in both roles.
TEST(PowS, ElementsAndConstantsAgainstExactPowers) {
    const int values[] = {INT_MIN, -2, -1, 0, 1, 2, 3, 7, 31, 64, 65535, INT_MAX};
    const std::vector<int64_t> wide = {INT_MIN, -94906267, -65536, -3,    -1,       0,
                                       1,       2,         33,     46341, 94906267, INT_MAX};
    CheckEveryElementWithConstants(
        values, wide, kivPowS, [](int depth, int64_t e, int value, bool valueFirst, double got) {
            // Element squares take the shortcut, so the low bits of the exact product are demanded
            // and both candidates are the same. The product cannot overflow, as the largest
            // magnitude, 2^31, gives 2^62. With the value first, 2 is the base and the general
            // rule applies.
            if (value == 2 && !valueFirst) {
                const int64_t square = static_cast<int64_t>(static_cast<uint64_t>(e * e));
                return Matches(depth, got, Truncated{square, square});
            }
            return Matches(depth, got,
                           valueFirst ? ReferencePow(value, e) : ReferencePow(e, value));
        });
}

// Beyond 2^26 in magnitude a square needs more than 53 bits: the shortcut keeps the exact low
// bits, while the general rule (kivPow with exponents 2) sees the square rounded to double.
TEST(PowS, SquaringShortcutAgainstTheGeneralRuleAtThe32sLimits) {
    // Not all of these separate the two rules: 67108865 is 2^26 + 1, and its square 2^52 + 2^27 +
    // 1 still fits a double exactly, as does 2^62, the square of INT_MIN.
    const std::vector<int64_t> values = {INT_MIN, INT_MIN + 1, -94906267, -67108865,  -46341, 46341,
                                         65536,   67108865,    94906267,  2000000001, INT_MAX};
    const int n = static_cast<int>(values.size());
    ImagePtr s = MakeImage(KIV_DEPTH_32S, n, 1);
    ImagePtr twos = MakeImage(KIV_DEPTH_32S, n, 1);
    for (int i = 0; i < n; ++i) {
        Put(s.get(), 0, i, static_cast<double>(values[i]));
        Put(twos.get(), 0, i, 2);
    }
    ImagePtr shortcut = MakeImage(KIV_DEPTH_32S, n, 1);
    ImagePtr general = MakeImage(KIV_DEPTH_32S, n, 1);
    kivPowS(s.get(), shortcut.get(), 2, false);
    kivPow(s.get(), twos.get(), general.get());
    int differing = 0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(values[i]);
        const uint64_t exact = static_cast<uint64_t>(values[i] * values[i]);
        EXPECT_EQ(Get(shortcut.get(), 0, i), Narrow(KIV_DEPTH_32S, static_cast<int64_t>(exact)));
        EXPECT_TRUE(Matches(KIV_DEPTH_32S, Get(general.get(), 0, i), ReferencePow(values[i], 2)))
            << Get(general.get(), 0, i);
        if (Get(shortcut.get(), 0, i) != Get(general.get(), 0, i)) ++differing;
    }
    // INT_MIN + 1, -94906267, 94906267, 2000000001 and INT_MAX have squares beyond 53 bits.
    EXPECT_GE(differing, 4);
}

TEST(PowSFP, ValueTable) {
    // A plain square root would fail two of the 0.5 rows: sqrt(-0.0) is -0.0 and sqrt(-infinity)
    // is NaN, while pow gives 0.0 and infinity. 1e20 squared is 1e40, beyond the largest float of
    // about 3.4e38. (1 + 2^-12)^2 is 1 + 2^-11 + 2^-24, halfway between two floats, and goes to 1
    // + 2^-11.
    struct Case {
        float element, value;
        bool valueFirst;
        double expected;
    } const cases[] = {
        {4, 0.5f, false, 2},
        {2, 0.5f, false, std::sqrt(2.0)},
        {-1, 0.5f, false, kNaN},
        {-0.0f, 0.5f, false, 0.0},
        {INFINITY, 0.5f, false, kInf},
        {-INFINITY, 0.5f, false, kInf},
        {-3, 2, false, 9},
        {-0.0f, 2, false, 0.0},
        {NAN, 2, false, kNaN},
        {1e20f, 2, false, kInf},
        {1 + 1.0f / 4096, 2, false, 1 + 1.0 / 2048},  // the tie of the product rounds to even
        {3, 2, true, 8},
        {-1, 2, true, 0.5},
        {0.5f, 2, true, std::sqrt(2.0)},
        {0.0f, -1, false, kInf},
        {-0.0f, -1, false, -kInf},
        {4, -1, false, 0.25},
        {NAN, 0, false, 1},
        {1.5f, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.element << " value " << c.value << " valueFirst " << c.valueFirst);
        // The whole row holds the same element, so a result that depended on the position in the
        // row would show up.
        ImagePtr s = MakeRow(KIV_DEPTH_32F, std::vector<double>(kRowLength, c.element));
        ImagePtr d = MakeImage(KIV_DEPTH_32F, kRowLength, 1);
        kivPowSFP(s.get(), d.get(), c.value, c.valueFirst);
        for (int i = 0; i < kRowLength; ++i) {
            EXPECT_TRUE(SameFloat(GetFloat(d.get(), 0, i), static_cast<float>(c.expected)))
                << GetFloat(d.get(), 0, i) << " at " << i;
        }
    }
}

}  // namespace

namespace {

// The constant 0.5 takes a square-root path; it must give exactly what the general rule gives:
// the double-precision pow rounded to float, special values included.
TEST(PowSFP, SquareRootPathEqualsTheGeneralRule) {
    // The special values and the ends of the float range are listed by hand, since the random bits
    // below are unlikely to hit them.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 INFINITY,
                                 -INFINITY,
                                 NAN,
                                 -1.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 2.0f,
                                 3.0f};
    // The fixed start makes each run test the same values. Unsigned arithmetic wraps at 2^32, and
    // with an odd increment and a multiplier of the form 4k + 1 no pattern repeats within 2^32
    // steps. Random bits, unlike random numbers from an interval, reach subnormals, negative
    // values and NaNs.
    uint32_t bits = 1;
    for (int i = 0; i < 100000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    const int n = static_cast<int>(values.size());
    ImagePtr s = MakeImage(KIV_DEPTH_32F, n, 1);
    ImagePtr d = MakeImage(KIV_DEPTH_32F, n, 1);
    // Copying the bytes keeps the exact bit pattern, with no conversion to double in between.
    for (int i = 0; i < n; ++i) std::memcpy(ElementAt(s.get(), 0, i), &values[i], sizeof(float));
    kivPowSFP(s.get(), d.get(), 0.5f, false);
    for (int i = 0; i < n; ++i) {
        const float want = static_cast<float>(std::pow(static_cast<double>(values[i]), 0.5));
        // The assertion stops at the first difference, where an expectation could report a hundred
        // thousand.
        ASSERT_TRUE(SameFloat(GetFloat(d.get(), 0, i), want)) << values[i];
    }
}

}  // namespace
