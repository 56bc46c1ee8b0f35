// Row kernels of the conversions that dominate picture work, one table per processor path.
// A kernel converts the leading elements of a row and returns their count (the vector forms
// take whole vectors only); the caller finishes the row with the scalar rule. With stream set
// the kernel writes with streaming stores and needs a destination on a 32-byte boundary. The
// kernels from floats to 8- and 16-bit integers run, like the rule, inside a
// kivRoundDownScope. Every path gives the scalar rule's results bit for bit.
#ifndef KIV_SRC_CORE_CONVERT_KERNELS_H
#define KIV_SRC_CORE_CONVERT_KERNELS_H

#include <cstdint>

#include "core/cpu_features.h"

struct tKivConvertKernels {
    int (*f32To8u)(uint8_t* d, const float* s, int n, bool stream);
    int (*f32To8s)(int8_t* d, const float* s, int n, bool stream);
    int (*f32To16u)(uint16_t* d, const float* s, int n, bool stream);
    int (*f32To16s)(int16_t* d, const float* s, int n, bool stream);
    int (*s32To16s)(int16_t* d, const int32_t* s, int n, bool stream);
    int (*u16To8u)(uint8_t* d, const uint16_t* s, int n, bool stream);
    int (*u8To32f)(float* d, const uint8_t* s, int n, bool stream);
};

namespace kiv_scalar {
extern const tKivConvertKernels kConvertKernels;
}
namespace kiv_sse2 {
extern const tKivConvertKernels kConvertKernels;
}
namespace kiv_avx2 {
extern const tKivConvertKernels kConvertKernels;
}

// The table of the path in use, chosen on the first call.
const tKivConvertKernels* kivConvertKernels();
// The table of a path, for tests and benchmarks (the best one not above it).
const tKivConvertKernels* kivConvertKernelsFor(eKivCpuPath path);

// kivConvert with the kernels of the given table (for benchmarks and tests of one path).
struct _IplImage;
void kivConvertWith(const tKivConvertKernels* kernels, _IplImage* destination,
                    const _IplImage* source);

#endif  // KIV_SRC_CORE_CONVERT_KERNELS_H
