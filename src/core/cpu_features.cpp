// Processor detection with cpuid and xgetbv; no locks after the first call.
#include "core/cpu_features.h"

#include <kiv/core.h>

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

eKivCpuPath Detect() {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return kivCpuSse2;
    const unsigned maxLeaf = a;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return kivCpuSse2;
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx || maxLeaf < 7) return kivCpuSse2;
    // The operating system must save the SSE and AVX register state (XCR0 bits 1 and 2).
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u) return kivCpuSse2;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0 ? kivCpuAvx2 : kivCpuSse2;
#else
    return kivCpuScalar;
#endif
}

}  // namespace

eKivCpuPath kivCpuBest() {
    static const eKivCpuPath best = Detect();
    return best;
}

bool kivCpuHas(eKivCpuPath path) { return path <= kivCpuBest(); }

const char* kivCpuPathName(eKivCpuPath path) {
    switch (path) {
        case kivCpuScalar:
            return "scalar";
        case kivCpuSse2:
            return "sse2";
        case kivCpuAvx2:
            return "avx2";
    }
    return "scalar";
}

eKivCpuPath kivCpuPathFromName(const char* name, eKivCpuPath best) {
    if (name == nullptr) return best;
    for (int p = 0; p < kKivCpuPathCount; ++p) {
        const eKivCpuPath path = static_cast<eKivCpuPath>(p);
        if (std::strcmp(name, kivCpuPathName(path)) == 0) return path <= best ? path : best;
    }
    return best;
}

eKivCpuPath kivCpuPath() {
    // getenv only reads the environment; a function-local static is initialised once, under
    // the compiler's guard, even when the first calls race.
    static const eKivCpuPath path = kivCpuPathFromName(std::getenv("KIV_CPU"), kivCpuBest());
    return path;
}

const char* kivGetCpuPath(void) { return kivCpuPathName(kivCpuPath()); }
