// The plane rotations and the row elimination of every processor path against the scalar
// rule, bit for bit: every number of rows and columns up to a few vectors past a block, rows at
// odd offsets, and values with infinities and NaN. Where two different NaNs meet in a sum the
// compiler may order the scalar operands either way, so a NaN matches any NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "numeric/elimination_kernels.h"
#include "numeric/rotation_kernels.h"

namespace {

// The parameter of each test is the processor path under test; the scalar kernels serve as the
// reference in the tests themselves.
class RowKernelPaths : public testing::TestWithParam<eKivCpuPath> {
protected:
    // A skip raised in SetUp keeps the test body from running, so the bodies can call the kernels
    // of their path without asking again whether the processor has the instructions.
    void SetUp() override {
        if (!kivCpuHas(GetParam())) {
            GTEST_SKIP() << "processor lacks " << kivCpuPathName(GetParam());
        }
    }
};

// Elements that differ in their bits, NaN matching NaN.
int Differences(const std::vector<double>& a, const std::vector<double>& b) {
    int wrong = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const bool bothNaN = std::isnan(a[i]) && std::isnan(b[i]);
        // The bytes are compared because == would let -0.0 pass for 0.0. The loop runs over the
        // length of a, so b must be at least as long.
        wrong += !bothNaN && std::memcmp(&a[i], &b[i], sizeof(double)) != 0;
    }
    return wrong;
}

// The same seed gives the same vector, so a failing case can be repeated. With specials set, index
// 0 becomes inf, 17 -inf, 34 NaN, 51 -0.0, 68 0.0 and 85 1e300, and index 102 starts again with
// inf.
std::vector<double> Values(size_t n, unsigned seed, bool specials) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    std::vector<double> v(n);
    for (double& x : v) x = uniform(random);
    if (specials) {
        const double inf = std::numeric_limits<double>::infinity();
        const double odd[] = {inf, -inf, std::nan(""), -0.0, 0.0, 1e300};
        for (size_t i = 0; i < n; i += 17) v[i] = odd[(i / 17) % 6];
    }
    return v;
}

TEST_P(RowKernelPaths, RotationsFollowTheScalarRule) {
    const tKivRotationKernels* path = kivRotationKernelsFor(GetParam());
    const tKivRotationKernels* scalar = &kiv_scalar::kRotationKernels;
    // The stride must hold the longest row: with 70 rotations and an offset of 2, a descending row
    // points at element 72 of its 80.
    const int kStride = 80;
    for (bool specials : {false, true}) {
        for (int rows : {1, 2, 3, 7, 8, 9, 17, 19}) {
            for (int count : {1, 2, 5, 64, 70}) {
                SCOPED_TRACE(testing::Message() << rows << " rows, " << count << " rotations"
                                                << (specials ? ", special values" : ""));
                const std::vector<double> start =
                    Values(rows * kStride + 1, rows + count, specials);
                // The factors are independent draws, not the cosine and sine of one angle. Only
                // equal arithmetic is tested here, so the rotations need not preserve length.
                const std::vector<double> c = Values(count, 7, false), s = Values(count, 8, false);
                for (bool ascending : {true, false}) {
                    std::vector<double> a = start, b = start;
                    std::vector<double*> pa(rows), pb(rows);
                    // Odd offsets put the rows at every alignment; descending rows point at
                    // their top column.
                    for (int r = 0; r < rows; ++r) {
                        // Row 4 starts at 320 + 1 = 321 when ascending; with 5 rotations its
                        // descending pointer is 326.
                        const int at = r * kStride + (r % 3) + (ascending ? 0 : count);
                        pa[r] = a.data() + at;
                        pb[r] = b.data() + at;
                    }
                    if (ascending) {
                        path->ascending(pa.data(), rows, count, c.data(), s.data());
                        scalar->ascending(pb.data(), rows, count, c.data(), s.data());
                    } else {
                        path->descending(pa.data(), rows, count, c.data(), s.data());
                        scalar->descending(pb.data(), rows, count, c.data(), s.data());
                    }
                    // The whole buffers are compared, including the gaps between rows, so a write
                    // outside a row shows up as a difference too.
                    EXPECT_EQ(Differences(a, b), 0) << (ascending ? "ascending" : "descending");
                }
            }
        }
    }
}

TEST_P(RowKernelPaths, EliminationFollowsTheScalarRule) {
    const tKivEliminationKernels* path = kivEliminationKernelsFor(GetParam());
    const tKivEliminationKernels* scalar = &kiv_scalar::kEliminationKernels;
    const double inf = std::numeric_limits<double>::infinity();
    for (bool specials : {false, true}) {
        for (int n = 0; n <= 37; ++n) {
            for (int offset = 0; offset < 4; ++offset) {
                SCOPED_TRACE(testing::Message() << "n " << n << ", offset " << offset
                                                << (specials ? ", special values" : ""));
                // The 8 spare elements leave at least 5 after the n processed ones even at offset
                // 3, so a vector store that runs past the end changes row and is caught by the
                // comparison.
                std::vector<double> row = Values(n + 8, n + 1, specials);
                const std::vector<double> prow = Values(n + 8, n + 2, specials);
                std::vector<double> excluded(n + 8, 0.0);
                // The -inf entries sit at fixed places in the buffer, so the offset shifts them
                // against the first element handled: offset 0 has them at 0, 3, 6, offset 1 at 2,
                // 5, 8 and offset 2 at 1, 4, 7.
                for (int l = 0; l < n + 8; l += 3) excluded[l] = -inf;
                std::vector<double> other = row;
                // An infinite factor is used for n = 0, 5, 10 and so on in the special runs;
                // multiplied by a zero element it yields NaN.
                const double dum = specials && n % 5 == 0 ? inf : 0.75;
                const double got = path->eliminate(row.data() + offset, prow.data() + offset, dum,
                                                   excluded.data() + offset, n);
                const double want = scalar->eliminate(other.data() + offset, prow.data() + offset,
                                                      dum, excluded.data() + offset, n);
                EXPECT_EQ(Differences(row, other), 0);
                // The results go through Differences because EXPECT_EQ on two NaN would fail even
                // when both paths agree.
                EXPECT_EQ(Differences({got}, {want}), 0) << got << " instead of " << want;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RowKernelPaths,
                         testing::Values(kivCpuScalar, kivCpuSse2, kivCpuAvx2),
                         [](const testing::TestParamInfo<eKivCpuPath>& info) {
                             // The path name becomes the suffix of the test name, so it has to be
                             // unique and made of characters that googletest accepts there.
                             return std::string(kivCpuPathName(info.param));
                         });

}  // namespace
