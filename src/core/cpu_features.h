// Processor features and the choice of vector path. The processor is examined once per
// process; every group of vector kernels picks its table of function pointers from the path
// returned here. KIV_CPU=scalar|sse2|avx2 forces a path; a path the processor lacks falls back
// to the best one it has, and any other value means the default (the best path).
#ifndef KIV_SRC_CORE_CPU_FEATURES_H
#define KIV_SRC_CORE_CPU_FEATURES_H

enum eKivCpuPath { kivCpuScalar = 0, kivCpuSse2 = 1, kivCpuAvx2 = 2 };
constexpr int kKivCpuPathCount = 3;

// The best path this processor (and its operating system) can run.
eKivCpuPath kivCpuBest();
// True when the processor can run the path.
bool kivCpuHas(eKivCpuPath path);
// The path in use: the best one, or the one KIV_CPU asks for when the processor has it.
// Computed on the first call (safe when that happens on several threads at once), then a
// plain load.
eKivCpuPath kivCpuPath();
// "scalar", "sse2" or "avx2".
const char* kivCpuPathName(eKivCpuPath path);
// The path a KIV_CPU value asks for, limited to best; best for null or an unknown value.
eKivCpuPath kivCpuPathFromName(const char* name, eKivCpuPath best);

// The table of a group of kernels for a path: the best of those given that does not exceed
// the path. Null entries stand for paths a group does not implement; scalar is required.
template <class Table>
const Table* kivPickKernels(eKivCpuPath path, const Table* scalar, const Table* sse2,
                            const Table* avx2) {
    if (path >= kivCpuAvx2 && avx2 != nullptr) return avx2;
    if (path >= kivCpuSse2 && sse2 != nullptr) return sse2;
    return scalar;
}

#endif  // KIV_SRC_CORE_CPU_FEATURES_H
