// Conversion between 8-bit grey and 8-bit three-channel colour.
#include <cstring>

#include "analysis/analysis_internal.h"
#include "core/core_internal.h"
#include "core/cpu_features.h"
#include "core/parallel.h"

namespace kiv_scalar {
namespace {

void ToGray(const unsigned char* colour, unsigned char* grey, int n) {
    for (int j = 0; j < n; ++j) {
        const int sum = colour[3 * j] + colour[3 * j + 1] + colour[3 * j + 2];
        grey[j] = static_cast<unsigned char>(sum / 3);
    }
}

void ToColour(const unsigned char* grey, unsigned char* colour, int n) {
    for (int j = 0; j < n; ++j) {
        const unsigned char g = grey[j];
        colour[3 * j] = g;
        colour[3 * j + 1] = g;
        colour[3 * j + 2] = g;
    }
}

}  // namespace

const tKivColourKernels kColourKernels = {ToGray, ToColour};

}  // namespace kiv_scalar

const tKivColourKernels* kivColourKernels(eKivCpuPath path) {
    return kivPickKernels(path, &kiv_scalar::kColourKernels,
                          KIV_X86_TABLE(&kiv_sse2::kColourKernels),
                          KIV_X86_TABLE(&kiv_avx2::kColourKernels));
}

namespace {

const tKivColourKernels& Kernels() {
    static const tKivColourKernels* const kernels = kivColourKernels(kivCpuPath());
    return *kernels;
}

// A new image of the source's size, with every pixel about to be written: the block is not
// cleared, only the row padding is.
CKivImgTempl<unsigned char, 8> NewImage(int width, int height, int channels) {
    CKivImgTempl<unsigned char, 8> image;
    image.Allocate(width, height, channels, false, nullptr, nullptr);
    if (image.GetXSize() != width || image.GetYSize() != height) return image;
    const int rowBytes = width * channels;
    const int padding = image.GetWidthStep() - rowBytes;
    char* data = image.GetBuffer();
    for (int r = 0; padding > 0 && r < height; ++r) {
        std::memset(data + static_cast<ptrdiff_t>(r) * image.GetWidthStep() + rowBytes, 0,
                    static_cast<size_t>(padding));
    }
    return image;
}

bool IsBytes(const CKivImgTempl<unsigned char, 8>& image, int channels) {
    return !image.IsEmpty() && image.GetCSize() == channels && image.GetDepth() == KIV_DEPTH_8U;
}

}  // namespace

namespace {

// kernel over every row; rows in parallel when no destination row meets another row's source.
void ConvertRows(void (*kernel)(const unsigned char*, unsigned char*, int),
                 const unsigned char* source, int sourceStep, long long sourceBytes,
                 unsigned char* destination, int destinationStep, long long destinationBytes,
                 int width, int height) {
    auto rows = [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            kernel(source + static_cast<ptrdiff_t>(r) * sourceStep,
                   destination + static_cast<ptrdiff_t>(r) * destinationStep, width);
        }
    };
    if (!kivRowsIndependent(destination, destinationStep, destinationBytes, source, sourceStep,
                            sourceBytes, height)) {
        rows(0, height);
        return;
    }
    kivParallelFor(height, kivGrain(sourceBytes + destinationBytes), rows);
}

}  // namespace

void kivRGBToGray(const unsigned char* source, int sourceStep, unsigned char* destination,
                  int destinationStep, int width, int height) {
    if (height <= 0 || width <= 0) return;
    ConvertRows(Kernels().toGray, source, sourceStep, 3LL * width, destination, destinationStep,
                width, width, height);
}

void kivGrayToRGB(const unsigned char* source, int sourceStep, unsigned char* destination,
                  int destinationStep, int width, int height) {
    if (height <= 0 || width <= 0) return;
    ConvertRows(Kernels().toColour, source, sourceStep, width, destination, destinationStep,
                3LL * width, width, height);
}

void kivGrayToRGB(Kiv2DPtr<unsigned char> source, Kiv2DPtr<unsigned char>& destination, int width,
                  int height) {
    kivGrayToRGB(source.ptr, source.step, destination.ptr, destination.step, width, height);
}

CKivImgTempl<unsigned char, 8> ColorToGray(const CKivImgTempl<unsigned char, 8>& source) {
    if (!IsBytes(source, 3)) return CKivImgTempl<unsigned char, 8>();
    const int width = source.GetXSize(), height = source.GetYSize();
    CKivImgTempl<unsigned char, 8> grey = NewImage(width, height, 1);
    if (grey.IsEmpty()) return grey;
    kivRGBToGray(reinterpret_cast<const unsigned char*>(source.GetBufferConst()),
                 source.GetWidthStep(), reinterpret_cast<unsigned char*>(grey.GetBuffer()),
                 grey.GetWidthStep(), width, height);
    return grey;
}

CKivImgTempl<unsigned char, 8> GrayToColor(const CKivImgTempl<unsigned char, 8>& source) {
    if (!IsBytes(source, 1)) return CKivImgTempl<unsigned char, 8>();
    const int width = source.GetXSize(), height = source.GetYSize();
    CKivImgTempl<unsigned char, 8> colour = NewImage(width, height, 3);
    if (colour.IsEmpty()) return colour;
    kivGrayToRGB(reinterpret_cast<const unsigned char*>(source.GetBufferConst()),
                 source.GetWidthStep(), reinterpret_cast<unsigned char*>(colour.GetBuffer()),
                 colour.GetWidthStep(), width, height);
    return colour;
}
