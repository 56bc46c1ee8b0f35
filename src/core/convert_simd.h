// SSE2 row kernels of the conversions that dominate picture work. Each kernel converts as many
// leading elements as fill whole vectors and returns their count; the caller finishes the row
// with the scalar rule. Run<true> writes with streaming stores and needs a destination on a
// 16-byte boundary. SSE2 is part of every x86-64 processor, so no dispatch is involved.
// The float kernels follow kivRoundSaturate and run, like it, inside a kivRoundDownScope.
#ifndef KIV_SRC_CORE_CONVERT_SIMD_H
#define KIV_SRC_CORE_CONVERT_SIMD_H

#include <cstdint>

#include "core/stream_store.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <typename D, typename S>
struct kivRowKernel {
    template <bool kStream>
    static int Run(D*, const S*, int) {
        return 0;
    }
};

#if defined(__SSE2__)

namespace kiv_simd {

// Four floats to four ints by the rounding rule of kivRoundSaturate; max and min return their
// second operand for NaN, so NaN lands on lo - 0.5 and gives lo.
inline __m128i RoundClamp(__m128 x, __m128 lowBound, __m128 high) {
    const __m128 c = _mm_min_ps(_mm_max_ps(x, lowBound), high);
    return _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
}

// Four floats to four ints for destinations whose lower bound the saturating packs supply:
// only the upper bound is applied in float. min returns its second operand for NaN, so NaN stays
// NaN, converts to INT_MIN and saturates to the lower bound, as do -inf and large negatives.
inline __m128i RoundUpperClamp(__m128 x, __m128 high) {
    const __m128 c = _mm_min_ps(high, x);
    return _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
}

// Sixteen floats to sixteen ints in four vectors, upper bound hi.
template <int hi>
inline void RoundFloats16(const float* s, __m128i* a, __m128i* b, __m128i* c, __m128i* d) {
    const __m128 h = _mm_set1_ps(static_cast<float>(hi));
    *a = RoundUpperClamp(_mm_loadu_ps(s), h);
    *b = RoundUpperClamp(_mm_loadu_ps(s + 4), h);
    *c = RoundUpperClamp(_mm_loadu_ps(s + 8), h);
    *d = RoundUpperClamp(_mm_loadu_ps(s + 12), h);
}

}  // namespace kiv_simd

template <>
struct kivRowKernel<uint8_t, float> {
    // Under downward rounding the conversion gives floor(c + 0.5), which is the truncation for
    // every result the packs keep; negative results, NaN and -inf (INT_MIN) saturate to 0.
    template <bool kStream>
    static int Run(uint8_t* d, const float* s, int n) {
        const __m128 high = _mm_set1_ps(255.0f);
        const __m128 half = _mm_set1_ps(0.5f);
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(s + i) + 1024, _MM_HINT_T0);
            const __m128i a =
                _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i)), half));
            const __m128i b =
                _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i + 4)), half));
            const __m128i c =
                _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i + 8)), half));
            const __m128i e =
                _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i + 12)), half));
            const __m128i lo = _mm_packs_epi32(a, b);
            const __m128i hi = _mm_packs_epi32(c, e);
            kivStore<kStream>(d + i, _mm_packus_epi16(lo, hi));
        }
        return i;
    }
};

template <>
struct kivRowKernel<int8_t, float> {
    template <bool kStream>
    static int Run(int8_t* d, const float* s, int n) {
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(s + i) + 1024, _MM_HINT_T0);
            __m128i a, b, c, e;
            kiv_simd::RoundFloats16<127>(s + i, &a, &b, &c, &e);
            const __m128i lo = _mm_packs_epi32(a, b);
            const __m128i hi = _mm_packs_epi32(c, e);
            kivStore<kStream>(d + i, _mm_packs_epi16(lo, hi));
        }
        return i;
    }
};

template <>
struct kivRowKernel<int16_t, float> {
    template <bool kStream>
    static int Run(int16_t* d, const float* s, int n) {
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(s + i) + 1024, _MM_HINT_T0);
            __m128i a, b, c, e;
            kiv_simd::RoundFloats16<32767>(s + i, &a, &b, &c, &e);
            kivStore<kStream>(d + i, _mm_packs_epi32(a, b));
            kivStore<kStream>(d + i + 8, _mm_packs_epi32(c, e));
        }
        return i;
    }
};

template <>
struct kivRowKernel<uint16_t, float> {
    template <bool kStream>
    static int Run(uint16_t* d, const float* s, int n) {
        // Values 0..65535 are shifted into the signed range for the saturating pack.
        const __m128i bias32 = _mm_set1_epi32(32768);
        const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(s + i) + 1024, _MM_HINT_T0);
            const __m128 l = _mm_set1_ps(-0.5f);
            const __m128 h = _mm_set1_ps(65535.0f);
            const __m128i a = kiv_simd::RoundClamp(_mm_loadu_ps(s + i), l, h);
            const __m128i b = kiv_simd::RoundClamp(_mm_loadu_ps(s + i + 4), l, h);
            const __m128i c = kiv_simd::RoundClamp(_mm_loadu_ps(s + i + 8), l, h);
            const __m128i e = kiv_simd::RoundClamp(_mm_loadu_ps(s + i + 12), l, h);
            const __m128i lo = _mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_sub_epi32(b, bias32));
            const __m128i hi = _mm_packs_epi32(_mm_sub_epi32(c, bias32), _mm_sub_epi32(e, bias32));
            kivStore<kStream>(d + i, _mm_xor_si128(lo, bias16));
            kivStore<kStream>(d + i + 8, _mm_xor_si128(hi, bias16));
        }
        return i;
    }
};

template <>
struct kivRowKernel<int16_t, int32_t> {
    template <bool kStream>
    static int Run(int16_t* d, const int32_t* s, int n) {
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            _mm_prefetch(reinterpret_cast<const char*>(s + i) + 1024, _MM_HINT_T0);
            const __m128i* p = reinterpret_cast<const __m128i*>(s + i);
            const __m128i a = _mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
            const __m128i b = _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
            kivStore<kStream>(d + i, a);
            kivStore<kStream>(d + i + 8, b);
        }
        return i;
    }
};

template <>
struct kivRowKernel<uint8_t, uint16_t> {
    template <bool kStream>
    static int Run(uint8_t* d, const uint16_t* s, int n) {
        const __m128i limit = _mm_set1_epi16(255);
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i* p = reinterpret_cast<const __m128i*>(s + i);
            __m128i a = _mm_loadu_si128(p);
            __m128i b = _mm_loadu_si128(p + 1);
            // min(v, 255) = v - max(v - 255, 0), in unsigned saturating arithmetic.
            a = _mm_sub_epi16(a, _mm_subs_epu16(a, limit));
            b = _mm_sub_epi16(b, _mm_subs_epu16(b, limit));
            kivStore<kStream>(d + i, _mm_packus_epi16(a, b));
        }
        return i;
    }
};

template <>
struct kivRowKernel<float, uint8_t> {
    template <bool kStream>
    static int Run(float* d, const uint8_t* s, int n) {
        const __m128i zero = _mm_setzero_si128();
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            // The float rows are four times the byte rows: fetching ahead of ordinary stores pays.
            if (!kStream) _mm_prefetch(reinterpret_cast<const char*>(d + i) + 1024, _MM_HINT_T0);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i lo = _mm_unpacklo_epi8(v, zero);
            const __m128i hi = _mm_unpackhi_epi8(v, zero);
            kivStore<kStream>(d + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            kivStore<kStream>(d + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            kivStore<kStream>(d + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            kivStore<kStream>(d + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        }
        return i;
    }
};

#endif  // __SSE2__

#endif  // KIV_SRC_CORE_CONVERT_SIMD_H
