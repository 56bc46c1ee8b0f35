// AVX2 forms of the conversion row kernels (the hardware prefetchers keep up with their
// streams: no software prefetch). The 256-bit packs work within each 128-bit half, so
// their results are put back in element order with one permutation.
#include <immintrin.h>

#include <cstdint>

#include "core/convert_entry.h"
#include "core/convert_kernels.h"
#include "core/vector_store_avx2.h"

namespace kiv_avx2 {
namespace {

inline __m256 Load(const float* s) { return _mm256_loadu_ps(s); }
inline __m256i Load(const void* s) { return _mm256_loadu_si256(static_cast<const __m256i*>(s)); }

// Eight floats to eight ints by the rounding rule of kivRoundSaturate; max and min return their
// second operand for NaN, so NaN lands on lo - 0.5 and gives lo.
inline __m256i RoundClamp(__m256 x, __m256 lowBound, __m256 high) {
    const __m256 c = _mm256_min_ps(_mm256_max_ps(x, lowBound), high);
    return _mm256_cvttps_epi32(_mm256_add_ps(c, _mm256_set1_ps(0.5f)));
}

// Only the upper bound in float, the packs saturate below: NaN stays NaN, converts to INT_MIN
// and saturates to the lower bound, as do -inf and large negatives.
inline __m256i RoundUpperClamp(__m256 x, __m256 high) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(high, x), _mm256_set1_ps(0.5f)));
}

// Thirty-two floats to thirty-two ints in four vectors, upper bound hi.
template <int hi>
inline void RoundFloats32(const float* s, __m256i* a, __m256i* b, __m256i* c, __m256i* d) {
    const __m256 h = _mm256_set1_ps(static_cast<float>(hi));
    *a = RoundUpperClamp(Load(s), h);
    *b = RoundUpperClamp(Load(s + 8), h);
    *c = RoundUpperClamp(Load(s + 16), h);
    *d = RoundUpperClamp(Load(s + 24), h);
}

// Two packs of four vectors of eight 32-bit values leave the 4-byte groups in the order
// a0 b0 c0 e0 a1 b1 c1 e1 (halves of each vector); this restores a0 a1 b0 b1 ...
inline __m256i OrderBytes(__m256i v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// One pack of two vectors leaves a0 b0 a1 b1 in 8-byte groups.
inline __m256i OrderHalves(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

// The 8u rule is floor(c + 0.5) for c = min(255, x) in (-0.5, 254.5), saturated beyond; NaN
// gives 0. It is formed as (floor(2c) + 1) >> 1 so that the only float arithmetic besides the
// minimum is the conversion: 2c is c with its exponent raised by one (exact for normal c; zeros
// and subnormals become values below 2^-125 whose floor, 0 or -1, gives 0), the conversion
// under downward rounding gives floor(2c), and the unsigned average with 0 gives (k + 1) >> 1
// once the pack has saturated negative k (-inf wraps to +0, NaN becomes a tiny value or INT_MIN)
// to 0. make exhaustive checks it against the double rule for all 2^32 floats.
inline __m256i TwiceFloor(__m256 high, __m256 x) {
    const __m256i exponentOne = _mm256_set1_epi32(0x00800000);
    const __m256i c = _mm256_castps_si256(_mm256_min_ps(high, x));
    return _mm256_cvtps_epi32(_mm256_castsi256_ps(_mm256_add_epi32(c, exponentOne)));
}

template <bool kStream>
int F32To8u(uint8_t* d, const float* s, int n) {
    const __m256 high = _mm256_set1_ps(255.0f);
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = TwiceFloor(high, Load(s + i));
        const __m256i b = TwiceFloor(high, Load(s + i + 8));
        const __m256i c = TwiceFloor(high, Load(s + i + 16));
        const __m256i e = TwiceFloor(high, Load(s + i + 24));
        const __m256i lo = _mm256_avg_epu16(_mm256_packus_epi32(a, b), zero);
        const __m256i hi = _mm256_avg_epu16(_mm256_packus_epi32(c, e), zero);
        StoreVector<kStream>(d + i, OrderBytes(_mm256_packus_epi16(lo, hi)));
    }
    return i;
}

template <bool kStream>
int F32To8s(int8_t* d, const float* s, int n) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a, b, c, e;
        RoundFloats32<127>(s + i, &a, &b, &c, &e);
        const __m256i v = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, e));
        StoreVector<kStream>(d + i, OrderBytes(v));
    }
    return i;
}

template <bool kStream>
int F32To16s(int16_t* d, const float* s, int n) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a, b, c, e;
        RoundFloats32<32767>(s + i, &a, &b, &c, &e);
        StoreVector<kStream>(d + i, OrderHalves(_mm256_packs_epi32(a, b)));
        StoreVector<kStream>(d + i + 16, OrderHalves(_mm256_packs_epi32(c, e)));
    }
    return i;
}

template <bool kStream>
int F32To16u(uint16_t* d, const float* s, int n) {
    // Values 0..65535 are shifted into the signed range for the saturating pack.
    const __m256i bias32 = _mm256_set1_epi32(32768);
    const __m256i bias16 = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256 l = _mm256_set1_ps(-0.5f);
    const __m256 h = _mm256_set1_ps(65535.0f);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_sub_epi32(RoundClamp(Load(s + i), l, h), bias32);
        const __m256i b = _mm256_sub_epi32(RoundClamp(Load(s + i + 8), l, h), bias32);
        const __m256i c = _mm256_sub_epi32(RoundClamp(Load(s + i + 16), l, h), bias32);
        const __m256i e = _mm256_sub_epi32(RoundClamp(Load(s + i + 24), l, h), bias32);
        StoreVector<kStream>(d + i,
                             _mm256_xor_si256(OrderHalves(_mm256_packs_epi32(a, b)), bias16));
        StoreVector<kStream>(d + i + 16,
                             _mm256_xor_si256(OrderHalves(_mm256_packs_epi32(c, e)), bias16));
    }
    return i;
}

template <bool kStream>
int S32To16s(int16_t* d, const int32_t* s, int n) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_packs_epi32(Load(s + i), Load(s + i + 8));
        const __m256i b = _mm256_packs_epi32(Load(s + i + 16), Load(s + i + 24));
        StoreVector<kStream>(d + i, OrderHalves(a));
        StoreVector<kStream>(d + i + 16, OrderHalves(b));
    }
    return i;
}

template <bool kStream>
int U16To8u(uint8_t* d, const uint16_t* s, int n) {
    const __m256i limit = _mm256_set1_epi16(255);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_min_epu16(Load(s + i), limit);
        const __m256i b = _mm256_min_epu16(Load(s + i + 16), limit);
        StoreVector<kStream>(d + i, OrderHalves(_mm256_packus_epi16(a, b)));
    }
    // Sixteen more in one 16-byte store, which the 32-byte boundary leaves whole.
    if (i + 16 <= n) {
        const __m256i a = _mm256_min_epu16(Load(s + i), limit);
        const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(a),
                                                _mm256_extracti128_si256(a, 1));
        if (kStream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), packed);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), packed);
        }
        i += 16;
    }
    return i;
}

template <bool kStream>
int U8To32f(float* d, const uint8_t* s, int n) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
        StoreVector<kStream>(d + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v)));
        StoreVector<kStream>(d + i + 8,
                             _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(v, v))));
        StoreVector<kStream>(d + i + 16, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(w)));
        StoreVector<kStream>(d + i + 24,
                             _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(w, w))));
    }
    // The rest by eights, still on 32-byte boundaries: a row of 2048 past a 16-byte start
    // would otherwise end with 28 elements one by one.
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
        StoreVector<kStream>(d + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v)));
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

}  // namespace kiv_avx2
