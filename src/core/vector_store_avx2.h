// The 32-byte forms of the vector stores of vector_store.h, for the AVX2 files only (they are
// the only ones compiled with AVX2). Internal linkage, as there.
#ifndef KIV_SRC_CORE_VECTOR_STORE_AVX2_H
#define KIV_SRC_CORE_VECTOR_STORE_AVX2_H

#include <immintrin.h>

namespace {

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

}  // namespace

#endif  // KIV_SRC_CORE_VECTOR_STORE_AVX2_H
