// Power of images by images and by constants.
#include <kiv/arith.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "arith/arith_internal.h"

namespace {

template <typename T>
struct PowInteger {
    T operator()(T base, T exponent) const { return kivLowBits<T>(kivPowInteger(base, exponent)); }
};

struct PowFloat {
    float operator()(float base, float exponent) const { return kivPowFloat(base, exponent); }
};

template <typename T>
struct PowToValue {
    int32_t value;
    T operator()(T base) const { return kivLowBits<T>(kivPowInteger(base, value)); }
};

template <typename T>
struct PowOfValue {
    int32_t value;
    T operator()(T exponent) const { return kivLowBits<T>(kivPowInteger(value, exponent)); }
};

template <typename T>
struct SquareInteger {
    T operator()(T v) const { return kivLowBits<T>(kivSquareLow(v)); }
};

struct PowToValueFloat {
    float value;
    float operator()(float base) const { return kivPowFloat(base, value); }
};

struct PowOfValueFloat {
    float value;
    float operator()(float exponent) const { return kivPowFloat(value, exponent); }
};

// x to the power 0.5. The correctly rounded square root equals the double-precision pow rounded
// to float for every float (checked over all 2^32 values) once pow's two special cases are
// applied: pow(-0, 0.5) is +0 and pow(-inf, 0.5) is +inf.
struct RootFloat {
    float operator()(float v) const {
        const float r = std::sqrt(v);
        return v == 0.0f ? 0.0f
                         : (v == -std::numeric_limits<float>::infinity()
                                ? std::numeric_limits<float>::infinity()
                                : r);
    }
};

struct SquareFloat {
    float operator()(float v) const { return v * v; }
};

}  // namespace

#if defined(__SSE2__)
template <>
struct kivRowOp<SquareFloat> {
    static int Run1(const SquareFloat& op, float* d, const float* a, int n, bool stream) {
        return kiv_simd_arith::Row1(op, d, a, n, stream, [](__m128 x) { return _mm_mul_ps(x, x); });
    }
};

template <>
struct kivRowOp<RootFloat> {
    // -inf has its sign cleared before the root; adding +0 turns the root of -0 into +0.
    static int Run1(const RootFloat& op, float* d, const float* a, int n, bool stream) {
        const __m128 minusInf = _mm_set1_ps(-std::numeric_limits<float>::infinity());
        const __m128 sign = _mm_set1_ps(-0.0f);
        const __m128 zero = _mm_setzero_ps();
        return kiv_simd_arith::Row1(op, d, a, n, stream, [=](__m128 x) {
            const __m128 flip = _mm_and_ps(_mm_cmpeq_ps(x, minusInf), sign);
            return _mm_add_ps(_mm_sqrt_ps(_mm_xor_ps(x, flip)), zero);
        });
    }
};
#endif

namespace {

template <typename T>
void PowIntegerValue(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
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
    switch (source1->depth) {
        case KIV_DEPTH_8U:
            kivWalk2<uint8_t, uint8_t, uint8_t>(source1, source2, destination,
                                                PowInteger<uint8_t>());
            break;
        case KIV_DEPTH_8S:
            kivWalk2<int8_t, int8_t, int8_t>(source1, source2, destination, PowInteger<int8_t>());
            break;
        case KIV_DEPTH_16U:
            kivWalk2<uint16_t, uint16_t, uint16_t>(source1, source2, destination,
                                                   PowInteger<uint16_t>());
            break;
        case KIV_DEPTH_16S:
            kivWalk2<int16_t, int16_t, int16_t>(source1, source2, destination,
                                                PowInteger<int16_t>());
            break;
        case KIV_DEPTH_32S:
            kivWalk2<int32_t, int32_t, int32_t>(source1, source2, destination,
                                                PowInteger<int32_t>());
            break;
        case KIV_DEPTH_32F:
            kivWalk2<float, float, float>(source1, source2, destination, PowFloat());
            break;
        default:
            break;
    }
}

void kivPowS(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
    switch (source->depth) {
        case KIV_DEPTH_8U:
            PowIntegerValue<uint8_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_8S:
            PowIntegerValue<int8_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_16U:
            PowIntegerValue<uint16_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_16S:
            PowIntegerValue<int16_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_32S:
            PowIntegerValue<int32_t>(source, destination, value, valueFirst);
            break;
        default:
            break;
    }
}

void kivPowSFP(const IplImage* source, IplImage* destination, float value, bool valueFirst) {
    if (source->depth != KIV_DEPTH_32F || destination->depth != KIV_DEPTH_32F) return;
    if (value == 2.0f && !valueFirst) {
        kivWalk1<float, float>(source, destination, SquareFloat());
    } else if (value == 0.5f && !valueFirst) {
        kivWalk1<float, float>(source, destination, RootFloat());
    } else if (valueFirst) {
        kivWalk1<float, float>(source, destination, PowOfValueFloat{value});
    } else {
        kivWalk1<float, float>(source, destination, PowToValueFloat{value});
    }
}
