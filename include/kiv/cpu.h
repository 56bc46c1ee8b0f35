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

// Threads of the heavy operations (conversions, arithmetic, transforms, labelling, colour,
// remapping and warping), process-wide. n >= 1 asks for n threads, the caller's included; n <= 0
// for every processor the process may run on (its affinity mask). Until a call says otherwise
// the count is the one the environment variable KIV_THREADS gives (same meaning, read once),
// or 1 when it is unset: every call then runs on the caller's thread alone and the library
// starts no thread. More threads never change a result: every operation gives the same bytes
// with any count. The threads come from one pool for the whole process, started on first use
// and shared by every calling thread; a child made by fork() after the pool ran works on one
// thread. A count above the processors runs at most one thread per processor. Safe to call from
// any thread; calls already running keep the count they started with.
KIV_API void kivSetNumThreads(int n);
// The count in effect (after kivSetNumThreads(0), the number of processors).
KIV_API int kivGetNumThreads();

// The SSE2 and AVX2 kernel files are compiled for x86-64 targets only. Elsewhere their tables
// do not exist: a group names them through KIV_X86_TABLE, which there gives a null table of
// the same type, so that kivPickKernels falls back to the scalar one.
#if defined(__x86_64__)
// The table named on x86-64 targets: the table itself.
#define KIV_X86_TABLE(table) (table)
#else
// The table named on other targets: a null table of its type.
#define KIV_X86_TABLE(table) (static_cast<decltype(table)>(nullptr))
#endif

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
