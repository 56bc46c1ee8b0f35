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

namespace kiv_sse2 {
extern const tKivSpectrumKernels kSpectrumKernels;
}  // namespace kiv_sse2

namespace kiv_avx2 {
extern const tKivSpectrumKernels kSpectrumKernels;
}  // namespace kiv_avx2

// The phase in single precision. With num and den the smaller and the larger of |re| and |im|,
// atan(num / den) in [0, pi/4] is taken directly up to tan(pi/8) and as
// pi/4 + atan((num - den) / (num + den)) above; on |t| <= tan(pi/8) the arctangent is
// t + t^3 P(t^2), P fitted for relative error below 2^-30. The quadrant then gives
// K + a or K - a, K a multiple of pi/4 held as a sum of two floats, with one rounding at
// the end.
namespace kiv_phase {
constexpr double kPi = 3.141592653589793238;
constexpr float kTanEighthPi = 0.414213562f;
constexpr int kTerms = 5;
// P(u) = kSeries[0] + kSeries[1] u + ... + kSeries[4] u^4.
constexpr float kSeries[kTerms] = {-3.333331645e-01f, 1.999847144e-01f, -1.424353421e-01f,
                                   1.059381664e-01f, -6.078228727e-02f};
// K by index upper + 2 swap + 4 (x negative): upper for the shifted argument, swap when
// |im| > |re|. The sign of a is flipped when swap and x negative differ.
constexpr double kQuadrant[8] = {0,   kPi / 4,     kPi / 2, kPi / 4,
                                 kPi, 3 * kPi / 4, kPi / 2, 3 * kPi / 4};
static constexpr float High(double v) { return static_cast<float>(v); }
static constexpr float Low(double v) { return static_cast<float>(v - static_cast<float>(v)); }
constexpr float kQuadrantHigh[8] = {High(kQuadrant[0]), High(kQuadrant[1]), High(kQuadrant[2]),
                                    High(kQuadrant[3]), High(kQuadrant[4]), High(kQuadrant[5]),
                                    High(kQuadrant[6]), High(kQuadrant[7])};
constexpr float kQuadrantLow[8] = {Low(kQuadrant[0]), Low(kQuadrant[1]), Low(kQuadrant[2]),
                                   Low(kQuadrant[3]), Low(kQuadrant[4]), Low(kQuadrant[5]),
                                   Low(kQuadrant[6]), Low(kQuadrant[7])};
}  // namespace kiv_phase

#endif  // KIV_SRC_FREQ_INTERNAL_H
