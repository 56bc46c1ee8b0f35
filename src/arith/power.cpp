// Power of images by images and by constants.
#include <kiv/arith.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "arith/arith_internal.h"
#include "arith/arith_kernels.h"
#include "core/cpu_features.h"

namespace {

// Results outgrow T quickly: 20 to the power 2 is 400, too large for uint8_t, hence the narrowing
// by kivLowBits.
template <typename T>
struct PowInteger {
    T operator()(T base, T exponent) const { return kivLowBits<T>(kivPowInteger(base, exponent)); }
};

struct PowFloat {
    float operator()(float base, float exponent) const { return kivPowFloat(base, exponent); }
};

template <typename T>
struct PowToValue {
    // The exponent stays int32_t, so 300 is not cut down to the element type before the power is
    // taken.
    int32_t value;
    T operator()(T base) const { return kivLowBits<T>(kivPowInteger(base, value)); }
};

template <typename T>
struct PowOfValue {
    int32_t value;
    T operator()(T exponent) const { return kivLowBits<T>(kivPowInteger(value, exponent)); }
};

// Stands in for the general power when the exponent is 2. Even 32-bit elements can exceed their
// range here: 46341 squared is 2147488281, above the int32_t maximum of 2147483647.
template <typename T>
struct SquareInteger {
    T operator()(T v) const { return kivLowBits<T>(kivSquareLow(v)); }
};

// Handles constant exponents other than 2 and 0.5, which kivPowSFPWith sends to the square and
// root rules.
struct PowToValueFloat {
    float value;
    float operator()(float base) const { return kivPowFloat(base, value); }
};

struct PowOfValueFloat {
    float value;
    float operator()(float exponent) const { return kivPowFloat(value, exponent); }
};

// x to the power 0.5. The correctly rounded square root equals the double-precision pow rounded
// to float for every float (make exhaustive checks all 2^32) once pow's two special cases are
// applied: pow(-0, 0.5) is +0 and pow(-inf, 0.5) is +inf.
struct RootFloat {
    float operator()(float v) const {
        const float r = std::sqrt(v);
        // The comparison with 0.0f is also true for -0, whose square root would be -0, so both
        // zeros return +0. The root of -inf would be NaN and is replaced by +inf. Finite negatives
        // and NaN fail both tests and keep the NaN from sqrt.
        return v == 0.0f ? 0.0f
                         : (v == -std::numeric_limits<float>::infinity()
                                ? std::numeric_limits<float>::infinity()
                                : r);
    }
};

// One rounding only, and the result is never negative: -3 gives 9, 1e20 overflows to +inf and NaN
// stays NaN.
struct SquareFloat {
    float operator()(float v) const { return v * v; }
};

}  // namespace

namespace {

// The scalar rules over whole rows: the scalar path's kernels.
int SquareRow(float* d, const float* a, int n, bool) {
    // The row kernel calls the same functor that the walk uses for leftovers, so the scalar path
    // has a single definition of the rule.
    for (int i = 0; i < n; ++i) d[i] = SquareFloat()(a[i]);
    return n;
}

int RootRow(float* d, const float* a, int n, bool) {
    for (int i = 0; i < n; ++i) d[i] = RootFloat()(a[i]);
    return n;
}

}  // namespace

namespace kiv_scalar {
// Both functions share one signature, so the compiler will not notice a wrong order: the square
// must come first and the root second.
const tKivPowerKernels kPowerKernels = {SquareRow, RootRow};
}

const tKivPowerKernels* kivPowerKernelsFor(eKivCpuPath path) {
    return kivPickKernels(path, &kiv_scalar::kPowerKernels, KIV_X86_TABLE(&kiv_sse2::kPowerKernels),
                          KIV_X86_TABLE(&kiv_avx2::kPowerKernels));
}

const tKivPowerKernels* kivPowerKernels() {
    // Chosen once, on first use, and shared by later calls from any thread.
    static const tKivPowerKernels* const kernels = kivPowerKernelsFor(kivCpuPath());
    return kernels;
}

namespace {

template <typename T>
void PowIntegerValue(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
    // The shortcut holds only when the constant is the exponent. With valueFirst set, a value of 2
    // means 2 to the power of each element, and element 5 must give 32, not 25.
    if (value == 2 && !valueFirst) {
        kivWalk1<T, T>(source, destination, SquareInteger<T>());
    } else if (valueFirst) {
        kivWalk1<T, T>(source, destination, PowOfValue<T>{value});
    } else {
        kivWalk1<T, T>(source, destination, PowToValue<T>{value});
    }
}

}  // namespace

void kivPow(const IplImage* source1, const IplImage* source2, IplImage* destination) {
    kivVisitDepth(source1->depth, [&](auto element) {
        using T = typename decltype(element)::type;
        // There is no row kernel for a power with two image operands, so even float images go
        // element by element through kivPowFloat.
        if constexpr (std::is_same<T, float>::value) {
            kivWalk2<T, T, T>(source1, source2, destination, PowFloat());
        } else {
            kivWalk2<T, T, T>(source1, source2, destination, PowInteger<T>());
        }
    });
}

void kivPowS(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
    kivVisitDepth(source->depth, [&](auto element) {
        using T = typename decltype(element)::type;
        // Float sources are skipped and the destination is left as it was; kivPowSFP takes a float
        // constant for them.
        if constexpr (!std::is_same<T, float>::value) {
            PowIntegerValue<T>(source, destination, value, valueFirst);
        }
    });
}

void kivPowSFP(const IplImage* source, IplImage* destination, float value, bool valueFirst) {
    kivPowSFPWith(kivPowerKernels(), source, destination, value, valueFirst);
}

void kivPowSFPWith(const tKivPowerKernels* k, const IplImage* source, IplImage* destination,
                   float value, bool valueFirst) {
    // Anything but float to float returns before a pixel is written.
    if (source->depth != KIV_DEPTH_32F || destination->depth != KIV_DEPTH_32F) return;
    // Exact comparison is sound because 2 and 0.5 are both represented exactly in binary. An
    // exponent that is merely close, such as 0.5000001f, takes the general rule below.
    if (value == 2.0f && !valueFirst) {
        // The kernel from the table handles the leading elements and SquareFloat those after the
        // count it returns, so the two must give identical results.
        kivWalk1<float, float>(source, destination, SquareFloat(), k->square);
    } else if (value == 0.5f && !valueFirst) {
        kivWalk1<float, float>(source, destination, RootFloat(), k->root);
    } else if (valueFirst) {
        // The remaining cases have no entry in the kernel table and run the element rule alone.
        kivWalk1<float, float>(source, destination, PowOfValueFloat{value});
    } else {
        kivWalk1<float, float>(source, destination, PowToValueFloat{value});
    }
}
