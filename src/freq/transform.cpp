// Image Fourier transforms: zero padding and two-dimensional transforms made of four1 over the
// rows and then over the columns.
//
// Two shortcuts give the same transform. A real image is transformed two rows at a time as the
// real and imaginary parts of one complex row, and only the columns 0..W/2 of its spectrum go
// through the column pass; the others are conjugates, F(u, v) = conj F(W - u, H - v). The
// column pass gathers a few columns at a time into contiguous lines for four1 and scatters
// them back, so that no transposed copy of the image is made.
#include <kiv/freq.h>
#include <kiv/numeric.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/parallel.h"
#include "numeric/fourier_kernels.h"

namespace {

using FloatImage = CKivImgTempl<float, 32>;

bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Complex lines of n values for four1, addressed 1-based: Line(i)[1] is the first real part.
// The lines are spaced a little more than their length apart, so that lines of a power-of-two
// length do not fall on the same cache sets.
class Lines {
public:
    Lines(int count, int n)
        : stride_(2 * static_cast<size_t>(n) + 16), data_(stride_ * count + 1) {}
    float* Line(int i) { return data_.data() + stride_ * i; }

private:
    size_t stride_;
    std::vector<float> data_;
};

// A row of pixels of an image by its first pixel and row size.
struct Rows {
    char* base;
    ptrdiff_t step;
    float* Row(int y) const { return reinterpret_cast<float*>(base + step * y); }
};

// Calls put(k, j) for k = 0 .. count - 1 (count <= n, n a power of two), j the bit reversal of
// k among n values: where four1's exchanges would put value k, so that a line gathered this
// way goes to Four1Reversed.
template <typename Put>
void InReversedOrder(int count, unsigned long n, Put put) {
    unsigned long j = 0;
    for (int k = 0; k < count; ++k) {
        put(k, j);
        if (k + 1 < count) j = kivReversedNext(j, static_cast<unsigned long>(k), n);
    }
}

// Columns this many at a time: eight complex values are one 64-byte piece of each row.
constexpr int kStrip = 8;

// The work of a transform of n complex values, in the units of kivGrain: its bytes, times the
// passes over them.
long long LineCost(int n) {
    int passes = 1;
    while ((1 << passes) < n) ++passes;
    return 8LL * n * passes;
}

// four1 over columns 0..columns-1 of a complex image of the given height. Rows from
// `filled` down are zero and are not read.
void ColumnPass(const Rows& image, int columns, int height, int filled, int direction) {
    const int strips = (columns + kStrip - 1) / kStrip;
    const tKivParallelPlan plan =
        kivPlanParallel(strips, kivGrain(LineCost(height) * (columns < kStrip ? columns : kStrip)));
    // No more lines than columns: the scratch never exceeds the image.
    const int perSlot = columns < kStrip ? columns : kStrip;
    Lines lines(perSlot * plan.slots, height);
    kivRunParallel(plan, [&](int slot, int s0, int s1) {
        for (int u0 = s0 * kStrip; u0 < columns && u0 < s1 * kStrip; u0 += kStrip) {
            const int count = columns - u0 < kStrip ? columns - u0 : kStrip;
            float* line[kStrip];
            for (int c = 0; c < count; ++c) {
                line[c] = lines.Line(slot * perSlot + c);
                // The zero rows land all over the reversed line.
                if (filled < height) {
                    std::memset(line[c] + 1, 0, 2 * sizeof(float) * static_cast<size_t>(height));
                }
            }
            InReversedOrder(filled, static_cast<unsigned long>(height),
                            [&](int v, unsigned long j) {
                                const float* row = image.Row(v) + 2 * u0;
                                for (int c = 0; c < count; ++c) {
                                    float* value = line[c] + 1 + 2 * j;
                                    value[0] = row[2 * c];
                                    value[1] = row[2 * c + 1];
                                }
                            });
            for (int c = 0; c < count; ++c) {
                NumericalRecipes::Four1Reversed(line[c], static_cast<unsigned long>(height),
                                                direction);
            }
            for (int v = 0; v < height; ++v) {
                float* row = image.Row(v) + 2 * u0;
                for (int c = 0; c < count; ++c) {
                    const float* value = line[c] + 1 + 2 * v;
                    row[2 * c] = value[0];
                    row[2 * c + 1] = value[1];
                }
            }
        }
    });
}

// Transform of a real image: rows 0..srcHeight-1 hold srcWidth values each, the rest of the
// width x height area is zero.
void RealTransform(const Rows& source, int srcWidth, int srcHeight, const Rows& result, int width,
                   int height, int direction) {
    const int half = width / 2;
    // Rows two at a time: pair p holds rows 2p and 2p + 1.
    const int pairs = (srcHeight + 1) / 2;
    const tKivParallelPlan plan = kivPlanParallel(pairs, kivGrain(LineCost(width)));
    Lines lines(plan.slots, width);
    kivRunParallel(plan, [&](int slot, int p0, int p1) {
        float* data = lines.Line(slot);
        float* z = data + 1;
        for (int y = 2 * p0; y < 2 * p1; y += 2) {
            const bool pair = y + 1 < srcHeight;
            const float* a = source.Row(y);
            const float* b = pair ? source.Row(y + 1) : nullptr;
            // The zero padding lands all over the reversed line.
            if (srcWidth < width) {
                std::memset(z, 0, 2 * sizeof(float) * static_cast<size_t>(width));
            }
            InReversedOrder(srcWidth, static_cast<unsigned long>(width),
                            [&](int x, unsigned long j) {
                                z[2 * j] = a[x];
                                z[2 * j + 1] = b != nullptr ? b[x] : 0.0f;
                            });
            NumericalRecipes::Four1Reversed(data, static_cast<unsigned long>(width), direction);
            // Z = A + iB for the transforms A and B of the two real rows, whose values at k and
            // width - k are conjugates: A = (Z(k) + conj Z(-k)) / 2, B = (Z(k) - conj Z(-k)) / 2i.
            float* ra = result.Row(y);
            float* rb = pair ? result.Row(y + 1) : nullptr;
            for (int k = 0; k <= half; ++k) {
                const int m = (width - k) & (width - 1);
                const float pr = z[2 * k], pi = z[2 * k + 1];
                const float qr = z[2 * m], qi = z[2 * m + 1];
                ra[2 * k] = 0.5f * (pr + qr);
                ra[2 * k + 1] = 0.5f * (pi - qi);
                if (rb != nullptr) {
                    rb[2 * k] = 0.5f * (pi + qi);
                    rb[2 * k + 1] = 0.5f * (qr - pr);
                }
            }
        }
    });
    ColumnPass(result, half + 1, height, srcHeight, direction);
    // The right half of each row from the left half of its mirror row: the columns read and
    // the columns written never meet, so rows run in any order.
    kivParallelFor(height, kivGrain(8LL * width), [&](int v0, int v1) {
        for (int v = v0; v < v1; ++v) {
            // Row and mirror are one row for v = 0 and v = height / 2, but the values written
            // (u > half) are never those read (width - u < half).
            float* __restrict to = result.Row(v) + 2 * (half + 1);
            const float* __restrict from = result.Row((height - v) & (height - 1)) + 2 * half;
            for (int i = 0; i < half - 1; ++i) {
                to[2 * i] = from[-2 * (i + 1)];
                to[2 * i + 1] = -from[-2 * (i + 1) + 1];
            }
        }
    });
}

// Transform of a complex image of the result's size.
void ComplexTransform(const Rows& source, const Rows& result, int width, int height,
                      int direction) {
    const size_t bytes = 2 * sizeof(float) * static_cast<size_t>(width);
    const tKivParallelPlan plan = kivPlanParallel(height, kivGrain(LineCost(width)));
    Lines lines(plan.slots, width);
    kivRunParallel(plan, [&](int slot, int y0, int y1) {
        float* data = lines.Line(slot);
        for (int y = y0; y < y1; ++y) {
            const float* row = source.Row(y);
            InReversedOrder(width, static_cast<unsigned long>(width), [&](int x, unsigned long j) {
                data[1 + 2 * j] = row[2 * x];
                data[2 + 2 * j] = row[2 * x + 1];
            });
            NumericalRecipes::Four1Reversed(data, static_cast<unsigned long>(width), direction);
            std::memcpy(result.Row(y), data + 1, bytes);
        }
    });
    ColumnPass(result, width, height, height, direction);
}

Rows RowsOf(const FloatImage& image) {
    return {const_cast<char*>(image.GetBufferConst()), image.GetWidthStep()};
}

}  // namespace

int GetFFTSize(int n) {
    if (n > (1 << 30)) return 0;
    if (n <= 0) return 1;
    // 1 - 1e-13 rather than 1, so that exact powers of two map to themselves.
    const double t = std::log(static_cast<double>(n)) / std::log(2.0) + 0.9999999999999;
    return 1 << static_cast<int>(t);
}

FloatImage ZeroPad(const FloatImage& source, int width, int height, int channels) {
    const int srcWidth = source.GetXSize();
    const int srcHeight = source.GetYSize();
    if (source.IsEmpty() || channels < 1 || width < srcWidth || height < srcHeight) {
        return FloatImage();
    }
    if (channels == source.GetCSize() && width == srcWidth && height == srcHeight) return source;
    FloatImage result(width, height, channels);
    if (result.IsEmpty()) return result;
    const Rows from = RowsOf(source);
    const Rows to{result.GetBuffer(), result.GetWidthStep()};
    kivParallelFor(srcHeight, kivGrain(4LL * srcWidth * (1 + channels)), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* s = from.Row(y);
            float* d = to.Row(y);
            for (int x = 0; x < srcWidth; ++x) d[static_cast<size_t>(x) * channels] = s[x];
        }
    });
    return result;
}

FloatImage FFT_BASE(const FloatImage& source, int width, int height, int direction) {
    const int srcWidth = source.GetXSize();
    const int srcHeight = source.GetYSize();
    if (source.IsEmpty() || !PowerOfTwo(width) || !PowerOfTwo(height) || width < srcWidth ||
        height < srcHeight || (direction != 1 && direction != -1)) {
        return FloatImage();
    }
    // Every element is written below, so the result is not cleared first.
    FloatImage result;
    result.Allocate(width, height, 2, false, nullptr, nullptr);
    if (result.IsEmpty()) return result;
    const Rows from = RowsOf(source);
    const Rows to{result.GetBuffer(), result.GetWidthStep()};
    if (source.GetCSize() == 2 && srcWidth == width && srcHeight == height) {
        ComplexTransform(from, to, width, height, direction);
    } else {
        RealTransform(from, srcWidth, srcHeight, to, width, height, direction);
    }
    return result;
}

FloatImage FFT(const FloatImage& source) {
    return FFT_BASE(source, source.GetXSize(), source.GetYSize(), 1);
}

FloatImage FFT(const FloatImage& source, int width, int height) {
    return FFT_BASE(source, width, height, 1);
}

FloatImage IFFT(const FloatImage& source) {
    return FFT_BASE(source, source.GetXSize(), source.GetYSize(), -1);
}

FloatImage IFFT(const FloatImage& source, int width, int height) {
    return FFT_BASE(source, width, height, -1);
}
