// Phase and magnitude of complex images.
#include <kiv/freq.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/cpu_features.h"
#include "core/parallel.h"
#include "freq/freq_internal.h"

namespace kiv_scalar {

namespace {

// The operations of the vector forms, one element at a time: min and max as the vector
// instructions define them, NaN handled at the end.
float Atan2(float y, float x) {
    using namespace kiv_phase;
    constexpr float kLeast = std::numeric_limits<float>::denorm_min();
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float num = ax < ay ? ax : ay;
    const float larger = ax > ay ? ax : ay;
    // Never 0, so that 0 / 0 does not occur: num is then 0 too, and t = 0.
    const float den = larger > kLeast ? larger : kLeast;
    const bool swap = ay > ax;
    // The shifted argument is formed from num and den scaled by a power of two: halved, so
    // that num + den cannot overflow, or raised out of the subnormal range, where the
    // comparison would round. Either is exact wherever the shifted argument is used.
    const float f = den < 0x1p-100f ? 0x1p24f : 0.5f;
    const float nf = num * f;
    const float df = den * f;
    const bool upper = nf >= kTanEighthPi * df;
    // Both infinite: upper, and infinity - infinity becomes 0, so that t = 0 gives pi/4.
    const float diff = nf - df;
    const float n = upper ? (diff < 0.0f ? diff : 0.0f) : num;
    const float d = upper ? nf + df : den;
    const float t = n / d;
    const float t2 = t * t;
    float p = kSeries[kTerms - 1];
    for (int k = kTerms - 2; k >= 0; --k) p = p * t2 + kSeries[k];
    const float a = t + (t * t2) * p;
    const bool negative = std::signbit(x);
    const int index = (upper ? 1 : 0) | (swap ? 2 : 0) | (negative ? 4 : 0);
    const float signedA = swap != negative ? -a : a;
    const float r = kQuadrantHigh[index] + (signedA + kQuadrantLow[index]);
    if (x != x || y != y) return x + y;
    return std::signbit(y) ? -r : r;
}

}  // namespace

void MagnitudeRow(const float* complex, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        const double re = complex[2 * i];
        const double im = complex[2 * i + 1];
        out[i] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

void PhaseRow(const float* complex, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = Atan2(complex[2 * i + 1], complex[2 * i]);
    }
}

}  // namespace kiv_scalar

namespace {

const tKivSpectrumKernels kScalarKernels = {kiv_scalar::MagnitudeRow, kiv_scalar::PhaseRow};

using FloatImage = CKivImgTempl<float, 32>;

// cost: the work of one pixel, in the units of kivGrain.
FloatImage Apply(const FloatImage& source, void (*kernel)(const float*, float*, int),
                 long long cost) {
    if (source.IsEmpty() || source.GetCSize() != 2) return FloatImage();
    const int width = source.GetXSize();
    const int height = source.GetYSize();
    FloatImage result;
    result.Allocate(width, height, 1, false, nullptr, nullptr);
    if (result.IsEmpty()) return result;
    const char* from = source.GetBufferConst();
    char* to = result.GetBuffer();
    const ptrdiff_t fromStep = source.GetWidthStep();
    const ptrdiff_t toStep = result.GetWidthStep();
    kivParallelFor(height, kivGrain(cost * width), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            kernel(reinterpret_cast<const float*>(from + fromStep * y),
                   reinterpret_cast<float*>(to + toStep * y), width);
        }
    });
    return result;
}

const tKivSpectrumKernels* Kernels() {
    static const tKivSpectrumKernels* const kernels = kivSpectrumKernels(kivCpuPath());
    return kernels;
}

}  // namespace

const tKivSpectrumKernels* kivSpectrumKernels(eKivCpuPath path) {
    return kivPickKernels<tKivSpectrumKernels>(path, &kScalarKernels,
                                               KIV_X86_TABLE(&kiv_sse2::kSpectrumKernels),
                                               KIV_X86_TABLE(&kiv_avx2::kSpectrumKernels));
}

// A phase costs about as much as four magnitudes; a magnitude, its twelve bytes moved.
FloatImage Phase(const FloatImage& source) { return Apply(source, Kernels()->phase, 48); }

FloatImage Magnitude(const FloatImage& source) { return Apply(source, Kernels()->magnitude, 12); }
