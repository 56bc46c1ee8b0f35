// Convolution kernels from text, integer and float.
#include <kiv/freq.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    IplConvKernel* k = AllocateConvKernel(text.c_str());
    if (k != nullptr) {
        // The volatile sum keeps the compiler from dropping the reads, so each of the nCols *
        // nRows values is really touched.
        volatile long sum = 0;
        for (long i = 0; i < static_cast<long>(k->nCols) * k->nRows; ++i) sum += k->values[i];
        (void)sum;
    }
    // Outside the null test, so this also runs with a null pointer when the text gave no kernel.
    DeleteConvKernel(k);
    IplConvKernelFP* f = AllocateConvKernelFP(text.c_str());
    if (f != nullptr) {
        volatile float sum = 0;
        for (long i = 0; i < static_cast<long>(f->nCols) * f->nRows; ++i) sum += f->values[i];
        (void)sum;
    }
    DeleteConvKernel(f);
    return 0;
}
