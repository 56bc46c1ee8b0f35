// Internal interface of the frequency-domain subsystem: the row kernels of phase and
// magnitude, one table per processor path.
#ifndef KIV_SRC_FREQ_INTERNAL_H
#define KIV_SRC_FREQ_INTERNAL_H

#include "core/cpu_features.h"

// Each kernel reads count complex values (re, im interleaved) and writes count floats.
struct tKivSpectrumKernels {
    void (*magnitude)(const float* complex, float* out, int count);
    void (*phase)(const float* complex, float* out, int count);
};

// The table of a path; a path without forms of its own gets the best one below it.
const tKivSpectrumKernels* kivSpectrumKernels(eKivCpuPath path);

namespace kiv_scalar {
void MagnitudeRow(const float* complex, float* out, int count);
void PhaseRow(const float* complex, float* out, int count);
}  // namespace kiv_scalar

namespace kiv_avx2 {
extern const tKivSpectrumKernels kSpectrumKernels;
}  // namespace kiv_avx2

// The phase is an arctangent evaluated in double and rounded once to float. The ratio of the
// smaller to the larger magnitude, t in [0, 1], is brought into |t| <= tan(pi/12) by
// atan t = pi/6 + atan((t sqrt3 - 1) / (t + sqrt3)) when t > tan(pi/12), where the series
// t - t^3/3 + t^5/5 - ... stopped after t^21 is accurate to 1e-14.
namespace kiv_phase {
constexpr double kPi = 3.141592653589793238;
constexpr double kHalfPi = 1.570796326794896619;
constexpr double kSixthPi = 0.523598775598298873;
constexpr double kSqrt3 = 1.732050807568877294;
constexpr double kTanTwelfthPi = 0.267949192431122706;
constexpr int kTerms = 10;
// (-1)^k / (2k + 1) for k = kTerms down to 1.
constexpr double kSeries[kTerms] = {1.0 / 21,  -1.0 / 19, 1.0 / 17, -1.0 / 15, 1.0 / 13,
                                    -1.0 / 11, 1.0 / 9,   -1.0 / 7, 1.0 / 5,   -1.0 / 3};
}  // namespace kiv_phase

#endif  // KIV_SRC_FREQ_INTERNAL_H
