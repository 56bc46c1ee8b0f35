// The float kernels of every processor path against the scalar rule, bit for bit: long rows at
// every alignment of sources and destination, lengths with a tail, ordinary and streaming
// stores, and operands of every kind (signed zeros, infinities, NaN, subnormals).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "arith/arith_kernels.h"
#include "core/cpu_features.h"
#include "core/stream_store.h"

namespace {

// Builds n operands: about a quarter from the special values, a quarter from raw bit patterns and
// half from the ordinary range, by a pick of 0 to 15. The fixed seed makes a failing element come
// back on the next run.
std::vector<float> Operands(size_t n, unsigned seed) {
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f,
                              -0.0f,
                              inf,
                              -inf,
                              std::nanf(""),
                              -std::nanf("0x123"),
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              -1.0f,
                              1.0f,
                              2.0f,
                              0.5f};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(-1000.0f, 1000.0f);
    // Without arguments the distribution spans the full uint32_t range, so subnormals, infinities
    // and NaNs with odd payloads can turn up.
    std::uniform_int_distribution<uint32_t> bits;
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t pick = random() % 16;
        if (pick < 4) {
            v[i] = specials[random() % (sizeof specials / sizeof specials[0])];
        } else if (pick < 8) {
            const uint32_t b = bits(random);
            std::memcpy(&v[i], &b, 4);  // any bit pattern
        } else {
            v[i] = values(random);
        }
    }
    return v;
}

// A kernel as one shape: d, a, b, n, stream (b unused by the one-source kernels).
typedef std::function<int(const void* table, float*, const float*, const float*, int, bool)> Kernel;

// Joins the two table types under one signature. The table travels as const void*, and divide says
// which type it really is: a case whose flag disagrees with its lambda would read the wrong kind
// of table.
struct Case {
    const char* name;
    bool divide;  // a kernel of the division table, else of the power table
    Kernel run;
};

// D and P cast the pointer back to its table type. The constant operands are fixed inside the
// lambdas, so the kernels with one source accept b and ignore it.
std::vector<Case> Cases() {
    typedef const void* T;
    auto D = [](T t) { return static_cast<const tKivDivideKernels*>(t); };
    auto P = [](T t) { return static_cast<const tKivPowerKernels*>(t); };
    return {
        {"divide", true,
         [D](T t, float* d, const float* a, const float* b, int n, bool s) {
             return D(t)->divide(d, a, b, n, s);
         }},
        {"divide by 3", true,
         [D](T t, float* d, const float* a, const float*, int n, bool s) {
             return D(t)->divideBy(d, a, 3.0f, n, s);
         }},
        {"divide by -0", true,
         [D](T t, float* d, const float* a, const float*, int n, bool s) {
             return D(t)->divideBy(d, a, -0.0f, n, s);
         }},
        {"7.5 divided by", true,
         [D](T t, float* d, const float* a, const float*, int n, bool s) {
             return D(t)->divideInto(d, a, 7.5f, n, s);
         }},
        {"NaN divided by", true,
         [D](T t, float* d, const float* a, const float*, int n, bool s) {
             return D(t)->divideInto(d, a, std::nanf("7"), n, s);
         }},
        {"square", false,
         [P](T t, float* d, const float* a, const float*, int n, bool s) {
             return P(t)->square(d, a, n, s);
         }},
        {"root", false,
         [P](T t, float* d, const float* a, const float*, int n, bool s) {
             return P(t)->root(d, a, n, s);
         }},
    };
}

class FloatKernelPaths : public testing::TestWithParam<eKivCpuPath> {
protected:
    // A skip in SetUp keeps the test body from running; otherwise a processor without the path's
    // instructions would stop on an illegal one.
    void SetUp() override {
        if (!kivCpuHas(GetParam())) {
            GTEST_SKIP() << "processor lacks " << kivCpuPathName(GetParam());
        }
    }
};

// Rounds the start of the data up to a 32-byte boundary, for example 0x1008 + 31 = 0x1027, masked
// to 0x1020. Up to seven floats are lost at the front, which the vector's spare elements have to
// cover.
float* Aligned(std::vector<float>* v) {
    const uintptr_t a = (reinterpret_cast<uintptr_t>(v->data()) + 31) & ~uintptr_t(31);
    return reinterpret_cast<float*>(a);
}

TEST_P(FloatKernelPaths, EveryKernelFollowsTheScalarRule) {
    const int kMax = 1100;
    const std::vector<float> a = Operands(kMax + 16, 1), b = Operands(kMax + 16, 2);
    // The 32 spare floats cover the worst case: 7 lost to alignment, 7 of destination offset and
    // the 8 elements checked past the row. The 16 spare source elements cover an offset of 7 plus
    // the same 8, which the failure message may read.
    std::vector<float> want(kMax + 32), got(kMax + 32);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const void* path = c.divide ? static_cast<const void*>(kivDivideKernelsFor(GetParam()))
                                    : static_cast<const void*>(kivPowerKernelsFor(GetParam()));
        const void* scalar = c.divide ? static_cast<const void*>(&kiv_scalar::kDivideKernels)
                                      : static_cast<const void*>(&kiv_scalar::kPowerKernels);
        int wrong = 0;
        // 1037 and 33 are not multiples of 4 or 8 and so leave a tail; 7 is shorter than one
        // vector of eight floats.
        for (int n : {kMax, 1037, 33, 7}) {
            // Eight consecutive float offsets reach each position within a 32-byte block, wherever
            // the vector's data happens to start.
            for (int ao = 0; ao < 8; ++ao) {
                for (int bo : {0, 3}) {
                    for (int dOff = 0; dOff < 8; ++dOff) {
                        for (bool stream : {false, true}) {
                            // Streaming vector stores need an aligned address, so they are
                            // requested only where the destination starts on the 32-byte boundary.
                            if (stream && dOff != 0) continue;
                            // Both buffers get the same filler, so a store past the end of the row
                            // shows up as a difference in the eight elements checked there.
                            std::fill(want.begin(), want.end(), -7.0f);
                            std::fill(got.begin(), got.end(), -7.0f);
                            float* w = Aligned(&want) + dOff;
                            float* g = Aligned(&got) + dOff;
                            const float* x = a.data() + ao;
                            const float* y = b.data() + bo;
                            c.run(scalar, w, x, y, n, false);
                            // A kernel returns how many elements it has finished, counted from the
                            // start of the row, and may leave the tail to its caller.
                            const int done = c.run(path, g, x, y, n, stream);
                            ASSERT_GE(done, 0);
                            ASSERT_LE(done, n);
                            // A vector path may leave at most seven elements: for n 33 it has to
                            // finish at least 26, while for n 7 a result of 0 is accepted. The
                            // scalar path is exempt from this bound.
                            if (GetParam() != kivCpuScalar) EXPECT_GT(done, n - 8);
                            // Finishes the tail with the scalar kernel, advancing all three
                            // pointers by the same count. An element skipped before done would
                            // keep its filler and be caught below.
                            c.run(scalar, g + done, x + done, y + done, n - done, false);
                            // Streaming stores are weakly ordered, so the fence follows the last
                            // of them and precedes the comparison.
                            if (stream) kivStreamFence();
                            // Bits, NaN payloads included, and the elements past the row.
                            for (int i = 0; i < n + 8; ++i) {
                                if (std::memcmp(&w[i], &g[i], 4) != 0 && ++wrong <= 3) {
                                    ADD_FAILURE()
                                        << "n " << n << ", offsets " << ao << "/" << bo << "/"
                                        << dOff << ": element " << i << " of " << x[i] << ", "
                                        << y[i] << " is " << g[i] << " instead of " << w[i];
                                }
                            }
                        }
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Compares addresses, not contents: the accessors without a path must hand out the very table of
// the path in use, so that the kernels tested above are the ones the library runs.
TEST(FloatKernelTables, InUseAreThePathsTables) {
    EXPECT_EQ(kivDivideKernels(), kivDivideKernelsFor(kivCpuPath()));
    EXPECT_EQ(kivPowerKernels(), kivPowerKernelsFor(kivCpuPath()));
    EXPECT_EQ(kivPowerKernelsFor(kivCpuScalar), &kiv_scalar::kPowerKernels);
}

// Test names may hold only letters, digits and underscores, so the path names have to keep to
// these.
INSTANTIATE_TEST_SUITE_P(Paths, FloatKernelPaths,
                         testing::Values(kivCpuScalar, kivCpuSse2, kivCpuAvx2),
                         [](const testing::TestParamInfo<eKivCpuPath>& info) {
                             return std::string(kivCpuPathName(info.param));
                         });

}  // namespace
