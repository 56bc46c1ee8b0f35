// AVX2 forms of the remap row kernels and the homography table row. Each gives, pixel by
// pixel, exactly the scalar rule's result. Bilinear sampling reads both neighbours of a row with
// one 32-bit gather from the left one; it takes x0 = min(floor(x), W - 2) (and likewise y0),
// which at x = W - 1 weighs the border pixel by 1 instead of repeating it with weight 1, the same
// value. Blocks whose gathers would read past the last pixel row take the scalar rule.
#include <immintrin.h>

#include <cstdint>

#include "geometry/geometry_internal.h"

namespace kiv_avx2 {
namespace {

using kiv_remap::Source;

// 8 lanes of (x, y) that lie inside the source, as a lane mask.
inline __m256 InsideMask(const Source& s, __m256 x, __m256 y) {
    // The comparisons are ordered ones, false for NaN, so a lane with a NaN coordinate counts as
    // outside. Both borders are inclusive: x = 0 and x = xMax pass.
    const __m256 zero = _mm256_setzero_ps();
    const __m256 inX = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ),
                                     _mm256_cmp_ps(x, _mm256_set1_ps(s.xMax), _CMP_LE_OQ));
    const __m256 inY = _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ),
                                     _mm256_cmp_ps(y, _mm256_set1_ps(s.yMax), _CMP_LE_OQ));
    return _mm256_and_ps(inX, inY);
}

// floor(v + 0.5) of lanes v >= 0, as the scalar rule computes it.
inline __m256i RoundHalfUp(__m256 v) {
    // Truncation equals floor only because v is not negative. Callers see to that by clearing the
    // outside lanes first.
    const __m256i i = _mm256_cvttps_epi32(v);
    const __m256 f = _mm256_sub_ps(v, _mm256_cvtepi32_ps(i));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(f, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    // A true comparison is the integer -1, so subtracting it adds one. For v = 2.5, i = 2 and f =
    // 0.5, up is -1 and the result is 3; for v = 2.25 up is 0 and the result stays 2.
    return _mm256_sub_epi32(i, up);
}

// Writes the low bytes of the 8 lanes of v (0 .. 255) where mask is set (all set: full).
inline void Store8(unsigned char* d, __m256i v, __m256i mask, bool full) {
    // After the two packs the 32-bit elements 0 and 4 hold the bytes of lanes 0-3 and 4-7.
    const __m256i perm = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    __m256i w = _mm256_packus_epi32(v, v);
    w = _mm256_packus_epi16(w, w);
    const __m128i values = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(w, perm));
    if (full) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), values);
        return;
    }
    // Signed saturation keeps a lane of -1 as -1 and a lane of 0 as 0 at each pack, so the lane
    // mask shrinks to a byte mask in the same order as the values.
    __m256i m = _mm256_packs_epi32(mask, mask);
    m = _mm256_packs_epi16(m, m);
    const __m128i select = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(m, perm));
    // A partial block is a read, blend and write of all 8 bytes. The bytes of outside lanes are
    // written back with their old value, so d must have 8 valid bytes even when few lanes are
    // inside.
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_blendv_epi8(old, values, select));
}

// Works in blocks of eight adjacent destination bytes. A block goes to the scalar kernel when one
// of its reads would run too far, and so does the remainder of the run; a stride other than 1
// sends the whole run there, since Store8 can only write adjacent bytes.
void Nearest(const Source& s, const float* x, const float* y, unsigned char* d, int n,
             int dstStride) {
    const kiv_remap::RowKernel scalar = kiv_remap::NearestRow;
    if (dstStride != 1) {
        scalar(s, x, y, d, n, dstStride);
        return;
    }
    const __m256i step = _mm256_set1_epi32(s.step);
    const __m256i channels = _mm256_set1_epi32(s.channels);
    // The greatest byte offset at which a 4-byte read still ends within the readable bytes. With
    // readable = 100 it is 96, and the read covers bytes 96 to 99.
    const __m256i lastRead = _mm256_set1_epi32(static_cast<int>(s.readable - 4));
    const int* base = reinterpret_cast<const int*>(s.data);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 px = _mm256_loadu_ps(x + k), py = _mm256_loadu_ps(y + k);
        const __m256 inside = InsideMask(s, px, py);
        const int bits = _mm256_movemask_ps(inside);
        // With no lane inside there is nothing to sample, and the eight destination bytes keep
        // what they held.
        if (bits == 0) continue;
        // Clearing the outside lanes to zero keeps NaN and huge values away from the integer
        // conversion, and gives those lanes the harmless offset 0.
        const __m256i xi = RoundHalfUp(_mm256_and_ps(px, inside));
        const __m256i yi = RoundHalfUp(_mm256_and_ps(py, inside));
        const __m256i off =
            _mm256_add_epi32(_mm256_mullo_epi32(yi, step), _mm256_mullo_epi32(xi, channels));
        const __m256i mask = _mm256_castps_si256(inside);
        // Only inside lanes are tested. One lane past the limit is enough to send the whole block
        // to the scalar kernel, because the gather cannot shorten the read of a single lane.
        if (_mm256_movemask_ps(_mm256_castsi256_ps(
                _mm256_and_si256(_mm256_cmpgt_epi32(off, lastRead), mask))) != 0) {
            scalar(s, x + k, y + k, d + k, 8, 1);
            continue;
        }
        // The offsets are in bytes, hence the scale of 1. Lanes with a clear mask are not loaded
        // at all and come out as zero.
        const __m256i g = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, off, mask, 1);
        // Each load brings in the wanted byte and the three after it; the wanted one is lowest in
        // the little-endian lane.
        const __m256i v = _mm256_and_si256(g, _mm256_set1_epi32(0xFF));
        Store8(d + k, v, mask, bits == 0xFF);
    }
    if (k < n) scalar(s, x + k, y + k, d + k, n - k, 1);
}

void Bilinear(const Source& s, const float* x, const float* y, unsigned char* d, int n,
              int dstStride) {
    const kiv_remap::RowKernel scalar = kiv_remap::BilinearRow;
    // The clamp to W - 2 and H - 2 needs at least two pixels each way. The right neighbour lies
    // s.channels bytes further on and must fall within the 4 bytes gathered, which holds up to 3
    // channels.
    if (dstStride != 1 || s.width < 2 || s.height < 2 || s.channels > 3) {
        scalar(s, x, y, d, n, dstStride);
        return;
    }
    const __m256i step = _mm256_set1_epi32(s.step);
    const __m256i channels = _mm256_set1_epi32(s.channels);
    const __m256i xLast = _mm256_set1_epi32(s.width - 2);
    const __m256i yLast = _mm256_set1_epi32(s.height - 2);
    // The second gather starts one row further down, so the limit for the shared offset is lower
    // by s.step than in Nearest.
    const __m256i lastRead = _mm256_set1_epi32(static_cast<int>(s.readable - 4 - s.step));
    // Bit distance from a pixel's byte to the same channel of its right neighbour: with 3 channels
    // it is 24, the top byte of the lane.
    const __m128i shift = _mm_cvtsi32_si128(8 * s.channels);
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256 one = _mm256_set1_ps(1.0f);
    const int* base = reinterpret_cast<const int*>(s.data);
    const int* below = reinterpret_cast<const int*>(s.data + s.step);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 px = _mm256_loadu_ps(x + k), py = _mm256_loadu_ps(y + k);
        const __m256 inside = InsideMask(s, px, py);
        const int bits = _mm256_movemask_ps(inside);
        if (bits == 0) continue;
        const __m256 sx = _mm256_and_ps(px, inside), sy = _mm256_and_ps(py, inside);
        // For W = 10 and x = 9, x0 is 8 and fx is 1, so pixel 9 is read as the right neighbour
        // with full weight and nothing beyond the row is used.
        const __m256i x0 = _mm256_min_epi32(_mm256_cvttps_epi32(sx), xLast);
        const __m256i y0 = _mm256_min_epi32(_mm256_cvttps_epi32(sy), yLast);
        const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(x0));
        const __m256 fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(y0));
        const __m256i off =
            _mm256_add_epi32(_mm256_mullo_epi32(y0, step), _mm256_mullo_epi32(x0, channels));
        const __m256i mask = _mm256_castps_si256(inside);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(
                _mm256_and_si256(_mm256_cmpgt_epi32(off, lastRead), mask))) != 0) {
            scalar(s, x + k, y + k, d + k, 8, 1);
            continue;
        }
        const __m256i zero = _mm256_setzero_si256();
        const __m256i g0 = _mm256_mask_i32gather_epi32(zero, base, off, mask, 1);
        const __m256i g1 = _mm256_mask_i32gather_epi32(zero, below, off, mask, 1);
        const __m256 p00 = _mm256_cvtepi32_ps(_mm256_and_si256(g0, low));
        const __m256 p01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(g0, shift), low));
        const __m256 p10 = _mm256_cvtepi32_ps(_mm256_and_si256(g1, low));
        const __m256 p11 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(g1, shift), low));
        const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
        // Blends along x first, then along y. With 10 and 20 above 30 and 40, fx = 0.25 and fy =
        // 0.5, top is 12.5, bottom is 32.5 and v is 22.5, which is stored as 23. Reordering these
        // steps or fusing a multiply with an add could change the last bit, and so a rounded byte.
        const __m256 top = _mm256_add_ps(_mm256_mul_ps(p00, gx), _mm256_mul_ps(p01, fx));
        const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(p10, gx), _mm256_mul_ps(p11, fx));
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(top, gy), _mm256_mul_ps(bottom, fy));
        Store8(d + k, RoundHalfUp(v), mask, bits == 0xFF);
    }
    if (k < n) scalar(s, x + k, y + k, d + k, n - k, 1);
}

// Fills entries from k on in whole blocks of eight and returns the first index not written, which
// the caller finishes. With kStream set, x + k and y + k must be 32-byte aligned on entry.
template <bool kStream>
int TableRun(const kiv_remap::TableRow& r, int j0, int k, int n, float* x, float* y) {
    const __m256 a = _mm256_set1_ps(r.a), b = _mm256_set1_ps(r.b), c = _mm256_set1_ps(r.c);
    const __m256 m02 = _mm256_set1_ps(r.m02), m12 = _mm256_set1_ps(r.m12);
    const __m256 m22 = _mm256_set1_ps(r.m22);
    const __m256 sx = _mm256_set1_ps(r.sx), sy = _mm256_set1_ps(r.sy);
    for (; k + 8 <= n; k += 8) {
        // The column terms in r are indexed by the table column j, while the outputs are indexed
        // from the start of the run.
        const int j = j0 + k;
        // Column term, then row term, then matrix constant. Float addition is not associative, so
        // the grouping is part of the result.
        const __m256 w = _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(r.w + j), c), m22);
        const __m256 nx = _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(r.x + j), a), m02);
        const __m256 ny = _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(r.y + j), b), m12);
        // The source origin is added after the division, as a shift in source pixels. A zero w
        // raises no error here; it gives an infinity or NaN, which InsideMask later treats as
        // outside.
        const __m256 vx = _mm256_add_ps(_mm256_div_ps(nx, w), sx);
        const __m256 vy = _mm256_add_ps(_mm256_div_ps(ny, w), sy);
        if (kStream) {
            _mm256_stream_ps(x + k, vx);
            _mm256_stream_ps(y + k, vy);
        } else {
            _mm256_storeu_ps(x + k, vx);
            _mm256_storeu_ps(y + k, vy);
        }
    }
    return k;
}

void Table(const kiv_remap::TableRow& r, int j0, int n, float* x, float* y, bool stream) {
    const uintptr_t ax = reinterpret_cast<uintptr_t>(x), ay = reinterpret_cast<uintptr_t>(y);
    int k = 0;
    // One index k serves both outputs, so a single run of leading entries can align both only when
    // their addresses agree modulo 32. The test modulo 4 makes the distance to the boundary a
    // whole number of floats: with ax % 32 = 20, 12 bytes or 3 entries remain.
    if (stream && ax % 4 == 0 && ax % 32 == ay % 32) {
        // Streaming stores need 32-byte aligned addresses.
        const int head = static_cast<int>(((32 - ax % 32) % 32) / 4);
        // A run that ends before the boundary is done entirely by the scalar call; TableRun then
        // finds no full block.
        k = head < n ? head : n;
        kiv_remap::TableRowScalar(r, j0, k, x, y, false);
        k = TableRun<true>(r, j0, k, n, x, y);
    } else {
        k = TableRun<false>(r, j0, 0, n, x, y);
    }
    // The last entries, fewer than eight, use ordinary stores. The column start moves on by k
    // together with the output pointers.
    if (k < n) kiv_remap::TableRowScalar(r, j0 + k, n - k, x + k, y + k, false);
}

}  // namespace

// Bicubic sampling has no vector form here and uses the common row kernel. The order of the three
// samplers matters, since callers pick one by index.
const kiv_remap::Kernels kRemapKernels = {{Nearest, Bilinear, kiv_remap::BicubicRow}, Table};

}  // namespace kiv_avx2
