// The float FFT on every processor path against the scalar butterflies, bit for bit: every
// length through the blocked passes, data at every float offset, and signals with infinities,
// NaN and signed zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "numeric/fourier_kernels.h"

namespace {

// Each test here runs once for every processor path listed in the instantiation below; the
// parameter selects the kernel table that is set against the scalar one.
class FourierPaths : public testing::TestWithParam<eKivCpuPath> {
protected:
    // A skip raised in SetUp keeps the test body from running, so a path's kernels are not
    // executed on a processor without its instructions.
    void SetUp() override {
        if (!kivCpuHas(GetParam())) {
            GTEST_SKIP() << "processor lacks " << kivCpuPathName(GetParam());
        }
    }

    // Transforms the signal at every offset in a buffer with the path's kernels and with the
    // scalar ones; returns the number of offsets whose results differ.
    int Differences(const std::vector<float>& signal, unsigned long n, int isign, int offsets) {
        int wrong = 0;
        for (int o = 0; o < offsets; ++o) {
            // The transform numbers its data from 1, so with base a.data() + o the signal fills
            // a[o + 1] to a[o + 2n]: for n = 1 and o = 2, a[3] and a[4] of 13 floats. The 3.0
            // values around it act as guards.
            std::vector<float> a(2 * n + 1 + o + 8, 3.0f), b = a;
            std::copy(signal.begin(), signal.end(), a.begin() + o + 1);
            std::copy(signal.begin(), signal.end(), b.begin() + o + 1);
            NumericalRecipes::Four1With(kivFourierKernelsFor(GetParam()), a.data() + o, n, isign);
            NumericalRecipes::Four1With(&kiv_scalar::kFourierKernels, b.data() + o, n, isign);
            // Comparing bytes tells -0 from +0 and accepts identical NaN patterns, where == does
            // the opposite. It also takes in the guards.
            wrong += std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0;
        }
        return wrong;
    }
};

std::vector<float> Signal(unsigned long n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    std::vector<float> x(2 * n);
    for (float& v : x) v = values(random);
    return x;
}

TEST_P(FourierPaths, EveryLengthAndOffsetFollowsTheScalarButterflies) {
    for (unsigned long n = 1; n <= (1ul << 17); n <<= 1) {
        for (int isign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", isign " << isign);
            // Eight consecutive offsets put the data at every float position within a 32-byte
            // vector; above 4096 points only offsets 0 and 1 run.
            const int offsets = n <= 4096 ? 8 : 2;
            EXPECT_EQ(Differences(Signal(n, static_cast<unsigned>(n) + isign), n, isign, offsets),
                      0);
        }
    }
}

TEST_P(FourierPaths, SpecialValuesFollowTheScalarButterflies) {
    const float inf = std::numeric_limits<float>::infinity();
    for (unsigned long n : {8ul, 16ul, 1024ul}) {
        struct Special {
            const char* name;
            std::vector<float> values;
        };
        const Special specials[] = {
            {"signed zeros", {0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f}},
            {"an infinity", {inf}},
            {"infinities of both signs", {inf, -inf, 1.0f, -inf}},
            {"NaN", {std::nanf("")}},
        };
        for (const Special& s : specials) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", " << s.name);
            std::vector<float> x = Signal(n, 5);
            if (std::string(s.name) == "signed zeros") {
                for (size_t i = 0; i < x.size(); ++i) x[i] = s.values[i % s.values.size()];
            } else {
                // The step 7 shares no factor with the power-of-two size, so positions do not
                // collide: for n = 8 they are 3, 10, 1 and 8 of 16, which hits real and imaginary
                // parts.
                for (size_t i = 0; i < s.values.size(); ++i)
                    x[(7 * i + 3) % x.size()] = s.values[i];
            }
            EXPECT_EQ(Differences(x, n, 1, 2), 0);
            EXPECT_EQ(Differences(x, n, -1, 2), 0);
        }
    }
}

TEST(FourierKernelTables, InUseIsThePathsTable) {
    EXPECT_EQ(kivFourierKernels(), kivFourierKernelsFor(kivCpuPath()));
}

INSTANTIATE_TEST_SUITE_P(Paths, FourierPaths, testing::Values(kivCpuScalar, kivCpuSse2, kivCpuAvx2),
                         [](const testing::TestParamInfo<eKivCpuPath>& info) {
                             // The path name takes the place of the index in the test name.
                             return std::string(kivCpuPathName(info.param));
                         });

}  // namespace
