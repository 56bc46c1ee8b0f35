// SSE2 row kernels of the colour conversions. Without a byte shuffle, pixels are moved between
// three-byte and four-byte places by masks and shifts within 64-bit halves.
#include <emmintrin.h>

#include "analysis/analysis_internal.h"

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
    for (; j < n; ++j) {
        const int sum = colour[3 * j] + colour[3 * j + 1] + colour[3 * j + 2];
        grey[j] = static_cast<unsigned char>(sum / 3);
    }
}

// Four pixels, each byte repeated four times in a 32-bit lane, to 12 bytes of colour followed
// by 4 zero bytes.
inline __m128i Threes(__m128i quads) {
    const __m128i lo3 = _mm_set1_epi64x(0x0000000000FFFFFFLL);
    const __m128i hi3 = _mm_set1_epi64x(0x0000FFFFFF000000LL);
    const __m128i t =
        _mm_or_si128(_mm_and_si128(quads, lo3), _mm_and_si128(_mm_srli_epi64(quads, 8), hi3));
    return _mm_or_si128(_mm_move_epi64(t),
                        _mm_slli_si128(_mm_unpackhi_epi64(t, _mm_setzero_si128()), 6));
}

void ToColour(const unsigned char* grey, unsigned char* colour, int n) {
    int j = 0;
    // Each store writes 4 bytes past its 12, which the next store (or the tail) overwrites.
    for (; j + 18 <= n; j += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + j));
        const __m128i lo = _mm_unpacklo_epi8(g, g), hi = _mm_unpackhi_epi8(g, g);
        unsigned char* out = colour + 3 * j;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Threes(_mm_unpacklo_epi16(lo, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), Threes(_mm_unpackhi_epi16(lo, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), Threes(_mm_unpacklo_epi16(hi, hi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), Threes(_mm_unpackhi_epi16(hi, hi)));
    }
    for (; j < n; ++j) {
        const unsigned char v = grey[j];
        colour[3 * j] = v;
        colour[3 * j + 1] = v;
        colour[3 * j + 2] = v;
    }
}

}  // namespace

const tKivColourKernels kColourKernels = {ToGray, ToColour};

}  // namespace kiv_sse2
