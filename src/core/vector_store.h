// Whole-vector stores for the vector kernels, ordinary or streaming (streaming ones need a
// destination on a boundary of the vector's size). Included by the files of one processor path
// only; everything here has internal linkage, so each path's file gets its own copy, compiled
// for its own target, and no two targets ever share a symbol.
#ifndef KIV_SRC_CORE_VECTOR_STORE_H
#define KIV_SRC_CORE_VECTOR_STORE_H

#include <immintrin.h>

namespace {

template <bool kStream>
inline void StoreVector(void* d, __m128i v) {
    if (kStream) {
        _mm_stream_si128(static_cast<__m128i*>(d), v);
    } else {
        _mm_storeu_si128(static_cast<__m128i*>(d), v);
    }
}

template <bool kStream>
inline void StoreVector(float* d, __m128 v) {
    if (kStream) {
        _mm_stream_ps(d, v);
    } else {
        _mm_storeu_ps(d, v);
    }
}

#if defined(__AVX2__)
template <bool kStream>
inline void StoreVector(void* d, __m256i v) {
    if (kStream) {
        _mm256_stream_si256(static_cast<__m256i*>(d), v);
    } else {
        _mm256_storeu_si256(static_cast<__m256i*>(d), v);
    }
}

template <bool kStream>
inline void StoreVector(float* d, __m256 v) {
    if (kStream) {
        _mm256_stream_ps(d, v);
    } else {
        _mm256_storeu_ps(d, v);
    }
}
#endif

}  // namespace

#endif  // KIV_SRC_CORE_VECTOR_STORE_H
