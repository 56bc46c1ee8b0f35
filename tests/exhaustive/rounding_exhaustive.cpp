// Every one of the 2^32 floats through the rounding forms whose correctness rests on an argument
// about float arithmetic rather than on a table of cases:
// - the float-to-8- and 16-bit conversion kernels of every processor path the machine has, the
//   scalar form of the rule (kivRoundSaturate under the downward-rounding scope) among them,
//   against the rule evaluated in double (kivRoundSaturateReference);
// - kivPowSFP with exponent 0.5, which takes the square root, against the double-precision
//   power rounded to float, on the path in use (KIV_CPU picks it).
// Not part of the unit tests: it takes minutes. Prints one line per check and exits 1 on the
// first mismatch, naming the float.
#include <kiv/arith.h>
#include <kiv/image.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "arith/arith_internal.h"
#include "core/convert_kernels.h"
#include "core/cpu_features.h"
#include "core/rounding.h"

namespace {

constexpr uint64_t kAll = uint64_t(1) << 32;
constexpr int kChunk = 1 << 16;

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Runs check(first bits, floats) over every chunk of kChunk floats on every core; returns the
// bits of a float that failed, or kAll when none did.
template <typename Check>
uint64_t OverAllFloats(Check check) {
    std::atomic<uint64_t> next(0), failed(kAll);
    auto worker = [&]() {
        std::vector<float> values(kChunk);
        for (;;) {
            const uint64_t first = next.fetch_add(kChunk);
            if (first >= kAll || failed.load() != kAll) return;
            for (int i = 0; i < kChunk; ++i) values[i] = FromBits(uint32_t(first + i));
            const int bad = check(values);
            if (bad >= 0) {
                uint64_t expected = kAll;
                failed.compare_exchange_strong(expected, first + bad);
            }
        }
    };
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    return failed.load();
}

bool Report(const std::string& what, uint64_t failed) {
    if (failed == kAll) {
        std::printf("ok: %s, all 2^32 floats\n", what.c_str());
        return true;
    }
    const uint32_t bits = uint32_t(failed);
    std::printf("FAILED: %s at %.9g (bits 0x%08" PRIx32 ")\n", what.c_str(), FromBits(bits), bits);
    return false;
}

template <typename D>
bool CheckKernel(eKivCpuPath path, tKivConvertPlane<D, float> tKivConvertKernels::*member,
                 const char* name) {
    const tKivConvertPlane<D, float> kernel = kivConvertKernelsFor(path)->*member;
    const uint64_t failed = OverAllFloats([&](const std::vector<float>& values) {
        std::vector<D> out(values.size());
        {
            const kivRoundDownScope scope;
            kernel(out.data(), 0, values.data(), 0, int(values.size()), 1, false);
        }
        for (size_t i = 0; i < values.size(); ++i) {
            if (out[i] != kivRoundSaturateReference<D>(values[i])) return int(i);
        }
        return -1;
    });
    return Report(std::string(name) + " on the " + kivCpuPathName(path) + " path", failed);
}

bool CheckSquareRoot() {
    const uint64_t failed = OverAllFloats([](const std::vector<float>& values) {
        CKivImgTempl<float, 32> in(int(values.size()), 1, 1), out(int(values.size()), 1, 1);
        std::memcpy(in.GetBuffer(), values.data(), values.size() * sizeof(float));
        kivPowSFP(in.GetIplImageConst(), out.GetIplImage(), 0.5f, false);
        const float* r = reinterpret_cast<const float*>(out.GetBufferConst());
        for (size_t i = 0; i < values.size(); ++i) {
            const float expected = kivPowFloat(values[i], 0.5f);
            const bool same =
                std::isnan(expected) ? std::isnan(r[i]) : std::memcmp(&r[i], &expected, 4) == 0;
            if (!same) return int(i);
        }
        return -1;
    });
    return Report(std::string("x^0.5 against the double power on the ") +
                      kivCpuPathName(kivCpuPath()) + " path",
                  failed);
}

}  // namespace

int main(int argc, char** argv) {
    const bool powerOnly = argc > 1 && std::strcmp(argv[1], "--power") == 0;
    bool ok = true;
    if (!powerOnly) {
        for (eKivCpuPath path : {kivCpuScalar, kivCpuSse2, kivCpuAvx2}) {
            if (!kivCpuHas(path)) {
                std::printf("skipped: the %s path (the processor lacks it)\n",
                            kivCpuPathName(path));
                continue;
            }
            ok = CheckKernel<uint8_t>(path, &tKivConvertKernels::f32To8u, "32f to 8u") && ok;
            ok = CheckKernel<int8_t>(path, &tKivConvertKernels::f32To8s, "32f to 8s") && ok;
            ok = CheckKernel<uint16_t>(path, &tKivConvertKernels::f32To16u, "32f to 16u") && ok;
            ok = CheckKernel<int16_t>(path, &tKivConvertKernels::f32To16s, "32f to 16s") && ok;
        }
    }
    ok = CheckSquareRoot() && ok;
    return ok ? 0 : 1;
}
