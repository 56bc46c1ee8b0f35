// Streaming stores for large operations. When the bytes an operation reads and writes together
// exceed the last-level cache of current processors, its destination cannot stay in the cache
// for the next reader anyway; written with streaming stores it goes to memory once, without
// first being read into the cache line by line, and the sources keep their place in the cache.
// Below that size ordinary stores win: the destination stays cached.
#ifndef KIV_SRC_CORE_STREAM_STORE_H
#define KIV_SRC_CORE_STREAM_STORE_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Operations that read and write at least this many bytes in all stream their stores.
constexpr long long kKivStreamBytes = 32LL << 20;

inline bool kivStreams(long long footprintBytes) { return footprintBytes >= kKivStreamBytes; }

// Elements of a row of n to store one by one before d reaches a 16-byte boundary; all n when d
// is not on an element boundary and never reaches one.
template <typename T>
inline int kivStreamHead(const T* d, int n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(d);
    if (a % sizeof(T) != 0) return n;
    const int head = static_cast<int>(((16 - (a & 15)) & 15) / sizeof(T));
    return head < n ? head : n;
}

#if defined(__SSE2__)
// Stores of a whole vector: streaming ones go to 16-byte aligned addresses only.
template <bool kStream, typename T>
inline void kivStore(T* d, __m128i v) {
    if (kStream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    }
}

template <bool kStream>
inline void kivStore(float* d, __m128 v) {
    if (kStream) {
        _mm_stream_ps(d, v);
    } else {
        _mm_storeu_ps(d, v);
    }
}
#endif

// Streaming stores are weakly ordered: an operation that streamed ends with a fence, so that
// they are visible before anything the caller stores next.
inline void kivStreamFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

#endif  // KIV_SRC_CORE_STREAM_STORE_H
