// Convolution kernel records from sizes, text and images.
#include <kiv/freq.h>
#include <kiv/support.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "support/support_internal.h"

namespace {

// Record and coefficient block as two allocations; null when the sizes are negative, their
// product exceeds an int, or memory runs out.
template <typename Kernel, typename Value>
Kernel* Allocate(int nCols, int nRows) {
    if (nCols < 0 || nRows < 0) return nullptr;
    // Dividing instead of multiplying keeps the test itself from overflowing: with 3 columns, up
    // to 715827882 rows pass. Zero columns skip it, since the division would be by zero.
    if (nCols != 0 && nRows > INT_MAX / nCols) return nullptr;
    const size_t count = static_cast<size_t>(nCols) * static_cast<size_t>(nRows);
    // Zeroed, so that a field of the record not set below reads as 0.
    Kernel* kernel = static_cast<Kernel*>(std::calloc(1, sizeof(Kernel)));
    // A kernel of no coefficients still gets a block of its own.
    Value* values = static_cast<Value*>(std::malloc(count != 0 ? count * sizeof(Value) : 1));
    // Either allocation may have failed alone; free accepts null, so one path releases whichever
    // succeeded.
    if (kernel == nullptr || values == nullptr) {
        std::free(values);
        std::free(kernel);
        return nullptr;
    }
    kernel->nCols = nCols;
    kernel->nRows = nRows;
    // The middle for odd sizes, the later of the two middle cells for even ones: 5 columns and 4
    // columns both give 2.
    kernel->anchorX = nCols / 2;
    kernel->anchorY = nRows / 2;
    kernel->values = values;
    return kernel;
}

// Truncation toward zero, saturated to int; NaN gives 0.
int Truncate(double value) {
    // Tested first because NaN fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

// Rows are separated by semicolons, values by blanks or tabs: "1 2 1;2 4 2" gives 3 columns and 2
// rows, stored row after row.
template <typename Kernel, typename Value, typename Convert>
Kernel* FromText(const char* text, Convert convert) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text) + 1;
    // The splitter takes writable text, so it works on a copy, which is kept until the tokens have
    // been read.
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    int rows = 0;
    int cols = 0;
    char*** tokens = kivStringToMatrixCompact(copy, rows, cols, ";", " \t");
    if (tokens == nullptr) {
        std::free(copy);
        return nullptr;
    }
    Kernel* kernel = Allocate<Kernel, Value>(cols, rows);
    if (kernel != nullptr) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // A token that does not start with a number gives 0, and characters after the
                // number are ignored. The index is widened before the multiplication.
                kernel->values[static_cast<size_t>(r) * cols + c] =
                    convert(std::strtod(tokens[r][c], nullptr));
            }
        }
    }
    // Reached with a null kernel too, so a failed allocation leaks neither tokens nor copy.
    DeleteStringMatrix(tokens, rows, cols);
    std::free(copy);
    return kernel;
}

// Rows are copied as raw bytes, so Value must be the image's element type.
template <typename Kernel, typename Value, typename Image>
Kernel* FromImage(const Image& image) {
    const int width = image.GetXSize();
    const int height = image.GetYSize();
    Kernel* kernel = Allocate<Kernel, Value>(width, height);
    if (kernel == nullptr || image.IsEmpty()) return kernel;
    const char* rows = image.GetBufferConst();
    // The step is in bytes and may include padding, which the kernel's tightly packed rows leave
    // out.
    const ptrdiff_t step = image.GetWidthStep();
    for (int r = 0; r < height; ++r) {
        std::memcpy(kernel->values + static_cast<size_t>(r) * width, rows + step * r,
                    sizeof(Value) * static_cast<size_t>(width));
    }
    return kernel;
}

// The one way kernels are freed, for both records.
void Delete(void* kernel, void* values) {
    if (kernel == nullptr) return;
    std::free(values);
    std::free(kernel);
}

}  // namespace

// The coefficients are uninitialised: the caller fills them and later releases the kernel with
// DeleteConvKernel.
IplConvKernel* AllocateConvKernel(int nCols, int nRows) {
    return Allocate<IplConvKernel, int>(nCols, nRows);
}

IplConvKernelFP* AllocateConvKernelFP(int nCols, int nRows) {
    return Allocate<IplConvKernelFP, float>(nCols, nRows);
}

// Fractions are dropped, not rounded: "1.9 -1.9" is stored as 1 and -1.
IplConvKernel* AllocateConvKernel(const char* text) {
    return FromText<IplConvKernel, int>(text, Truncate);
}

IplConvKernelFP* AllocateConvKernelFP(const char* text) {
    return FromText<IplConvKernelFP, float>(text,
                                            [](double value) { return static_cast<float>(value); });
}

IplConvKernel* ImageToConvKernel(const CKivImgTempl<int, -2147483616>& image) {
    return FromImage<IplConvKernel, int>(image);
}

IplConvKernelFP* ImageToConvKernel(const CKivImgTempl<float, 32>& image) {
    return FromImage<IplConvKernelFP, float>(image);
}

void DeleteConvKernel(IplConvKernel* kernel) {
    // The null test is needed here as well, because values is read before Delete makes its own
    // check.
    Delete(kernel, kernel != nullptr ? kernel->values : nullptr);
}

void DeleteConvKernel(IplConvKernelFP* kernel) {
    Delete(kernel, kernel != nullptr ? kernel->values : nullptr);
}
