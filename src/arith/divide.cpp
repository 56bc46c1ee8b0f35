// Division of images by images and by constants.
#include <kiv/arith.h>

#include <cstdint>

#include "arith/arith_internal.h"

namespace {

// Integer elements of at most 16 bits: every dividend fits the single-precision rule.
template <typename T>
struct DivideSmall {
    T operator()(T a, T b) const { return kivLowBits<T>(kivQuotientSmall(a, b)); }
};

struct DivideWide {
    int32_t operator()(int32_t a, int32_t b) const { return kivQuotientWide(a, b); }
};

struct DivideFloat {
    float operator()(float a, float b) const { return a / b; }
};

// Element by constant.
template <typename T>
struct DivideByValueSmall {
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

}  // namespace

#if defined(__SSE2__)
template <>
struct kivRowOp<DivideFloat> {
    static int Run2(const DivideFloat& op, float* d, const float* a, const float* b, int n,
                    bool stream) {
        return kiv_simd_arith::Row2(op, d, a, b, n, stream,
                                    [](__m128 x, __m128 y) { return _mm_div_ps(x, y); });
    }
};

template <>
struct kivRowOp<DivideByValueFloat> {
    static int Run1(const DivideByValueFloat& op, float* d, const float* a, int n, bool stream) {
        const __m128 value = _mm_set1_ps(op.value);
        return kiv_simd_arith::Row1(op, d, a, n, stream,
                                    [value](__m128 x) { return _mm_div_ps(x, value); });
    }
};

template <>
struct kivRowOp<DivideValueByFloat> {
    static int Run1(const DivideValueByFloat& op, float* d, const float* a, int n, bool stream) {
        const __m128 value = _mm_set1_ps(op.value);
        return kiv_simd_arith::Row1(op, d, a, n, stream,
                                    [value](__m128 x) { return _mm_div_ps(value, x); });
    }
};
#endif

namespace {

template <typename T>
void DivideByValueOrder(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
    if (valueFirst) {
        kivWalk1<T, T>(source, destination, DivideValueBy<T>{value});
    } else {
        kivWalk1<T, T>(source, destination, DivideByValueSmall<T>{value});
    }
}

}  // namespace

void kivDivide(const IplImage* source1, const IplImage* source2, IplImage* destination) {
    switch (source1->depth) {
        case KIV_DEPTH_8U:
            kivWalk2<uint8_t, uint8_t, uint8_t>(source1, source2, destination,
                                                DivideSmall<uint8_t>());
            break;
        case KIV_DEPTH_8S:
            kivWalk2<int8_t, int8_t, int8_t>(source1, source2, destination, DivideSmall<int8_t>());
            break;
        case KIV_DEPTH_16U:
            kivWalk2<uint16_t, uint16_t, uint16_t>(source1, source2, destination,
                                                   DivideSmall<uint16_t>());
            break;
        case KIV_DEPTH_16S:
            kivWalk2<int16_t, int16_t, int16_t>(source1, source2, destination,
                                                DivideSmall<int16_t>());
            break;
        case KIV_DEPTH_32S:
            kivWalk2<int32_t, int32_t, int32_t>(source1, source2, destination, DivideWide());
            break;
        case KIV_DEPTH_32F:
            kivWalk2<float, float, float>(source1, source2, destination, DivideFloat());
            break;
        default:
            break;
    }
}

void kivDivideS(const IplImage* source, IplImage* destination, int value, bool valueFirst) {
    switch (source->depth) {
        case KIV_DEPTH_8U:
            DivideByValueOrder<uint8_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_8S:
            DivideByValueOrder<int8_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_16U:
            DivideByValueOrder<uint16_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_16S:
            DivideByValueOrder<int16_t>(source, destination, value, valueFirst);
            break;
        case KIV_DEPTH_32S:
            if (valueFirst) {
                kivWalk1<int32_t, int32_t>(source, destination, DivideValueBy<int32_t>{value});
            } else {
                kivWalk1<int32_t, int32_t>(source, destination, DivideByValueWide{value});
            }
            break;
        default:
            break;
    }
}

void kivDivideSFP(const IplImage* source, IplImage* destination, float value, bool valueFirst) {
    if (source->depth != KIV_DEPTH_32F || destination->depth != KIV_DEPTH_32F) return;
    if (valueFirst) {
        kivWalk1<float, float>(source, destination, DivideValueByFloat{value});
    } else {
        kivWalk1<float, float>(source, destination, DivideByValueFloat{value});
    }
}
