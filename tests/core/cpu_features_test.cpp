/*
 * Checks how a processor path is chosen and how that choice leads to a kernel table. A requested
 * name is limited by the best path available, the path in use must be one the processor has, and
 * the table picked falls back to a lower path where one is missing. Builds for x86-64 and for
 * other processors have different expectations.
 */
#include "core/cpu_features.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CpuFeatures, NamesChooseAPathNoBetterThanTheBest) {
    struct Case {
        const char* name;
        eKivCpuPath best;
        eKivCpuPath expected;
    };
    // A null, empty or unknown name gives the best path, and a known name is capped by it: "avx2"
    // with best SSE2 gives SSE2.
    const Case cases[] = {
        {nullptr, kivCpuAvx2, kivCpuAvx2},    {"", kivCpuAvx2, kivCpuAvx2},
        {"scalar", kivCpuAvx2, kivCpuScalar}, {"sse2", kivCpuAvx2, kivCpuSse2},
        {"avx2", kivCpuAvx2, kivCpuAvx2},     {"avx2", kivCpuSse2, kivCpuSse2},
        {"sse2", kivCpuScalar, kivCpuScalar}, {"AVX2", kivCpuAvx2, kivCpuAvx2},
        {"avx512", kivCpuSse2, kivCpuSse2},   {"scalar", kivCpuScalar, kivCpuScalar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        EXPECT_EQ(kivCpuPathFromName(c.name, c.best), c.expected);
    }
}

TEST(CpuFeatures, PathInUseIsOneTheProcessorHas) {
    EXPECT_TRUE(kivCpuHas(kivCpuScalar));
    EXPECT_TRUE(kivCpuHas(kivCpuBest()));
    EXPECT_TRUE(kivCpuHas(kivCpuPath()));
#if defined(__x86_64__)
    EXPECT_TRUE(kivCpuHas(kivCpuSse2));  // part of every x86-64 processor
#else
    // Only x86-64 builds have vector kernels: the scalar path is the one there is, whatever
    // KIV_CPU asks for.
    EXPECT_EQ(kivCpuBest(), kivCpuScalar);
    EXPECT_EQ(kivCpuPath(), kivCpuScalar);
    EXPECT_FALSE(kivCpuHas(kivCpuSse2));
    for (const char* name : {"scalar", "sse2", "avx2"}) {
        EXPECT_EQ(kivCpuPathFromName(name, kivCpuBest()), kivCpuScalar) << name;
    }
#endif
    EXPECT_STREQ(kivCpuPathName(kivCpuScalar), "scalar");
    EXPECT_STREQ(kivCpuPathName(kivCpuSse2), "sse2");
    EXPECT_STREQ(kivCpuPathName(kivCpuAvx2), "avx2");
}

TEST(CpuFeatures, FirstCallsFromManyThreadsAgree) {
    std::vector<eKivCpuPath> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The vector has its full size before the threads start, so each writes an element of its
        // own without a lock; the joins come before the reads.
        threads.emplace_back([&seen, i] { seen[i] = kivCpuPath(); });
    }
    for (std::thread& t : threads) t.join();
    for (eKivCpuPath p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(CpuFeatures, PickTakesTheBestTableNotAboveThePath) {
    // Only the addresses matter here. A null table stands for a path without kernels, and the
    // search goes downwards: SSE2 without a table gives the scalar one, even though an AVX2 table
    // is present. The calls with nullptr name the type because it cannot be deduced from them.
    const int scalar = 0, sse2 = 1, avx2 = 2;
    EXPECT_EQ(kivPickKernels(kivCpuScalar, &scalar, &sse2, &avx2), &scalar);
    EXPECT_EQ(kivPickKernels(kivCpuSse2, &scalar, &sse2, &avx2), &sse2);
    EXPECT_EQ(kivPickKernels(kivCpuAvx2, &scalar, &sse2, &avx2), &avx2);
    EXPECT_EQ(kivPickKernels<int>(kivCpuAvx2, &scalar, &sse2, nullptr), &sse2);
    EXPECT_EQ(kivPickKernels<int>(kivCpuAvx2, &scalar, nullptr, nullptr), &scalar);
    EXPECT_EQ(kivPickKernels<int>(kivCpuSse2, &scalar, nullptr, &avx2), &scalar);
}
