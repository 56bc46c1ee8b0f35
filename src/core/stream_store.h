// Streaming stores for large destinations. A destination of several megabytes does not stay in
// the cache for its next reader anyway; written with streaming stores it goes to memory once,
// without first being read into the cache line by line.
#ifndef KIV_SRC_CORE_STREAM_STORE_H
#define KIV_SRC_CORE_STREAM_STORE_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Destinations of at least this many bytes are streamed.
constexpr long long kKivStreamBytes = 8LL << 20;

inline bool kivStreams(long long destinationBytes) { return destinationBytes >= kKivStreamBytes; }

// Elements of a row of n to store one by one before d reaches a 16-byte boundary; all n when d
// is not on an element boundary and never reaches one.
template <typename T>
inline int kivStreamHead(const T* d, int n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(d);
    if (a % sizeof(T) != 0) return n;
    const int head = static_cast<int>(((16 - (a & 15)) & 15) / sizeof(T));
    return head < n ? head : n;
}

// Streaming stores are weakly ordered: an operation that streamed ends with a fence, so that
// they are visible before anything the caller stores next.
inline void kivStreamFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

#endif  // KIV_SRC_CORE_STREAM_STORE_H
