// SSE2 forms of the bilinear and nearest-neighbour remap rows. Without gathers, the pixels are
// read one lane at a time; the arithmetic is that of the scalar rule on four lanes, so every
// byte equals the scalar result. Bilinear sampling takes x0 = min(floor(x), W - 2) (and
// likewise y0), which gives the same value at the far border as repeating the border pixel.
#include <emmintrin.h>

#include <cstring>

#include "geometry/geometry_internal.h"

namespace kiv_sse2 {
namespace {

using kiv_remap::Source;

// Positions convert exactly to float and back only below 2^24.
const int kLargest = 1 << 24;

// A comparison with NaN is false, so NaN coordinates count as outside, just like those beyond the
// borders.
inline __m128 InsideMask(const Source& s, __m128 x, __m128 y) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 inX = _mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmple_ps(x, _mm_set1_ps(s.xMax)));
    const __m128 inY = _mm_and_ps(_mm_cmpge_ps(y, zero), _mm_cmple_ps(y, _mm_set1_ps(s.yMax)));
    return _mm_and_ps(inX, inY);
}

// Rounds to nearest with halves going up, for v >= 0 only, where truncation is floor. The
// comparison yields -1 where the fraction is at least 0.5, and subtracting it adds one: 1.75 gives
// 1 - (-1) = 2.
inline __m128i RoundHalfUp(__m128 v) {
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128 f = _mm_sub_ps(v, _mm_cvtepi32_ps(i));
    return _mm_sub_epi32(i, _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(0.5f))));
}

// Writes the low bytes of the 4 lanes of v (0 .. 255) where mask is set.
inline void Store4(unsigned char* d, __m128i v, __m128i mask, bool full) {
    // SSE2 has no unsigned pack from 32 to 16 bits. The signed one serves because values up to 255
    // fit in 16 signed bits.
    __m128i w = _mm_packs_epi32(v, v);
    w = _mm_packus_epi16(w, w);
    if (!full) {
        __m128i m = _mm_packs_epi32(mask, mask);
        m = _mm_packs_epi16(m, m);
        int old;
        std::memcpy(&old, d, 4);
        // Selects by and/andnot, as SSE2 lacks a byte blend. Outside pixels are written back with
        // the value just read, so all 4 bytes at d must be valid.
        w = _mm_or_si128(_mm_and_si128(m, w), _mm_andnot_si128(m, _mm_cvtsi32_si128(old)));
    }
    const int bytes = _mm_cvtsi128_si32(w);
    std::memcpy(d, &bytes, 4);
}

// Byte offset of channel 0 of pixel (x, y); the step is in bytes.
inline int Offset(const Source& s, int x, int y) { return y * s.step + x * s.channels; }

void Nearest(const Source& s, const float* x, const float* y, unsigned char* d, int n,
             int dstStride) {
    // Store4 writes four adjacent bytes, so any other stride is left to the scalar kernel.
    if (dstStride != 1) {
        kiv_remap::NearestRow(s, x, y, d, n, dstStride);
        return;
    }
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 px = _mm_loadu_ps(x + k), py = _mm_loadu_ps(y + k);
        const __m128 inside = InsideMask(s, px, py);
        const int bits = _mm_movemask_ps(inside);
        // Leaves the four destination bytes untouched when no position is inside the source.
        if (bits == 0) continue;
        alignas(16) int xi[4], yi[4];
        // Outside lanes become position (0, 0). The reads below are made for all four lanes
        // without a test, so every lane needs a valid pixel; Store4 then drops what the outside
        // lanes read.
        _mm_store_si128(reinterpret_cast<__m128i*>(xi), RoundHalfUp(_mm_and_ps(px, inside)));
        _mm_store_si128(reinterpret_cast<__m128i*>(yi), RoundHalfUp(_mm_and_ps(py, inside)));
        const __m128i v =
            _mm_setr_epi32(s.data[Offset(s, xi[0], yi[0])], s.data[Offset(s, xi[1], yi[1])],
                           s.data[Offset(s, xi[2], yi[2])], s.data[Offset(s, xi[3], yi[3])]);
        Store4(d + k, v, _mm_castps_si128(inside), bits == 0xF);
    }
    // At most three pixels remain, too few for a 4-byte store.
    if (k < n) kiv_remap::NearestRow(s, x + k, y + k, d + k, n - k, 1);
}

// Channel 0 of pixel x0 and of its right neighbour, as the low two bytes.
inline int Pair(const Source& s, int offset) {
    // Reads just the two bytes needed, so there is no limit on the channel count and no check for
    // reads past the last row, unlike a 4-byte load.
    return s.data[offset] | (s.data[offset + s.channels] << 8);
}

void Bilinear(const Source& s, const float* x, const float* y, unsigned char* d, int n,
              int dstStride) {
    // The clamp needs two pixels each way. The size limit is there because the clamp below is done
    // on floats, which must hold each pixel index exactly.
    if (dstStride != 1 || s.width < 2 || s.height < 2 || s.width >= kLargest ||
        s.height >= kLargest) {
        kiv_remap::BilinearRow(s, x, y, d, n, dstStride);
        return;
    }
    const __m128 xLast = _mm_set1_ps(static_cast<float>(s.width - 2));
    const __m128 yLast = _mm_set1_ps(static_cast<float>(s.height - 2));
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128 one = _mm_set1_ps(1.0f);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 px = _mm_loadu_ps(x + k), py = _mm_loadu_ps(y + k);
        const __m128 inside = InsideMask(s, px, py);
        const int bits = _mm_movemask_ps(inside);
        if (bits == 0) continue;
        const __m128 sx = _mm_and_ps(px, inside), sy = _mm_and_ps(py, inside);
        // SSE2 has no 32-bit integer minimum, so the truncated position goes back to float to be
        // clamped. For W = 10, x = 9 becomes x0 = 8 with fx = 1, while x = 3.25 becomes x0 = 3
        // with fx = 0.25.
        const __m128 x0 = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(sx)), xLast);
        const __m128 y0 = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(sy)), yLast);
        const __m128 fx = _mm_sub_ps(sx, x0), fy = _mm_sub_ps(sy, y0);
        alignas(16) int xi[4], yi[4];
        // x0 and y0 are already whole numbers, so this conversion loses nothing.
        _mm_store_si128(reinterpret_cast<__m128i*>(xi), _mm_cvttps_epi32(x0));
        _mm_store_si128(reinterpret_cast<__m128i*>(yi), _mm_cvttps_epi32(y0));
        int o[4];
        for (int l = 0; l < 4; ++l) o[l] = Offset(s, xi[l], yi[l]);
        const __m128i g0 =
            _mm_setr_epi32(Pair(s, o[0]), Pair(s, o[1]), Pair(s, o[2]), Pair(s, o[3]));
        // The lower row is always one step further on, since y0 is at most H - 2.
        const __m128i g1 = _mm_setr_epi32(Pair(s, o[0] + s.step), Pair(s, o[1] + s.step),
                                          Pair(s, o[2] + s.step), Pair(s, o[3] + s.step));
        const __m128 p00 = _mm_cvtepi32_ps(_mm_and_si128(g0, low));
        // Each lane holds just two bytes: the mask keeps the left pixel, and the shift alone
        // leaves the right one.
        const __m128 p01 = _mm_cvtepi32_ps(_mm_srli_epi32(g0, 8));
        const __m128 p10 = _mm_cvtepi32_ps(_mm_and_si128(g1, low));
        const __m128 p11 = _mm_cvtepi32_ps(_mm_srli_epi32(g1, 8));
        const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
        // The order of the operations must stay as it is for the bytes to match. With 0 and 100 in
        // both rows and fx = 0.25, top and bottom are 25, and v is 25 for any fy that splits
        // exactly.
        const __m128 top = _mm_add_ps(_mm_mul_ps(p00, gx), _mm_mul_ps(p01, fx));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(p10, gx), _mm_mul_ps(p11, fx));
        const __m128 v = _mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy));
        Store4(d + k, RoundHalfUp(v), _mm_castps_si128(inside), bits == 0xF);
    }
    if (k < n) kiv_remap::BilinearRow(s, x + k, y + k, d + k, n - k, 1);
}

}  // namespace

// Only the nearest and bilinear rows have forms of their own here; bicubic sampling and the table
// row use the common code.
const kiv_remap::Kernels kRemapKernels = {{Nearest, Bilinear, kiv_remap::BicubicRow},
                                          kiv_remap::TableRowScalar};

}  // namespace kiv_sse2
