// Index-ranged work vectors and the fatal report.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "numeric/numeric_internal.h"

namespace NumericalRecipes {
namespace {

// Every element of the range and the spare before it lie in the block; the release frees the
// block itself (the sanitizer build reports any stray access, bad free or leak).
TEST(NumericVectors, RangeCoversTheBlockAfterTheSpare) {
    const struct { long nl, nh; } ranges[] = {{1, 1}, {1, 10}, {0, 5}, {3, 7}, {-2, 2}, {5, 5}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.nl << ".." << r.nh);
        float* f = vector(r.nl, r.nh);
        int* iv = ivector(r.nl, r.nh);
        double* d = dvector(r.nl, r.nh);
        for (long k = r.nl - 1; k <= r.nh; ++k) {
            f[k] = static_cast<float>(k);
            iv[k] = static_cast<int>(k);
            d[k] = static_cast<double>(k);
        }
        for (long k = r.nl; k <= r.nh; ++k) {
            EXPECT_EQ(f[k], static_cast<float>(k));
            EXPECT_EQ(iv[k], k);
            EXPECT_EQ(d[k], static_cast<double>(k));
        }
        // The elements are contiguous.
        EXPECT_EQ(&d[r.nh] - &d[r.nl], r.nh - r.nl);
        release_dvector(d, r.nl, r.nh);
        release_ivector(iv, r.nl, r.nh);
        release_vector(f, r.nl, r.nh);
    }
}

TEST(NumericVectors, OneBasedVectorStartsAtItsBlock) {
    // For 1..n, p + 0 is the block's address: realloc accepts exactly a block start.
    double* p = dvector(1, 4);
    for (int k = 0; k <= 4; ++k) p[k] = k;
    double* grown = static_cast<double*>(std::realloc(p, 10 * sizeof(double)));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[4], 4.0);
    release_dvector(grown, 1, 9);
}

TEST(NumericVectors, EmptyRangeYieldsTheSpareAlone) {
    int* p = ivector(1, 0);
    ASSERT_NE(p, nullptr);
    p[0] = 7;  // the spare element is the whole block
    EXPECT_EQ(p[0], 7);
    release_ivector(p, 1, 0);

    // An inverted range is treated as empty.
    float* q = vector(1, -5);
    ASSERT_NE(q, nullptr);
    q[0] = 1.0f;
    release_vector(q, 1, -5);
}

const char kReportHead[] = "^Numerical Recipes run-time error\\.\\.\\.\n";
const char kReportTail[] = "\n\\.\\.\\.now exiting to system\\.\\.\\.\n";

std::string Report(const std::string& message) { return kReportHead + message + kReportTail; }

void WriteExitMarker() { std::fputs("exit handlers ran\n", stderr); }

TEST(NumericFatalError, WritesThreeLinesAndExitsWithStatusOne) {
    EXPECT_EXIT(fatal_error("gaussj: Singular Matrix-2"), testing::ExitedWithCode(1),
                Report("gaussj: Singular Matrix-2") + "$");
}

TEST(NumericFatalError, EndsThroughTheNormalProcessExit) {
    // Registered exit handlers run after the report, and buffered file streams are flushed.
    const char* tmp = std::getenv("KIV_TEST_TMP");
    const std::string path = std::string(tmp != nullptr ? tmp : ".") + "/numeric_fatal_flush.txt";
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
            std::atexit(WriteExitMarker);
            std::FILE* f = std::fopen(path.c_str(), "w");
            std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
            std::fputs("buffered line\n", f);
            fatal_error("some message");
        },
        testing::ExitedWithCode(1), Report("some message") + "exit handlers ran\n$");
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "buffered line\n");
    std::remove(path.c_str());
}

TEST(NumericFatalError, AllocationFailuresNameTheirAllocator) {
    // A range whose byte count overflows cannot be allocated.
    EXPECT_EXIT(vector(1, LONG_MAX - 1), testing::ExitedWithCode(1),
                Report("allocation failure in vector\\(\\)") + "$");
    EXPECT_EXIT(ivector(1, LONG_MAX - 1), testing::ExitedWithCode(1),
                Report("allocation failure in ivector\\(\\)") + "$");
    EXPECT_EXIT(dvector(1, LONG_MAX - 1), testing::ExitedWithCode(1),
                Report("allocation failure in dvector\\(\\)") + "$");
}

}  // namespace
}  // namespace NumericalRecipes
