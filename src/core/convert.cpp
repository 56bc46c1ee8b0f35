// Depth conversion between images of equal size, and the pixel block copy.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/convert_simd.h"
#include "core/core_internal.h"
#include "core/rounding.h"
#include "core/stream_store.h"

namespace {

// Element rules, chosen at compile time by the element types.
template <typename D, typename S>
struct Rule {
    static D Apply(S v) { return kivSaturate<D>(v); }
};
template <typename S>
struct Rule<float, S> {
    static float Apply(S v) { return static_cast<float>(v); }
};
template <typename D>
struct Rule<D, float> {
    static D Apply(float v) { return kivRoundSaturate<D>(v); }
};
template <>
struct Rule<float, float> {
    static float Apply(float v) { return v; }
};
template <>
struct Rule<int32_t, float> {
    static int32_t Apply(float v) { return kivRoundWrap32(v); }
};

// Float sources with 8- and 16-bit destinations round under a kivRoundDownScope.
struct NoScope {};
template <typename D, typename S>
using RoundingScope = typename std::conditional<std::is_same<S, float>::value && sizeof(D) <= 2,
                                                kivRoundDownScope, NoScope>::type;

template <typename D, typename S>
void ConvertRows(IplImage* destination, const IplImage* source) {
    const RoundingScope<D, S> scope;
    (void)scope;
    const tKivPlane plane = kivGetPlane(source, false);
    const char* in = static_cast<const char*>(plane.data);
    char* out = destination->imageData;
    const int n = plane.elements;
    const bool stream =
        kivStreams(static_cast<long long>(n) * plane.rows * (sizeof(D) + sizeof(S)));
    for (int r = 0; r < plane.rows; ++r) {
        const S* __restrict s =
            reinterpret_cast<const S*>(in + static_cast<ptrdiff_t>(r) * plane.step);
        D* __restrict d =
            reinterpret_cast<D*>(out + static_cast<ptrdiff_t>(r) * destination->widthStep);
        int i = 0;
        if (stream) {
            // Streaming stores need 16-byte aligned addresses: the elements before the first
            // boundary take the scalar rule.
            const int head = kivStreamHead(d, n);
            for (; i < head; ++i) d[i] = Rule<D, S>::Apply(s[i]);
            if (i < n) i += kivRowKernel<D, S>::template Run<true>(d + i, s + i, n - i);
        } else {
            i = kivRowKernel<D, S>::template Run<false>(d, s, n);
        }
        for (; i < n; ++i) d[i] = Rule<D, S>::Apply(s[i]);
    }
    if (stream) kivStreamFence();
}

template <typename S>
void ConvertFrom(IplImage* destination, const IplImage* source) {
    switch (destination->depth) {
        case KIV_DEPTH_8U:
            ConvertRows<uint8_t, S>(destination, source);
            break;
        case KIV_DEPTH_8S:
            ConvertRows<int8_t, S>(destination, source);
            break;
        case KIV_DEPTH_16U:
            ConvertRows<uint16_t, S>(destination, source);
            break;
        case KIV_DEPTH_16S:
            ConvertRows<int16_t, S>(destination, source);
            break;
        case KIV_DEPTH_32S:
            ConvertRows<int32_t, S>(destination, source);
            break;
        case KIV_DEPTH_32F:
            ConvertRows<float, S>(destination, source);
            break;
        default:
            break;
    }
}

void CarryROI(IplImage* destination, const IplImage* source) {
    const IplROI* r = source->roi;
    if (r == nullptr) return;
    if (destination->roi == nullptr) {
        destination->roi = kivCreateROI(r->coi, r->xOffset, r->yOffset, r->width, r->height);
    } else {
        kivSetROI(destination->roi, r->coi, r->xOffset, r->yOffset, r->width, r->height);
    }
}

}  // namespace

void kivCopy(const IplImage* source, IplImage* destination) {
    if (source->imageData == nullptr || destination->imageData == nullptr) return;
    if (source->widthStep == destination->widthStep &&
        source->imageSize == destination->imageSize) {
        if (source->imageSize > 0) {
            std::memmove(destination->imageData, source->imageData,
                         static_cast<size_t>(source->imageSize));
        }
        return;
    }
    // Different layouts: copy each row's pixel bytes over the source's extent.
    const long long rowBytes =
        static_cast<long long>(source->width) * source->nChannels * kivElementSize(source->depth);
    if (rowBytes <= 0) return;
    for (int r = 0; r < source->height; ++r) {
        std::memmove(destination->imageData + static_cast<ptrdiff_t>(r) * destination->widthStep,
                     source->imageData + static_cast<ptrdiff_t>(r) * source->widthStep,
                     static_cast<size_t>(rowBytes));
    }
}

void kivConvert(IplImage* destination, const IplImage* source) {
    if (source->depth == destination->depth) {
        kivCopy(source, destination);
    } else if (source->imageData != nullptr && destination->imageData != nullptr) {
        switch (source->depth) {
            case KIV_DEPTH_8U:
                ConvertFrom<uint8_t>(destination, source);
                break;
            case KIV_DEPTH_8S:
                ConvertFrom<int8_t>(destination, source);
                break;
            case KIV_DEPTH_16U:
                ConvertFrom<uint16_t>(destination, source);
                break;
            case KIV_DEPTH_16S:
                ConvertFrom<int16_t>(destination, source);
                break;
            case KIV_DEPTH_32S:
                ConvertFrom<int32_t>(destination, source);
                break;
            case KIV_DEPTH_32F:
                ConvertFrom<float>(destination, source);
                break;
            default:
                break;
        }
    }
    CarryROI(destination, source);
}
