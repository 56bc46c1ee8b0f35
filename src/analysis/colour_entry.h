// The colour row entries of the vector kernel files: a path's whole-vector run over a row, with
// ordinary or streaming stores, completed by the scalar kernel. Internal linkage, like
// core/convert_entry.h: each path's file compiles its own copy for its own target.
#ifndef KIV_SRC_ANALYSIS_COLOUR_ENTRY_H
#define KIV_SRC_ANALYSIS_COLOUR_ENTRY_H

#include <xmmintrin.h>

#include "analysis/analysis_internal.h"

namespace {

// A run converts the pixels from j on in whole vectors, up to n, and returns where it stopped.
typedef int (*tKivColourRun)(const unsigned char* grey, unsigned char* colour, int j, int n);

template <tKivColourRun Plain>
void ToColourEntry(const unsigned char* grey, unsigned char* colour, int n) {
    const int j = Plain(grey, colour, 0, n);
    if (j < n) kiv_scalar::kColourKernels.toColour(grey + j, colour + 3 * j, n - j);
}

template <tKivColourRun Plain, tKivColourRun Streaming>
void ToColourStreamedEntry(const unsigned char* grey, unsigned char* colour, int n) {
    // Streaming stores that cover part of a cache line send it to memory as a partial write,
    // which costs more than the whole line: only the whole lines of the row stream, 64 pixels
    // (three lines) at a time from the first line boundary, and the pixels before and after
    // take ordinary stores. Those lines are not in the cache, and an ordinary store that misses
    // holds up the streaming stores behind it: they are fetched first and written last.
    const int head = kivColourHead(colour, 64);
    if (head >= n) {
        kiv_scalar::kColourKernels.toColour(grey, colour, n);
        return;
    }
    const int lines = head + (n - head) / 64 * 64;
    if (head > 0) _mm_prefetch(reinterpret_cast<const char*>(colour), _MM_HINT_T0);
    for (long long b = 3LL * lines; b < 3LL * n; b += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(colour + b), _MM_HINT_T0);
    }
    if (lines < n) _mm_prefetch(reinterpret_cast<const char*>(colour + 3LL * n - 1), _MM_HINT_T0);
    Streaming(grey, colour, head, lines);
    if (head > 0) kiv_scalar::kColourKernels.toColour(grey, colour, head);
    const int j = Plain(grey, colour, lines, n);
    if (j < n) kiv_scalar::kColourKernels.toColour(grey + j, colour + 3 * j, n - j);
}

}  // namespace

#endif  // KIV_SRC_ANALYSIS_COLOUR_ENTRY_H
