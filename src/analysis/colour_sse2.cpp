// SSE2 row kernels of the colour conversions. Without a byte shuffle, bytes are moved by masks
// and shifts within 64-bit halves (to grey) and by 16-bit word shuffles (to colour).
#include <emmintrin.h>

#include "analysis/analysis_internal.h"
#include "analysis/colour_entry.h"
#include "core/vector_store.h"

namespace kiv_sse2 {
namespace {

// (s * 21846) >> 16 is s / 3 rounded down for every s below 32768.
constexpr short kThird = 21846;

// Sums of the three bytes of four pixels at p (reads 16 bytes), as 32-bit values.
inline __m128i Sums(const unsigned char* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Pixels 0-1 in the low half, 2-3 in the high half, each in bytes 0-5 of its half.
    const __m128i y = _mm_unpacklo_epi64(x, _mm_srli_si128(x, 6));
    // One pixel per 32-bit lane: [b0 b1 b2 0].
    const __m128i lo3 = _mm_set1_epi64x(0x0000000000FFFFFFLL);
    const __m128i hi3 = _mm_set1_epi64x(0x00FFFFFF00000000LL);
    const __m128i d = _mm_or_si128(_mm_and_si128(y, lo3), _mm_and_si128(_mm_slli_epi64(y, 8), hi3));
    const __m128i bytes = _mm_set1_epi32(0x00FF00FF);
    const __m128i pairs =
        _mm_add_epi16(_mm_and_si128(d, bytes), _mm_and_si128(_mm_srli_epi32(d, 8), bytes));
    return _mm_madd_epi16(pairs, _mm_set1_epi16(1));
}

void ToGray(const unsigned char* colour, unsigned char* grey, int n) {
    const __m128i third = _mm_set1_epi16(kThird);
    int j = 0;
    // The last load of a block reads 4 bytes past the block.
    for (; j + 18 <= n; j += 16) {
        const unsigned char* p = colour + 3 * j;
        const __m128i a = _mm_packs_epi32(Sums(p), Sums(p + 12));
        const __m128i b = _mm_packs_epi32(Sums(p + 24), Sums(p + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + j),
                         _mm_packus_epi16(_mm_mulhi_epu16(a, third), _mm_mulhi_epu16(b, third)));
    }
    if (j < n) kiv_scalar::kColourKernels.toGray(colour + 3 * j, grey + j, n - j);
}

// Words (16 bits) of the colour block taken from the second source where the mask is set.
inline __m128i Pick(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}

template <bool kStream>
int ToColourRun(const unsigned char* grey, unsigned char* colour, int j, int n) {
    // As 16-bit words the 48 colour bytes of 16 grey bytes g0 .. g15 are pairs (gk, gk) and
    // pairs (g2m, g2m+1): the unpacked bytes d and the grey words e, moved by word shuffles.
    //   bytes  0-15: d0 e0 d1 d2 e1 d3 d4 e2
    //   bytes 16-31: d5 d6 e3 d7 d8 e4 d9 d10
    //   bytes 32-47: e5 d11 d12 e6 d13 d14 e7 d15
    const __m128i first = _mm_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1);
    const __m128i second = _mm_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i third = _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0);
    for (; j + 16 <= n; j += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + j));
        const __m128i dl = _mm_unpacklo_epi8(g, g), dh = _mm_unpackhi_epi8(g, g);
        unsigned char* out = colour + 3 * j;

        __m128i d = _mm_shuffle_epi32(dl, _MM_SHUFFLE(2, 1, 1, 0));
        d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, _MM_SHUFFLE(2, 1, 0, 0)),
                                _MM_SHUFFLE(0, 2, 1, 0));
        __m128i e = _mm_shuffle_epi32(g, _MM_SHUFFLE(1, 0, 1, 0));
        e = _mm_shufflehi_epi16(_mm_shufflelo_epi16(e, _MM_SHUFFLE(0, 0, 0, 0)),
                                _MM_SHUFFLE(2, 0, 0, 1));
        StoreVector<kStream>(out, Pick(first, d, e));

        d = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(dl), _mm_castsi128_pd(dh), 1));
        d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, _MM_SHUFFLE(3, 0, 2, 1)),
                                _MM_SHUFFLE(2, 1, 0, 0));
        e = _mm_shufflehi_epi16(_mm_shufflelo_epi16(g, _MM_SHUFFLE(0, 3, 0, 0)),
                                _MM_SHUFFLE(0, 0, 0, 0));
        StoreVector<kStream>(out + 16, Pick(second, d, e));

        d = _mm_shuffle_epi32(dh, _MM_SHUFFLE(3, 2, 2, 1));
        d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, _MM_SHUFFLE(0, 2, 1, 0)),
                                _MM_SHUFFLE(3, 0, 2, 1));
        e = _mm_shuffle_epi32(g, _MM_SHUFFLE(3, 2, 3, 2));
        e = _mm_shufflehi_epi16(_mm_shufflelo_epi16(e, _MM_SHUFFLE(2, 0, 0, 1)),
                                _MM_SHUFFLE(0, 3, 0, 0));
        StoreVector<kStream>(out + 32, Pick(third, d, e));
    }
    return j;
}

}  // namespace

const tKivColourKernels kColourKernels = {
    ToGray, ToColourEntry<ToColourRun<false>>,
    ToColourStreamedEntry<ToColourRun<false>, ToColourRun<true>>};

}  // namespace kiv_sse2
