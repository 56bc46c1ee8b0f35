// AVX2 row kernels of the colour conversions.
#include <immintrin.h>

#include "analysis/analysis_internal.h"
#include "analysis/colour_entry.h"
#include "core/vector_store_avx2.h"

namespace kiv_avx2 {
namespace {

// Divides sums of three bytes (at most 765) by 3, rounding down: (s * 21846) >> 16 is exact
// below 32768.
constexpr short kThird = 21846;

inline __m256i Sums(const unsigned char* p, const __m256i spread) {
    // Four pixels per half: bytes 12k .. 12k + 11 spread to [b0 b1 b2 0] per pixel, then
    // added in pairs of bytes.
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, spread), _mm256_set1_epi8(1));
}

void ToGray(const unsigned char* colour, unsigned char* grey, int n) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i third = _mm256_set1_epi16(kThird);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int j = 0;
    // The last half-load of a block reads 4 bytes past the block.
    for (; j + 34 <= n; j += 32) {
        const unsigned char* p = colour + 3 * j;
        // Pixels 0-3 and 8-11 in the low half, 4-7 and 12-15 in the high half; likewise 16-31.
        const __m256i a = _mm256_hadd_epi16(Sums(p, spread), Sums(p + 24, spread));
        const __m256i b = _mm256_hadd_epi16(Sums(p + 48, spread), Sums(p + 72, spread));
        const __m256i packed =
            _mm256_packus_epi16(_mm256_mulhi_epu16(a, third), _mm256_mulhi_epu16(b, third));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + j),
                            _mm256_permutevar8x32_epi32(packed, order));
    }
    if (j < n) kiv_scalar::kColourKernels.toGray(colour + 3 * j, grey + j, n - j);
}

template <bool kStream>
int ToColourRun(const unsigned char* grey, unsigned char* colour, int j, int n) {
    // Byte i of a 16-byte piece c of the 48-byte colour block repeats grey byte (16c + i) / 3.
    const __m256i pieces01 = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,  //
                                              5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m256i pieces20 =
        _mm256_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15,  //
                         0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i pieces12 =
        _mm256_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10,  //
                         10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    for (; j + 32 <= n; j += 32) {
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(grey + j));
        const __m256i low = _mm256_permute2x128_si256(g, g, 0x00);
        const __m256i high = _mm256_permute2x128_si256(g, g, 0x11);
        __m256i* out = reinterpret_cast<__m256i*>(colour + 3 * j);
        StoreVector<kStream>(out, _mm256_shuffle_epi8(low, pieces01));
        StoreVector<kStream>(out + 1, _mm256_shuffle_epi8(g, pieces20));
        StoreVector<kStream>(out + 2, _mm256_shuffle_epi8(high, pieces12));
    }
    return j;
}

}  // namespace

const tKivColourKernels kColourKernels = {
    ToGray, ToColourEntry<ToColourRun<false>>,
    ToColourStreamedEntry<ToColourRun<false>, ToColourRun<true>>};

}  // namespace kiv_avx2
