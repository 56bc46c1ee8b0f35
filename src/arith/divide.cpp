// Division of images by images and by constants.
#include <kiv/arith.h>

#include <cstdint>
#include <type_traits>

#include "arith/arith_internal.h"
#include "arith/arith_kernels.h"
#include "core/cpu_features.h"

namespace {

// Integer elements of at most 16 bits: every dividend fits the single-precision rule.
template <typename T>
struct DivideSmall {
    // The elements widen to int32_t or int before the division, and the quotient can outgrow T:
    // -128 / -1 in int8_t is 128, one past the largest value, so it passes through kivLowBits<T>
    // on the way back.
    T operator()(T a, T b) const { return kivLowBits<T>(kivQuotientSmall(a, b)); }
};

// 32-bit dividends need their own rule because a float holds only 24 significant bits: 16777217
// would already become 16777216 before the division.
struct DivideWide {
    int32_t operator()(int32_t a, int32_t b) const { return kivQuotientWide(a, b); }
};

// Plain IEEE division with no test for zero: x / 0 gives an infinity with the combined sign and 0
// / 0 gives NaN. This rule also finishes the elements a row kernel leaves over, so the kernels
// must agree with it bit for bit.
struct DivideFloat {
    float operator()(float a, float b) const { return a / b; }
};

// Element by constant.
template <typename T>
struct DivideByValueSmall {
    // Kept as int32_t rather than T, so that a divisor outside the element range, such as 1000 for
    // 8-bit pixels, reaches the quotient unchanged.
    int32_t value;
    T operator()(T a) const { return kivLowBits<T>(kivQuotientSmall(a, value)); }
};

// Constant by element: the dividend is a full 32-bit value.
template <typename T>
struct DivideValueBy {
    int32_t value;
    T operator()(T a) const { return kivLowBits<T>(kivQuotientWide(value, a)); }
};

struct DivideByValueWide {
    // Both operands are full 32-bit values here, so DivideByValueSmall cannot stand in for this
    // rule.
    int32_t value;
    int32_t operator()(int32_t a) const { return kivQuotientWide(a, value); }
};

struct DivideByValueFloat {
    float value;
    float operator()(float a) const { return a / value; }
};

struct DivideValueByFloat {
    float value;
    float operator()(float a) const { return value / a; }
};

// The scalar rules over whole rows: the scalar path's kernels.
int DivideRow(float* d, const float* a, const float* b, int n, bool) {
    // Returning n tells the walk that the whole row is done. The vector kernels may return less,
    // and the walk then applies the scalar rule to the rest. The unnamed flag asks for streaming
    // stores, which this loop has no use for.
    for (int i = 0; i < n; ++i) d[i] = DivideFloat()(a[i], b[i]);
    return n;
}

int DivideByRow(float* d, const float* a, float value, int n, bool) {
    const DivideByValueFloat op{value};
    for (int i = 0; i < n; ++i) d[i] = op(a[i]);
    return n;
}

int DivideIntoRow(float* d, const float* a, float value, int n, bool) {
    const DivideValueByFloat op{value};
    for (int i = 0; i < n; ++i) d[i] = op(a[i]);
    return n;
}

}  // namespace

namespace kiv_scalar {
// The initialisers go by position. DivideByRow and DivideIntoRow have the same signature, so
// swapping them would still compile and turn a / value into value / a.
const tKivDivideKernels kDivideKernels = {DivideRow, DivideByRow, DivideIntoRow};
}

// Takes the path as an argument, so together with kivDivideWith a caller can run a chosen path
// instead of the one picked for this CPU.
const tKivDivideKernels* kivDivideKernelsFor(eKivCpuPath path) {
    return kivPickKernels(path, &kiv_scalar::kDivideKernels,
                          KIV_X86_TABLE(&kiv_sse2::kDivideKernels),
                          KIV_X86_TABLE(&kiv_avx2::kDivideKernels));
}

const tKivDivideKernels* kivDivideKernels() {
    // The table is chosen on the first call and kept. Initialisation of a local static is
    // thread-safe, so concurrent first calls are fine.
    static const tKivDivideKernels* const kernels = kivDivideKernelsFor(kivCpuPath());
    return kernels;
}

namespace {

template <typename T>
void DivideByValueOrder(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
    // The order decides the operand: with value 100 and element 7 this is 100 / 7 when valueFirst
    // is set and 7 / 100 otherwise.
    if (valueFirst) {
        kivWalk1<T, T>(source, destination, DivideValueBy<T>{value});
    } else {
        kivWalk1<T, T>(source, destination, DivideByValueSmall<T>{value});
    }
}

}  // namespace

void kivDivide(const IplImage* source1, const IplImage* source2, IplImage* destination) {
    kivDivideWith(kivDivideKernels(), source1, source2, destination);
}

void kivDivideWith(const tKivDivideKernels* k, const IplImage* source1, const IplImage* source2,
                   IplImage* destination) {
    // The depth of source1 alone selects T, and the walk uses T for both sources and the
    // destination, so all three images must have that depth.
    kivVisitDepth(source1->depth, [&](auto element) {
        using T = typename decltype(element)::type;
        if constexpr (std::is_same<T, float>::value) {
            // Only this branch uses k; the integer branches run the generic loop whatever table is
            // passed.
            kivWalk2<float, float, float>(
                source1, source2, destination, DivideFloat(),
                [k](float* d, const float* x, const float* y, int n, bool stream) {
                    return k->divide(d, x, y, n, stream);
                });
        } else if constexpr (std::is_same<T, int32_t>::value) {
            kivWalk2<T, T, T>(source1, source2, destination, DivideWide());
        } else {
            kivWalk2<T, T, T>(source1, source2, destination, DivideSmall<T>());
        }
    });
}

void kivDivideS(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
    kivVisitDepth(source->depth, [&](auto element) {
        using T = typename decltype(element)::type;
        if constexpr (std::is_same<T, int32_t>::value) {
            if (valueFirst) {
                kivWalk1<T, T>(source, destination, DivideValueBy<T>{value});
            } else {
                kivWalk1<T, T>(source, destination, DivideByValueWide{value});
            }
        } else if constexpr (!std::is_same<T, float>::value) {
            // A float source matches neither branch and leaves the destination untouched;
            // kivDivideSFP serves that depth.
            DivideByValueOrder<T>(source, destination, value, valueFirst);
        }
    });
}

void kivDivideSFP(const IplImage* source, IplImage* destination, float value, bool valueFirst) {
    if (source->depth != KIV_DEPTH_32F || destination->depth != KIV_DEPTH_32F) return;
    const tKivDivideKernels* k = kivDivideKernels();
    if (valueFirst) {
        // The element rule and the kernel must express the same operand order, since one row can
        // be split between them.
        kivWalk1<float, float>(source, destination, DivideValueByFloat{value},
                               [k, value](float* d, const float* x, int n, bool stream) {
                                   return k->divideInto(d, x, value, n, stream);
                               });
    } else {
        kivWalk1<float, float>(source, destination, DivideByValueFloat{value},
                               [k, value](float* d, const float* x, int n, bool stream) {
                                   return k->divideBy(d, x, value, n, stream);
                               });
    }
}
