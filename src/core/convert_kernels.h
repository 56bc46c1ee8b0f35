// Plane kernels of the conversions that dominate picture work, one table per processor path.
// A kernel converts rows of n elements whose starts lie dStep and sStep bytes apart. With
// stream set it writes with streaming stores from the first 32-byte boundary of each row on.
// The kernels from floats to 8- and 16-bit integers run, like the rule, inside a
// kivRoundDownScope. Every path gives the scalar rule's results bit for bit; the vector forms
// convert whole vectors and leave the rest of each row to the scalar path's kernel.
#ifndef KIV_SRC_CORE_CONVERT_KERNELS_H
#define KIV_SRC_CORE_CONVERT_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "core/cpu_features.h"

template <typename D, typename S>
using tKivConvertPlane = void (*)(D* d, ptrdiff_t dStep, const S* s, ptrdiff_t sStep, int n,
                                  int rows, bool stream);

struct tKivConvertKernels {
    tKivConvertPlane<uint8_t, float> f32To8u;
    tKivConvertPlane<int8_t, float> f32To8s;
    tKivConvertPlane<uint16_t, float> f32To16u;
    tKivConvertPlane<int16_t, float> f32To16s;
    tKivConvertPlane<int16_t, int32_t> s32To16s;
    tKivConvertPlane<uint8_t, uint16_t> u16To8u;
    tKivConvertPlane<float, uint8_t> u8To32f;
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
