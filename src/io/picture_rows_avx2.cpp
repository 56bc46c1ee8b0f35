// The AVX2 build's row kernel of the red and blue exchange (its byte shuffles are SSSE3's).
#include <immintrin.h>

#include "io/picture_rows.h"

namespace kiv_avx2 {
namespace {

inline __m128i Pick(__m128i v, char a0, char a1, char a2, char a3, char a4, char a5, char a6,
                    char a7, char a8, char a9, char a10, char a11, char a12, char a13, char a14,
                    char a15) {
    return _mm_shuffle_epi8(
        v, _mm_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15));
}

constexpr char Z = -128;  // a shuffle index that gives 0

// Sixteen pixels a step, as three 16-byte vectors: each output vector is its own input vector
// shuffled, with the bytes of the two pixels that straddle the vectors' borders taken from the
// neighbours. Every step reads its 48 bytes before it writes them, and no load meets an
// earlier store of a step: the kernel works in place as well.
int SwapRedBlue(const unsigned char* in, unsigned char* out, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(in + 3 * x);
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(p + 1);
        const __m128i c = _mm_loadu_si128(p + 2);
        const __m128i first =
            _mm_or_si128(Pick(a, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, Z),
                         Pick(b, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1));
        const __m128i second =
            _mm_or_si128(_mm_or_si128(Pick(b, 0, Z, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, Z, 15),
                                      Pick(a, Z, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z)),
                         Pick(c, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, Z));
        const __m128i third =
            _mm_or_si128(Pick(c, Z, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13),
                         Pick(b, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z));
        __m128i* q = reinterpret_cast<__m128i*>(out + 3 * x);
        _mm_storeu_si128(q, first);
        _mm_storeu_si128(q + 1, second);
        _mm_storeu_si128(q + 2, third);
    }
    return x;
}

}  // namespace

const tKivRowSwapKernels kRowSwapKernels = {SwapRedBlue};

}  // namespace kiv_avx2
