// Conversion between 8-bit grey and 8-bit three-channel colour.
#include <cstring>

#include "analysis/analysis_internal.h"
#include "core/core_internal.h"
#include "core/cpu_features.h"
#include "core/parallel.h"
#include "core/stream_store.h"

namespace kiv_scalar {
namespace {

// Scalar reference for the grey conversion: the SSE2 and AVX2 kernels hand it the pixels left over
// after their last full block, so its rounding has to match theirs or a row would change at the
// seam. The three channels weigh the same, so their order does not matter.
void ToGray(const unsigned char* colour, unsigned char* grey, int n) {
    for (int j = 0; j < n; ++j) {
        // The bytes promote to int, so the sum reaches 765 without wrapping; the division drops
        // the remainder, e.g. 10 + 20 + 31 = 61 gives 20.
        const int sum = colour[3 * j] + colour[3 * j + 1] + colour[3 * j + 2];
        grey[j] = static_cast<unsigned char>(sum / 3);
    }
}

// Also finishes the rows of the vector kernels. Equal channels make the round trip exact: 3g / 3
// is g again in ToGray.
void ToColour(const unsigned char* grey, unsigned char* colour, int n) {
    for (int j = 0; j < n; ++j) {
        const unsigned char g = grey[j];
        colour[3 * j] = g;
        colour[3 * j + 1] = g;
        colour[3 * j + 2] = g;
    }
}

}  // namespace

const tKivColourKernels kColourKernels = {ToGray, ToColour, ToColour};

}  // namespace kiv_scalar

const tKivColourKernels* kivColourKernels(eKivCpuPath path) {
    return kivPickKernels(path, &kiv_scalar::kColourKernels,
                          KIV_X86_TABLE(&kiv_sse2::kColourKernels),
                          KIV_X86_TABLE(&kiv_avx2::kColourKernels));
}

namespace {

// The table is chosen on the first call and kept in a function-local static, whose initialisation
// C++ makes thread-safe; later calls reuse the pointer.
const tKivColourKernels& Kernels() {
    static const tKivColourKernels* const kernels = kivColourKernels(kivCpuPath());
    return *kernels;
}

// A new image of the source's size, with every pixel about to be written: the block is not
// cleared, only the row padding is.
CKivImgTempl<unsigned char, 8> NewImage(int width, int height, int channels) {
    CKivImgTempl<unsigned char, 8> image;
    image.Allocate(width, height, channels, false, nullptr, nullptr);
    // The padding pass below computes its offsets from the requested shape, so it is skipped when
    // the allocation gave another one.
    if (image.GetXSize() != width || image.GetYSize() != height) return image;
    const int rowBytes = width * channels;
    const int padding = image.GetWidthStep() - rowBytes;
    char* data = image.GetBuffer();
    // With 5 pixels of 3 channels and a step of 16, rowBytes is 15 and one byte per row is
    // cleared; without padding the loop ends at once.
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

typedef void (*tRowKernel)(const unsigned char*, unsigned char*, int);

// The most pixels handed to a row kernel at once when rows are joined (or one row, if longer).
constexpr long long kLongestRun = 1LL << 28;

// kernel over every row; rows in parallel when no destination row meets another row's source.
// A parallel run large enough to stream (core/stream_store.h) takes streamed, when there is one.
void ConvertRows(tRowKernel kernel, tRowKernel streamed, const unsigned char* source,
                 int sourceStep, long long sourceBytes, unsigned char* destination,
                 int destinationStep, long long destinationBytes, int width, int height) {
    auto rows = [&](tRowKernel k, int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            k(source + static_cast<ptrdiff_t>(r) * sourceStep,
              destination + static_cast<ptrdiff_t>(r) * destinationStep, width);
        }
    };
    if (!kivRowsIndependent(destination, destinationStep, destinationBytes, source, sourceStep,
                            sourceBytes, height)) {
        rows(kernel, 0, height);
        return;
    }
    const long long rowBytes = sourceBytes + destinationBytes;
    const tKivParallelPlan plan = kivPlanParallel(height, kivGrain(rowBytes));
    // Streaming only where the rows follow one another without a gap: a piece is then one long
    // row, whose cache lines are whole but for the two at its ends. Rows with padding between
    // them would each begin and end inside a line.
    if (streamed != nullptr && plan.slots > 1 && kivStreamsOn(rowBytes * height, plan.slots) &&
        sourceStep == sourceBytes && destinationStep == destinationBytes) {
        // Pixels of one call, so that 3 n stays an int.
        const int rowsPerCall = width < kLongestRun ? static_cast<int>(kLongestRun / width) : 1;
        kivRunParallel(plan, [&](int, int r0, int r1) {
            for (int r = r0; r < r1; r += rowsPerCall) {
                const int n = (r1 - r < rowsPerCall ? r1 - r : rowsPerCall) * width;
                streamed(source + static_cast<ptrdiff_t>(r) * sourceStep,
                         destination + static_cast<ptrdiff_t>(r) * destinationStep, n);
            }
            kivStreamFence();
        });
        return;
    }
    kivRunParallel(plan, [&](int, int r0, int r1) { rows(kernel, r0, r1); });
}

}  // namespace

void kivRGBToGray(const unsigned char* source, int sourceStep, unsigned char* destination,
                  int destinationStep, int width, int height) {
    if (height <= 0 || width <= 0) return;
    ConvertRows(Kernels().toGray, nullptr, source, sourceStep, 3LL * width, destination,
                destinationStep, width, width, height);
}

void kivGrayToRGB(const unsigned char* source, int sourceStep, unsigned char* destination,
                  int destinationStep, int width, int height) {
    if (height <= 0 || width <= 0) return;
    ConvertRows(Kernels().toColour, Kernels().toColourStreamed, source, sourceStep, width,
                destination, destinationStep, 3LL * width, width, height);
}

// Only the pixels behind destination change, not the pointer or step it holds.
void kivGrayToRGB(Kiv2DPtr<unsigned char> source, Kiv2DPtr<unsigned char>& destination, int width,
                  int height) {
    kivGrayToRGB(source.ptr, source.step, destination.ptr, destination.step, width, height);
}

// A source that is empty or not 8-bit three-channel yields an empty image.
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
