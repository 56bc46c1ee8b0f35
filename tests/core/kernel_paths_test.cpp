// The conversion kernels of every processor path against the scalar rule, bit for bit: long
// rows at every alignment of source and destination, lengths with a tail, ordinary and
// streaming stores, and values at every rounding and saturation edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/convert_kernels.h"
#include "core/cpu_features.h"
#include "core/rounding.h"
#include "core/stream_store.h"

namespace {

// Values of every kind for a source type: edges first, then random ones.
template <typename S>
std::vector<S> Sources(size_t n) {
    std::mt19937 random(99);
    std::vector<S> v;
    if constexpr (std::is_same<S, float>::value) {
        const float inf = std::numeric_limits<float>::infinity();
        // The edges sit on and beside rounding ties and the limits of the 8- and 16-bit types.
        // 0.49999997f is the largest float below a half: adding 0.5 in float arithmetic gives 1.0,
        // so rounding by adding and truncating would go wrong. 8388607.5f is the largest float
        // with a fraction, and 2147483648.0f is just beyond the int range.
        const float edges[] = {0.0f,
                               -0.0f,
                               0.5f,
                               -0.5f,
                               0.49999997f,
                               2.5f,
                               -2.5f,
                               254.5f,
                               254.49998f,
                               255.5f,
                               -127.5f,
                               -128.5f,
                               126.5f,
                               127.5f,
                               32766.5f,
                               32767.5f,
                               -32768.5f,
                               -32767.5f,
                               65534.5f,
                               65535.5f,
                               1e30f,
                               -1e30f,
                               inf,
                               -inf,
                               std::nanf(""),
                               -std::nanf(""),
                               2147483648.0f,
                               -2147483648.0f,
                               std::numeric_limits<float>::denorm_min(),
                               8388607.5f};
        for (float e : edges) v.push_back(e);
        std::uniform_real_distribution<float> wide(-70000.0f, 70000.0f);
        std::uniform_real_distribution<float> near(-300.0f, 300.0f);
        while (v.size() < n) {
            // Multiples of a half hit the rounding ties.
            const float a = near(random), b = wide(random);
            // The position modulo 3 picks the kind: 0 gives a multiple of a half (3.3 becomes
            // round(6.6) / 2 = 3.5), 1 a value near the 8-bit range and 2 one from the wide range,
            // which goes beyond the 16-bit limits.
            v.push_back(v.size() % 3 == 0 ? std::round(a * 2.0f) / 2.0f
                                          : (v.size() % 3 == 1 ? a : b));
        }
    } else {
        // Drawn as long long because the standard distribution does not support 8-bit integer
        // types. The bounds are those of S, so the cast back loses nothing.
        std::uniform_int_distribution<long long> any(std::numeric_limits<S>::min(),
                                                     std::numeric_limits<S>::max());
        while (v.size() < n) v.push_back(static_cast<S>(any(random)));
    }
    v.resize(n);
    return v;
}

const char* PathName(eKivCpuPath p) { return kivCpuPathName(p); }

class ConvertKernelPaths : public testing::TestWithParam<eKivCpuPath> {
protected:
    void SetUp() override {
        if (!kivCpuHas(GetParam())) GTEST_SKIP() << "processor lacks " << PathName(GetParam());
    }

    // Converts two rows with the path's kernel and with the scalar one, rows whose starts
    // move between alignments, and compares the rows and the bytes around them.
    template <typename D, typename S>
    void Check(tKivConvertPlane<D, S> tKivConvertKernels::*member, const char* name) {
        SCOPED_TRACE(name);
        // The member pointer selects the same conversion from both tables, and its type supplies D
        // and S, so one template serves all the pairs.
        const tKivConvertPlane<D, S> path = kivConvertKernelsFor(GetParam())->*member;
        const tKivConvertPlane<D, S> scalar = kiv_scalar::kConvertKernels.*member;
        // Lives until the end of the check, so the scalar and the path kernel run under the same
        // scope.
        const kivRoundDownScope scope;
        const int kMax = 1100;
        // Two source rows lie in this one vector. The furthest element read is bounded by an
        // offset of 7, a step of 1109 and a row of 1100, together 2216 of the 2264 values.
        const std::vector<S> values = Sources<S>(2 * kMax + 64);
        std::vector<unsigned char> want(4 * (kMax + 64) * sizeof(D) + 128), got(want.size());
        int wrong = 0;
        for (int n : {kMax, 1037, 63, 31, 17, 3}) {
            // Rows step by whole 32-byte blocks plus one element: each row starts at another
            // alignment.
            const ptrdiff_t dStep = ((n + 40) * sizeof(D) + 31) / 32 * 32 + sizeof(D);
            // Both steps are in bytes. For n 63 and a one-byte D, dStep is 103 rounded up to 128,
            // plus 1, so 129; the source rows lie n + 9 elements apart.
            const ptrdiff_t sStep = (n + 9) * static_cast<ptrdiff_t>(sizeof(S));
            for (int so = 0; so < 8; ++so) {
                // Covers each element position within a 32-byte block: 32 offsets for one-byte
                // results, 16 for two-byte ones and 8 for floats.
                for (int dOff = 0; dOff < static_cast<int>(32 / sizeof(D)); ++dOff) {
                    // Streaming is requested at unaligned destinations too, so a kernel has to
                    // deal itself with a row that does not start on a block boundary.
                    for (bool stream : {false, true}) {
                        const S* s = values.data() + so;
                        // The same filler in both buffers lets the bytes before, between and after
                        // the rows take part in the comparison.
                        std::memset(want.data(), 0x5A, want.size());
                        std::memset(got.data(), 0x5A, got.size());
                        D* w = Aligned<D>(want.data()) + dOff;
                        D* g = Aligned<D>(got.data()) + dOff;
                        scalar(w, dStep, s, sStep, n, 2, false);
                        // The path kernel gets both rows at once and nothing completes its work
                        // afterwards, so unlike the float arithmetic kernels it has to convert the
                        // tails itself.
                        path(g, dStep, s, sStep, n, 2, stream);
                        if (stream) kivStreamFence();
                        // Counted from the aligned start, the window covers the lead-in, the first
                        // row, the gap, the second row and eight elements beyond it. With dStep
                        // 129, dOff 5, n 63 and a one-byte D, the second row spans bytes 134 to
                        // 196 and the window ends at 205.
                        const size_t window = dStep + (dOff + n + 8) * sizeof(D);
                        if (std::memcmp(Aligned<D>(want.data()), Aligned<D>(got.data()), window) !=
                                0 &&
                            ++wrong <= 3) {
                            ADD_FAILURE() << "n " << n << ", offsets " << so << "/" << dOff
                                          << (stream ? ", streaming" : "") << " differ";
                        }
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // Rounds up to a 32-byte boundary, so that equal offsets give equal alignment in both buffers.
    // Up to 31 bytes are skipped, which the spare bytes allocated in Check allow for.
    template <typename D>
    static D* Aligned(unsigned char* p) {
        const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31);
        return reinterpret_cast<D*>(a);
    }
};

TEST_P(ConvertKernelPaths, EveryPairFollowsTheScalarRule) {
    Check(&tKivConvertKernels::f32To8u, "32f to 8u");
    Check(&tKivConvertKernels::f32To8s, "32f to 8s");
    Check(&tKivConvertKernels::f32To16u, "32f to 16u");
    Check(&tKivConvertKernels::f32To16s, "32f to 16s");
    Check(&tKivConvertKernels::s32To16s, "32s to 16s");
    Check(&tKivConvertKernels::u16To8u, "16u to 8u");
    Check(&tKivConvertKernels::u8To32f, "8u to 32f");
}

// The table in use is the one of the path in use.
TEST(ConvertKernelTables, InUseIsThePathsTable) {
    EXPECT_EQ(kivConvertKernels(), kivConvertKernelsFor(kivCpuPath()));
    // The scalar table is the reference in Check itself, so for the scalar path the kernels are
    // compared with their own output, with the stream flag as the one varying argument.
    EXPECT_EQ(kivConvertKernelsFor(kivCpuScalar), &kiv_scalar::kConvertKernels);
}

// Paths the processor lacks are still listed, and are reported as skipped by SetUp instead of
// silently missing.
INSTANTIATE_TEST_SUITE_P(Paths, ConvertKernelPaths,
                         testing::Values(kivCpuScalar, kivCpuSse2, kivCpuAvx2),
                         [](const testing::TestParamInfo<eKivCpuPath>& info) {
                             return std::string(kivCpuPathName(info.param));
                         });

}  // namespace
