// SSE2 row kernels of the single-precision rules. A kernel applies its rule to as many leading
// elements of a row as fill whole vectors and returns their count; the walk finishes the row
// with the scalar rule. Each vector form gives, lane by lane, exactly the scalar result.
// Large destinations are written with streaming stores (core/stream_store.h).
#ifndef KIV_SRC_ARITH_SIMD_H
#define KIV_SRC_ARITH_SIMD_H

#include <cstddef>
#include <cstdint>

#include "core/stream_store.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Ops without a vector form use the generic loop only.
template <typename Op>
struct kivRowOp {
    template <typename D, typename S>
    static int Run1(const Op&, D*, const S*, int, bool) {
        return 0;
    }
    template <typename D, typename S1, typename S2>
    static int Run2(const Op&, D*, const S1*, const S2*, int, bool) {
        return 0;
    }
};

#if defined(__SSE2__)

namespace kiv_simd_arith {

// One source: the vector rule V over i in [start, start + 4k).
template <bool kStream, typename V>
inline int Apply1(float* d, const float* s, int start, int n, V v) {
    int i = start;
    for (; i + 16 <= n; i += 16) {
        const __m128 a = v(_mm_loadu_ps(s + i));
        const __m128 b = v(_mm_loadu_ps(s + i + 4));
        const __m128 c = v(_mm_loadu_ps(s + i + 8));
        const __m128 e = v(_mm_loadu_ps(s + i + 12));
        kivStore<kStream>(d + i, a);
        kivStore<kStream>(d + i + 4, b);
        kivStore<kStream>(d + i + 8, c);
        kivStore<kStream>(d + i + 12, e);
    }
    for (; i + 4 <= n; i += 4) kivStore<kStream>(d + i, v(_mm_loadu_ps(s + i)));
    return i;
}

template <bool kStream, typename V>
inline int Apply2(float* d, const float* s, const float* t, int start, int n, V v) {
    int i = start;
    for (; i + 16 <= n; i += 16) {
        const __m128 a = v(_mm_loadu_ps(s + i), _mm_loadu_ps(t + i));
        const __m128 b = v(_mm_loadu_ps(s + i + 4), _mm_loadu_ps(t + i + 4));
        const __m128 c = v(_mm_loadu_ps(s + i + 8), _mm_loadu_ps(t + i + 8));
        const __m128 e = v(_mm_loadu_ps(s + i + 12), _mm_loadu_ps(t + i + 12));
        kivStore<kStream>(d + i, a);
        kivStore<kStream>(d + i + 4, b);
        kivStore<kStream>(d + i + 8, c);
        kivStore<kStream>(d + i + 12, e);
    }
    for (; i + 4 <= n; i += 4) {
        kivStore<kStream>(d + i, v(_mm_loadu_ps(s + i), _mm_loadu_ps(t + i)));
    }
    return i;
}

// True when the destination row starts inside the source row: the scalar loop then reads
// elements it has just written, and a vector would read them before they are written.
inline bool Trails(const float* d, const float* s, int n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(d), b = reinterpret_cast<uintptr_t>(s);
    return a > b && a < b + static_cast<uintptr_t>(n) * sizeof(float);
}

// The leading elements before the boundary take the scalar rule, the rest whole vectors.
template <typename Op, typename V>
inline int Row1(const Op& op, float* d, const float* s, int n, bool stream, V v) {
    if (Trails(d, s, n)) return 0;
    const int head = stream ? kivStreamHead(d, n) : 0;
    for (int i = 0; i < head; ++i) d[i] = op(s[i]);
    if (head == n) return n;
    return stream ? Apply1<true>(d, s, head, n, v) : Apply1<false>(d, s, head, n, v);
}

template <typename Op, typename V>
inline int Row2(const Op& op, float* d, const float* s, const float* t, int n, bool stream, V v) {
    if (Trails(d, s, n) || Trails(d, t, n)) return 0;
    const int head = stream ? kivStreamHead(d, n) : 0;
    for (int i = 0; i < head; ++i) d[i] = op(s[i], t[i]);
    if (head == n) return n;
    return stream ? Apply2<true>(d, s, t, head, n, v) : Apply2<false>(d, s, t, head, n, v);
}

}  // namespace kiv_simd_arith

#endif  // __SSE2__

#endif  // KIV_SRC_ARITH_SIMD_H
