// Internal side of the processor path (see <kiv/cpu.h>): reading the KIV_CPU setting.
#ifndef KIV_SRC_CORE_CPU_FEATURES_H
#define KIV_SRC_CORE_CPU_FEATURES_H

#include <kiv/cpu.h>

constexpr int kKivCpuPathCount = 3;

// The path a KIV_CPU value asks for, limited to best; best for null or an unknown value.
eKivCpuPath kivCpuPathFromName(const char* name, eKivCpuPath best);

#endif  // KIV_SRC_CORE_CPU_FEATURES_H
