// Grey and colour rows converted into each other.
#include "io/picture_rows.h"

#include <kiv/cpu.h>

#include "core/cpu_features.h"

void kivBgrToGrey(const unsigned char* bgr, unsigned char* grey, int width) {
    for (int x = 0; x < width; ++x, bgr += 3) grey[x] = kivGreyOfBgr(bgr[0], bgr[1], bgr[2]);
}

void kivGreyToBgr(const unsigned char* grey, unsigned char* bgr, int width) {
    // In place, forward: the grey bytes still to be read, from 2 * width + x + 1 on, lie past
    // the last byte written, 3 * x + 2, for every x < width.
    for (int x = 0; x < width; ++x) {
        const unsigned char v = grey[x];
        bgr[3 * x] = v;
        bgr[3 * x + 1] = v;
        bgr[3 * x + 2] = v;
    }
}

namespace {

int NoPixels(const unsigned char*, unsigned char*, int) { return 0; }

const tKivRowSwapKernels kScalarRowSwap = {NoPixels};

}  // namespace

void kivSwapRedBlue(const unsigned char* in, unsigned char* out, int width) {
    static const tKivRowSwapKernels* const kernels = kivPickKernels(
        kivCpuPath(), &kScalarRowSwap, static_cast<const tKivRowSwapKernels*>(nullptr),
        KIV_X86_TABLE(&kiv_avx2::kRowSwapKernels));
    for (int x = kernels->swapRedBlue(in, out, width); x < width; ++x) {
        const unsigned char first = in[3 * x];
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = first;
    }
}
