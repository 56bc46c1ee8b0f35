// Conversion between 8-bit grey and 8-bit three-channel colour.
#include <cstring>

#include "analysis/analysis_internal.h"
#include "core/core_internal.h"
#include "core/cpu_features.h"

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

void kivRGBToGray(const unsigned char* source, int sourceStep, unsigned char* destination,
                  int destinationStep, int width, int height) {
    if (height <= 0 || width <= 0) return;
    const tKivColourKernels& k = Kernels();
    for (int r = 0; r < height; ++r) {
        k.toGray(source + static_cast<ptrdiff_t>(r) * sourceStep,
                 destination + static_cast<ptrdiff_t>(r) * destinationStep, width);
    }
}

void kivGrayToRGB(const unsigned char* source, int sourceStep, unsigned char* destination,
                  int destinationStep, int width, int height) {
    if (height <= 0 || width <= 0) return;
    const tKivColourKernels& k = Kernels();
    for (int r = 0; r < height; ++r) {
        k.toColour(source + static_cast<ptrdiff_t>(r) * sourceStep,
                   destination + static_cast<ptrdiff_t>(r) * destinationStep, width);
    }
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
