// Whole-vector stores of 16 bytes for the vector kernels, ordinary or streaming (streaming ones
// need a destination on a 16-byte boundary). Everything here has internal linkage, so each
// path's file gets its own copy, compiled for its own target, and no two targets ever share a
// symbol. The AVX2 files add the 32-byte forms themselves.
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

}  // namespace

#endif  // KIV_SRC_CORE_VECTOR_STORE_H
