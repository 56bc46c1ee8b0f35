// The processor path of the vector kernels. The processor is examined once per process; every
// group of vector kernels picks its table of function pointers from the path in use.
// KIV_CPU=scalar|sse2|avx2 forces a path; a path the processor lacks falls back to the best one
// it has, and any other value means the default (the best path).
#ifndef KIV_CPU_H
#define KIV_CPU_H

#include <kiv/export.h>

// A path of the vector kernels, in order of the instructions it needs.
enum eKivCpuPath { kivCpuScalar = 0, kivCpuSse2 = 1, kivCpuAvx2 = 2 };

// The best path this processor (and its operating system) can run.
KIV_API eKivCpuPath kivCpuBest();
// True when the processor can run the path.
KIV_API bool kivCpuHas(eKivCpuPath path);
// The path in use: the best one, or the one KIV_CPU asks for when the processor has it.
// Computed on the first call (safe when that happens on several threads at once), then a
// plain load.
KIV_API eKivCpuPath kivCpuPath();
// "scalar", "sse2" or "avx2".
KIV_API const char* kivCpuPathName(eKivCpuPath path);

// The table of a group of kernels for a path: the best of those given that does not exceed
// the path. Null entries stand for paths a group does not implement; scalar is required.
template <class Table>
const Table* kivPickKernels(eKivCpuPath path, const Table* scalar, const Table* sse2,
                            const Table* avx2) {
    if (path >= kivCpuAvx2 && avx2 != 0) return avx2;
    if (path >= kivCpuSse2 && sse2 != 0) return sse2;
    return scalar;
}

#endif  // KIV_CPU_H
