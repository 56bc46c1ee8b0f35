// SSE2 forms of the conversion row kernels, sixteen elements a turn.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "core/convert_entry.h"
#include "core/convert_kernels.h"
#include "core/vector_store.h"

namespace kiv_sse2 {
namespace {

// Four floats to four ints by the rounding rule of kivRoundSaturate; max and min return their
// second operand for NaN, so NaN lands on lo - 0.5 and gives lo.
inline __m128i RoundClamp(__m128 x, __m128 lowBound, __m128 high) {
    const __m128 c = _mm_min_ps(_mm_max_ps(x, lowBound), high);
    return _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
}

// Four floats to four ints for destinations whose lower bound the saturating packs supply:
// only the upper bound is applied in float. min returns its second operand for NaN, so NaN
// stays NaN, converts to INT_MIN and saturates to the lower bound, as do -inf and large
// negatives.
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

inline void Prefetch(const void* p) {
    _mm_prefetch(static_cast<const char*>(p) + 1024, _MM_HINT_T0);
}

// Under downward rounding the conversion gives floor(c + 0.5), which is the truncation for
// every result the packs keep; negative results, NaN and -inf (INT_MIN) saturate to 0.
template <bool kStream>
int F32To8u(uint8_t* d, const float* s, int n) {
    const __m128 high = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Prefetch(s + i);
        const __m128i a = _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i)), half));
        const __m128i b =
            _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i + 4)), half));
        const __m128i c =
            _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i + 8)), half));
        const __m128i e =
            _mm_cvtps_epi32(_mm_add_ps(_mm_min_ps(high, _mm_loadu_ps(s + i + 12)), half));
        StoreVector<kStream>(d + i, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e)));
    }
    return i;
}

template <bool kStream>
int F32To8s(int8_t* d, const float* s, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Prefetch(s + i);
        __m128i a, b, c, e;
        RoundFloats16<127>(s + i, &a, &b, &c, &e);
        StoreVector<kStream>(d + i, _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e)));
    }
    return i;
}

template <bool kStream>
int F32To16s(int16_t* d, const float* s, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Prefetch(s + i);
        __m128i a, b, c, e;
        RoundFloats16<32767>(s + i, &a, &b, &c, &e);
        StoreVector<kStream>(d + i, _mm_packs_epi32(a, b));
        StoreVector<kStream>(d + i + 8, _mm_packs_epi32(c, e));
    }
    return i;
}

template <bool kStream>
int F32To16u(uint16_t* d, const float* s, int n) {
    // Values 0..65535 are shifted into the signed range for the saturating pack.
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128 l = _mm_set1_ps(-0.5f);
    const __m128 h = _mm_set1_ps(65535.0f);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Prefetch(s + i);
        const __m128i a = RoundClamp(_mm_loadu_ps(s + i), l, h);
        const __m128i b = RoundClamp(_mm_loadu_ps(s + i + 4), l, h);
        const __m128i c = RoundClamp(_mm_loadu_ps(s + i + 8), l, h);
        const __m128i e = RoundClamp(_mm_loadu_ps(s + i + 12), l, h);
        const __m128i lo = _mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_sub_epi32(b, bias32));
        const __m128i hi = _mm_packs_epi32(_mm_sub_epi32(c, bias32), _mm_sub_epi32(e, bias32));
        StoreVector<kStream>(d + i, _mm_xor_si128(lo, bias16));
        StoreVector<kStream>(d + i + 8, _mm_xor_si128(hi, bias16));
    }
    return i;
}

template <bool kStream>
int S32To16s(int16_t* d, const int32_t* s, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Prefetch(s + i);
        const __m128i* p = reinterpret_cast<const __m128i*>(s + i);
        StoreVector<kStream>(d + i, _mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)));
        StoreVector<kStream>(d + i + 8,
                             _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    }
    return i;
}

template <bool kStream>
int U16To8u(uint8_t* d, const uint16_t* s, int n) {
    const __m128i limit = _mm_set1_epi16(255);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(s + i);
        __m128i a = _mm_loadu_si128(p);
        __m128i b = _mm_loadu_si128(p + 1);
        // min(v, 255) = v - max(v - 255, 0), in unsigned saturating arithmetic.
        a = _mm_sub_epi16(a, _mm_subs_epu16(a, limit));
        b = _mm_sub_epi16(b, _mm_subs_epu16(b, limit));
        StoreVector<kStream>(d + i, _mm_packus_epi16(a, b));
    }
    return i;
}

template <bool kStream>
int U8To32f(float* d, const uint8_t* s, int n) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        // The float rows are four times the byte rows: fetching ahead of ordinary stores pays.
        if (!kStream) Prefetch(d + i);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lo = _mm_unpacklo_epi8(v, zero);
        const __m128i hi = _mm_unpackhi_epi8(v, zero);
        StoreVector<kStream>(d + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        StoreVector<kStream>(d + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        StoreVector<kStream>(d + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        StoreVector<kStream>(d + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    // The rest by fours, on 16-byte boundaries still.
    for (; i + 4 <= n; i += 4) {
        int32_t word;
        std::memcpy(&word, s + i, sizeof word);
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
        StoreVector<kStream>(d + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
    }
    return i;
}

}  // namespace

const tKivConvertKernels kConvertKernels = {
    Entry<uint8_t, float, F32To8u<false>, F32To8u<true>, &tKivConvertKernels::f32To8u>,
    Entry<int8_t, float, F32To8s<false>, F32To8s<true>, &tKivConvertKernels::f32To8s>,
    Entry<uint16_t, float, F32To16u<false>, F32To16u<true>, &tKivConvertKernels::f32To16u>,
    Entry<int16_t, float, F32To16s<false>, F32To16s<true>, &tKivConvertKernels::f32To16s>,
    Entry<int16_t, int32_t, S32To16s<false>, S32To16s<true>, &tKivConvertKernels::s32To16s>,
    Entry<uint8_t, uint16_t, U16To8u<false>, U16To8u<true>, &tKivConvertKernels::u16To8u>,
    Entry<float, uint8_t, U8To32f<false>, U8To32f<true>, &tKivConvertKernels::u8To32f>,
};

}  // namespace kiv_sse2
