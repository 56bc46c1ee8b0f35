// Streaming stores for large operations. When the bytes an operation reads and writes together
// exceed the last-level cache of current processors, its destination cannot stay in the cache
// for the next reader anyway; written with streaming stores it goes to memory once, without
// first being read into the cache line by line, and the sources keep their place in the cache.
// Below that size ordinary stores win: the destination stays cached.
//
// This header is for the callers of the vector kernels; the kernels themselves store through
// core/vector_store.h.
#ifndef KIV_SRC_CORE_STREAM_STORE_H
#define KIV_SRC_CORE_STREAM_STORE_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Operations that read and write at least this many bytes in all stream their stores.
constexpr long long kKivStreamBytes = 32LL << 20;

// The boundary streaming stores need: that of the widest vector in use.
constexpr int kKivStreamAlign = 32;

inline bool kivStreams(long long footprintBytes) { return footprintBytes >= kKivStreamBytes; }

// Spread over several threads, an operation streams from a smaller size. The threads' ordinary
// stores each read their line of the destination before writing it and push one another's lines
// out of the shared cache; measured on 15 cores, streaming wins from 4 threads and 4 MB up
// (a 16 MB conversion: 130 us against 160 us) and loses on 1 or 2 threads, whose streaming
// stores alone cannot keep memory busy. The bound is set above that, so that an output a caller
// is likely to read next stays in the cache.
constexpr long long kKivStreamBytesShared = 8LL << 20;
constexpr int kKivStreamSlots = 4;

// For a run of slots pieces at once (tKivParallelPlan::slots).
inline bool kivStreamsOn(long long footprintBytes, int slots) {
    return kivStreams(footprintBytes) ||
           (slots >= kKivStreamSlots && footprintBytes >= kKivStreamBytesShared);
}

// Elements of a row of n to store one by one before d reaches a 32-byte boundary; all n when d
// is not on an element boundary and never reaches one.
template <typename T>
inline int kivStreamHead(const T* d, int n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(d);
    if (a % sizeof(T) != 0) return n;
    const int head = static_cast<int>(
        ((kKivStreamAlign - (a & (kKivStreamAlign - 1))) & (kKivStreamAlign - 1)) / sizeof(T));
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
