// Division of images: the values stored for every depth, checked against integer arithmetic and
// IEEE results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "arith_test_util.h"

namespace {

using namespace arith_test;

// Checks kivDivide, kivDivideS and kivDivideSFP in two ways. Tables of hand-worked quotients are
// repeated along rows of kRowLength elements, while sweeps cover whole ranges or edge values and
// compute each expected quotient in 64-bit integers, narrowed to the element type. Operands go in
// through Put and results come out through Get or GetFloat, so both sides of a comparison have
// passed through the pixel type. Integer depths expect truncation towards zero, 0 for a zero
// divisor and wrapping of quotients that do not fit; 32f expects IEEE results, including
// infinities, NaN and signed zeros.
struct BinaryCase {
    int depth;
    double a, b, expected;
};

// Runs a two-image operation on rows holding the cases repeated to kRowLength elements.
template <typename Call>
void CheckBinaryCases(const std::vector<BinaryCase>& cases, Call call) {
    // A case whose depth is missing from this list would be passed over without a failure, so a
    // new depth in a table has to be added here too.
    for (int depth :
         {KIV_DEPTH_8U, KIV_DEPTH_8S, KIV_DEPTH_16U, KIV_DEPTH_16S, KIV_DEPTH_32S, KIV_DEPTH_32F}) {
        // The pointers refer to elements of the caller's vector, which stays unchanged for the
        // whole call.
        std::vector<const BinaryCase*> mine;
        for (const BinaryCase& c : cases) {
            if (c.depth == depth) mine.push_back(&c);
        }
        // Besides saving work, this keeps mine.size() from being zero in the modulo below.
        if (mine.empty()) continue;
        ImagePtr a = MakeImage(depth, kRowLength, 1);
        ImagePtr b = MakeImage(depth, kRowLength, 1);
        ImagePtr d = MakeImage(depth, kRowLength, 1);
        for (int i = 0; i < kRowLength; ++i) {
            // Element i belongs to case i % mine.size(): with five cases, elements 0, 5, 10 and so
            // on hold the first one. The checking loop uses the same formula to find its expected
            // value.
            Put(a.get(), 0, i, mine[i % mine.size()]->a);
            Put(b.get(), 0, i, mine[i % mine.size()]->b);
        }
        call(a.get(), b.get(), d.get());
        for (int i = 0; i < kRowLength; ++i) {
            const BinaryCase& c = *mine[i % mine.size()];
            SCOPED_TRACE(testing::Message()
                         << DepthName(depth) << " " << c.a << ", " << c.b << " at " << i);
            if (depth == KIV_DEPTH_32F) {
                // EXPECT_EQ would reject a correct NaN, which never equals itself, and would
                // accept 0.0 where -0.0 is expected. SameFloat compares bits and treats any two
                // NaNs as equal. The cast rounds an expected value such as 1.0 / 3.0 to the float
                // that the pixel can hold.
                EXPECT_TRUE(SameFloat(GetFloat(d.get(), 0, i), static_cast<float>(c.expected)))
                    << GetFloat(d.get(), 0, i) << " expected " << c.expected;
            } else {
                EXPECT_EQ(Get(d.get(), 0, i), c.expected);
            }
        }
    }
}

// Kept as doubles to fit the expected columns; the cast to float in the checks preserves both
// infinity and NaN.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The signed rows pin down truncation, -7 / 2 being -3 and not -4, and the wrap of the one
// quotient that overflows: -128 / -1 is 128, whose low eight bits read back as -128. In the 32f
// rows the sign of a zero counts, so 1 / -0.0 is minus infinity, and 2^-126 / 4 must survive as
// the subnormal 2^-128.
TEST(Divide, ValueTable) {
    const std::vector<BinaryCase> cases = {
        {KIV_DEPTH_8U, 200, 7, 28},
        {KIV_DEPTH_8U, 255, 2, 127},
        {KIV_DEPTH_8U, 254, 255, 0},
        {KIV_DEPTH_8U, 7, 0, 0},
        {KIV_DEPTH_8U, 0, 0, 0},
        {KIV_DEPTH_8S, -7, 2, -3},
        {KIV_DEPTH_8S, 7, -2, -3},
        {KIV_DEPTH_8S, -7, -2, 3},
        {KIV_DEPTH_8S, -128, -1, -128},
        {KIV_DEPTH_8S, 127, -1, -127},
        {KIV_DEPTH_8S, -5, 0, 0},
        {KIV_DEPTH_16U, 65535, 2, 32767},
        {KIV_DEPTH_16U, 65535, 65535, 1},
        {KIV_DEPTH_16U, 1, 0, 0},
        {KIV_DEPTH_16S, -32768, -1, -32768},
        {KIV_DEPTH_16S, -32768, 2, -16384},
        {KIV_DEPTH_16S, 32767, -32768, 0},
        {KIV_DEPTH_16S, -32768, 0, 0},
        {KIV_DEPTH_32S, INT_MIN, -1, INT_MIN},
        {KIV_DEPTH_32S, INT_MAX, -1, -INT_MAX},
        {KIV_DEPTH_32S, INT_MIN, 0, 0},
        {KIV_DEPTH_32S, -7, 2, -3},
        {KIV_DEPTH_32S, 1000000007, 3, 333333335},
        {KIV_DEPTH_32S, INT_MAX, INT_MIN, 0},
        {KIV_DEPTH_32F, 1, 0, kInf},
        {KIV_DEPTH_32F, -1, 0, -kInf},
        {KIV_DEPTH_32F, 1, -0.0, -kInf},
        {KIV_DEPTH_32F, 0, 0, kNaN},
        {KIV_DEPTH_32F, kNaN, 1, kNaN},
        {KIV_DEPTH_32F, 1, kNaN, kNaN},
        {KIV_DEPTH_32F, kInf, kInf, kNaN},
        {KIV_DEPTH_32F, -kInf, 2, -kInf},
        {KIV_DEPTH_32F, -1, kInf, -0.0},
        {KIV_DEPTH_32F, 0, -5, -0.0},
        {KIV_DEPTH_32F, 6, 3, 2},
        {KIV_DEPTH_32F, 1, 3, 1.0 / 3.0},
        {KIV_DEPTH_32F, 3e38, 0.5, kInf},                                  // overflow
        {KIV_DEPTH_32F, std::ldexp(1.0, -126), 4, std::ldexp(1.0, -128)},  // no flush to zero
    };
    CheckBinaryCases(cases,
                     [](const IplImage* a, const IplImage* b, IplImage* d) { kivDivide(a, b, d); });
}

// Every pair of 8-bit elements.
TEST(Divide, AllPairsOfEightBitElements) {
    // Rows hold the dividend and columns the divisor, so one 256 x 256 image covers all 65536
    // pairs.
    for (int depth : {KIV_DEPTH_8U, KIV_DEPTH_8S}) {
        SCOPED_TRACE(DepthName(depth));
        ImagePtr a = MakeImage(depth, 256, 256);
        ImagePtr b = MakeImage(depth, 256, 256);
        ImagePtr d = MakeImage(depth, 256, 256);
        for (int r = 0; r < 256; ++r) {
            for (int i = 0; i < 256; ++i) {
                Put(a.get(), r, i, r);
                Put(b.get(), r, i, i);
            }
        }
        kivDivide(a.get(), b.get(), d.get());
        int mismatches = 0;
        for (int r = 0; r < 256; ++r) {
            for (int i = 0; i < 256; ++i) {
                // The operands are read back because r and i are bit patterns, not values: for 8s,
                // r = 200 is stored as -56, and the reference has to divide what the pixel really
                // holds.
                const int64_t x = static_cast<int64_t>(Get(a.get(), r, i));
                const int64_t y = static_cast<int64_t>(Get(b.get(), r, i));
                const double expected = static_cast<double>(Narrow(depth, ReferenceQuotient(x, y)));
                // The counter moves only on a mismatch, thanks to the short circuit. The first
                // three are printed and the rest only counted, which keeps a broad failure
                // readable.
                if (Get(d.get(), r, i) != expected && ++mismatches <= 3) {
                    ADD_FAILURE() << x << " / " << y << " gave " << Get(d.get(), r, i);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Every 16-bit dividend over divisors at the ends of the range, and every 16-bit divisor under
// such dividends.
TEST(Divide, SixteenBitElementsAgainstIntegerDivision) {
    // These are bit patterns as well. For 16s, 32768 reads back as -32768, 65533 as -3 and 65535
    // as -1, so one list reaches the ends of both the unsigned and the signed range.
    const int64_t edges[] = {0, 1, 2, 3, 7, 255, 256, 32767, 32768, 65533, 65535};
    for (int depth : {KIV_DEPTH_16U, KIV_DEPTH_16S}) {
        for (int64_t edge : edges) {
            for (bool edgeDivides : {true, false}) {
                SCOPED_TRACE(testing::Message() << DepthName(depth) << " edge " << edge
                                                << (edgeDivides ? " as divisor" : " as dividend"));
                ImagePtr a = MakeImage(depth, 256, 256);
                ImagePtr b = MakeImage(depth, 256, 256);
                ImagePtr d = MakeImage(depth, 256, 256);
                for (int r = 0; r < 256; ++r) {
                    for (int i = 0; i < 256; ++i) {
                        // Runs through 0 ... 65535 exactly once over the image, from 0 at the
                        // first element to 255 * 256 + 255 = 65535 at the last.
                        const int64_t all = r * 256 + i;
                        Put(a.get(), r, i, static_cast<double>(edgeDivides ? all : edge));
                        Put(b.get(), r, i, static_cast<double>(edgeDivides ? edge : all));
                    }
                }
                kivDivide(a.get(), b.get(), d.get());
                int mismatches = 0;
                for (int r = 0; r < 256; ++r) {
                    for (int i = 0; i < 256; ++i) {
                        const int64_t x = static_cast<int64_t>(Get(a.get(), r, i));
                        const int64_t y = static_cast<int64_t>(Get(b.get(), r, i));
                        const double expected = Narrow(depth, ReferenceQuotient(x, y));
                        if (Get(d.get(), r, i) != expected) ++mismatches;
                    }
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

TEST(Divide, ThirtyTwoBitEdgePairs) {
    // Includes values that expose a detour through float: 16777217 is 2^24 + 1, which a float
    // cannot hold, so dividing it by 1 in single precision would give 16777216.
    const int64_t values[] = {INT_MIN,  INT_MIN + 1, -1073741824, -16777217, -65536, -3,
                              -1,       0,           1,           2,         3,      46341,
                              16777217, 1073741823,  INT_MAX - 1, INT_MAX};
    const int n = sizeof(values) / sizeof(values[0]);
    ImagePtr a = MakeImage(KIV_DEPTH_32S, n, n);
    ImagePtr b = MakeImage(KIV_DEPTH_32S, n, n);
    ImagePtr d = MakeImage(KIV_DEPTH_32S, n, n);
    for (int r = 0; r < n; ++r) {
        for (int i = 0; i < n; ++i) {
            // Passing through double loses nothing, since a double represents every 32-bit integer
            // exactly.
            Put(a.get(), r, i, static_cast<double>(values[r]));
            Put(b.get(), r, i, static_cast<double>(values[i]));
        }
    }
    kivDivide(a.get(), b.get(), d.get());
    for (int r = 0; r < n; ++r) {
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << values[r] << " / " << values[i]);
            // INT_MIN / -1 is 2147483648 in the 64-bit reference, and Narrow turns it back into
            // INT_MIN.
            EXPECT_EQ(Get(d.get(), r, i),
                      Narrow(KIV_DEPTH_32S, ReferenceQuotient(values[r], values[i])));
        }
    }
}

TEST(DivideS, ValueTable) {
    // With valueFirst the constant is the dividend. It is not narrowed to the element type
    // beforehand; only the quotient is: 1000 / 3 = 333 is stored in 8u as 333 - 256 = 77, and 200
    // / -3 = -66 as 256 - 66 = 190.
    const ScalarCase cases[] = {
        {KIV_DEPTH_8U, 3, 1000, true, 77},  // 333 wraps
        {KIV_DEPTH_8U, 200, -3, false, 190},
        {KIV_DEPTH_8U, 255, 2, false, 127},
        {KIV_DEPTH_8U, 0, 5, true, 0},
        {KIV_DEPTH_8U, 7, 0, false, 0},
        {KIV_DEPTH_8S, -7, 2, false, -3},
        {KIV_DEPTH_8S, 7, -2, false, -3},
        {KIV_DEPTH_8S, 2, -7, true, -3},
        {KIV_DEPTH_8S, -128, -1, false, -128},
        {KIV_DEPTH_16U, 65535, 2, false, 32767},
        {KIV_DEPTH_16U, 65535, -1, false, 1},  // -65535 wraps
        {KIV_DEPTH_16S, -32768, -1, false, -32768},
        {KIV_DEPTH_16S, -1, INT_MIN, true, 0},  // 2^31 keeps no low bits
        {KIV_DEPTH_32S, INT_MIN, -1, false, INT_MIN},
        {KIV_DEPTH_32S, -1, INT_MIN, true, INT_MIN},
        {KIV_DEPTH_32S, 0, INT_MIN, true, 0},
        {KIV_DEPTH_32S, 3, INT_MAX, true, 715827882},
        {KIV_DEPTH_32S, INT_MAX, 0, false, 0},
    };
    CheckScalarCases(cases, kivDivideS);
}

// Every element of the 8- and 16-bit depths (a list for 32s) with constants across the int range,
// in both orders.
TEST(DivideS, ElementsAndConstantsAgainstIntegerDivision) {
    // Many of these lie outside the 8- and 16-bit ranges on purpose. A constant cut down to the
    // element type first would show up: 65536 would become 0 and change the quotient 65536 / 3.
    const int values[] = {INT_MIN, -16777217, -65536, -1000, -7,    -1,       0,      1,
                          2,       3,         1000,   65535, 65536, 16777217, INT_MAX};
    const std::vector<int64_t> wide = {INT_MIN, INT_MIN + 1, -65536, -7,    -1,     0,
                                       1,       2,           7,      65536, INT_MAX};
    CheckEveryElementWithConstants(
        values, wide, kivDivideS, [](int depth, int64_t e, int value, bool valueFirst, double got) {
            // Both operands widen to 64 bits here, so INT_MIN / -1 is exact in either order. For
            // an 8u element 2 and the constant 1000 placed first, q is 500 and the stored result
            // must be 244.
            const int64_t q =
                valueFirst ? ReferenceQuotient(value, e) : ReferenceQuotient(e, value);
            return got == Narrow(depth, q);
        });
}

TEST(DivideSFP, ValueTable) {
    struct Case {
        // The constant is a float here, so NaN, infinity and fractions can be passed, and a zero
        // divisor follows IEEE rules instead of giving 0. With valueFirst, the element -0.0f under
        // 1 must give minus infinity.
        float element, value;
        bool valueFirst;
        double expected;
    } const cases[] = {
        {1, 0, false, kInf},   {-1, 0, false, -kInf},   {0, 0, false, kNaN},
        {0, 1, true, kInf},    {-0.0f, 1, true, -kInf}, {0, 0, true, kNaN},
        {6, 3, false, 2},      {3, 6, true, 2},         {3, 1, true, 1.0 / 3.0},
        {NAN, 1, false, kNaN}, {2, NAN, true, kNaN},    {INFINITY, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.element << " value " << c.value << " valueFirst " << c.valueFirst);
        // Widening the element to double and narrowing it again in Put keeps its value, including
        // the sign of -0.0f.
        ImagePtr s = MakeRow(KIV_DEPTH_32F, std::vector<double>(kRowLength, c.element));
        ImagePtr d = MakeImage(KIV_DEPTH_32F, kRowLength, 1);
        kivDivideSFP(s.get(), d.get(), c.value, c.valueFirst);
        for (int i = 0; i < kRowLength; ++i) {
            EXPECT_TRUE(SameFloat(GetFloat(d.get(), 0, i), static_cast<float>(c.expected))) << i;
        }
    }
}

}  // namespace
