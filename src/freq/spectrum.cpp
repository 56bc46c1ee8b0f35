// Phase and magnitude of complex images.
#include <kiv/freq.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "freq/freq_internal.h"

namespace kiv_scalar {

namespace {

// Folds the point into the first octant, where the ratio is at most 1, evaluates a series there,
// and undoes the folds in reverse order: swap, sign of x, sign of y.
double Atan2(double y, double x) {
    using namespace kiv_phase;
    // This comes first because a comparison with NaN is false and would send it down an ordinary
    // branch.
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool swap = ay > ax;
    double num = swap ? ax : ay;
    double den = swap ? ay : ax;
    // Both zero: t = 0. Both infinite: t = 1.
    if (den == 0.0) {
        num = 0.0;
        den = 1.0;
    }
    // num is the smaller of the two, so it is infinite only when both are; the ratio 1 then gives
    // pi/4 before the quadrant is applied.
    if (num == std::numeric_limits<double>::infinity()) {
        num = 1.0;
        den = 1.0;
    }
    // Above tan(pi/12) the angle is reduced by pi/6 to keep t small. For num = den = 1, t = (sqrt3
    // - 1) / (1 + sqrt3), about 0.268, and pi/6 + pi/12 gives back pi/4.
    const bool upper = num > kTanTwelfthPi * den;
    const double n = upper ? num * kSqrt3 - den : num;
    const double d = upper ? num + den * kSqrt3 : den;
    const double t = n / d;
    const double t2 = t * t;
    double p = kSeries[0];
    for (int k = 1; k < kTerms; ++k) p = p * t2 + kSeries[k];
    const double a = (upper ? kSixthPi : 0.0) + (t + (t * t2) * p);
    const double r = swap ? kHalfPi - a : a;
    // signbit rather than a comparison, so that x = -0.0 with y = 0 yields pi.
    const double q = std::signbit(x) ? kPi - r : r;
    return std::signbit(y) ? -q : q;
}

}  // namespace

void MagnitudeRow(const float* complex, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        // The squares are formed in double: 3e30 squared would overflow a float.
        const double re = complex[2 * i];
        const double im = complex[2 * i + 1];
        out[i] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

void PhaseRow(const float* complex, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<float>(Atan2(complex[2 * i + 1], complex[2 * i]));
    }
}

}  // namespace kiv_scalar

namespace {

const tKivSpectrumKernels kScalarKernels = {kiv_scalar::MagnitudeRow, kiv_scalar::PhaseRow};

using FloatImage = CKivImgTempl<float, 32>;

// Runs a row kernel over a two-channel image into a new one-channel image of the same size. Empty
// input, another channel count or a failed allocation gives an empty image.
FloatImage Apply(const FloatImage& source, void (*kernel)(const float*, float*, int)) {
    if (source.IsEmpty() || source.GetCSize() != 2) return FloatImage();
    const int width = source.GetXSize();
    const int height = source.GetYSize();
    FloatImage result;
    result.Allocate(width, height, 1, false, nullptr, nullptr);
    if (result.IsEmpty()) return result;
    const char* from = source.GetBufferConst();
    char* to = result.GetBuffer();
    // Steps are in bytes, hence the char pointers; ptrdiff_t keeps the product with y from being
    // computed in int.
    const ptrdiff_t fromStep = source.GetWidthStep();
    const ptrdiff_t toStep = result.GetWidthStep();
    for (int y = 0; y < height; ++y) {
        kernel(reinterpret_cast<const float*>(from + fromStep * y),
               reinterpret_cast<float*>(to + toStep * y), width);
    }
    return result;
}

const tKivSpectrumKernels* Kernels() {
    // The static is initialised on the first call, and later calls reuse the same table.
    static const tKivSpectrumKernels* const kernels = kivSpectrumKernels(kivCpuPath());
    return kernels;
}

}  // namespace

// The AVX2 table is named only in x86-64 builds, so other targets need not link it.
const tKivSpectrumKernels* kivSpectrumKernels(eKivCpuPath path) {
#if defined(__x86_64__)
    return kivPickKernels<tKivSpectrumKernels>(path, &kScalarKernels, nullptr,
                                               &kiv_avx2::kSpectrumKernels);
#else
    return kivPickKernels<tKivSpectrumKernels>(path, &kScalarKernels, nullptr, nullptr);
#endif
}

FloatImage Phase(const FloatImage& source) { return Apply(source, Kernels()->phase); }

FloatImage Magnitude(const FloatImage& source) { return Apply(source, Kernels()->magnitude); }
