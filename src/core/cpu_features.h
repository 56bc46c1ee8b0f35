// Internal side of the processor path (see <kiv/cpu.h>): reading the KIV_CPU setting.
#ifndef KIV_SRC_CORE_CPU_FEATURES_H
#define KIV_SRC_CORE_CPU_FEATURES_H

#include <kiv/cpu.h>

constexpr int kKivCpuPathCount = 3;

// The SSE2 and AVX2 kernel files are compiled for x86-64 targets only (CMake tests the same
// macro). Elsewhere their tables do not exist: a group names them through KIV_X86_TABLE, which
// there gives a null table of the same type, and kivPickKernels falls back to the scalar one.
#if defined(__x86_64__)
#define KIV_X86_TABLE(table) (table)
#else
#define KIV_X86_TABLE(table) (static_cast<decltype(table)>(nullptr))
#endif

// The path a KIV_CPU value asks for, limited to best; best for null or an unknown value.
eKivCpuPath kivCpuPathFromName(const char* name, eKivCpuPath best);

#endif  // KIV_SRC_CORE_CPU_FEATURES_H
