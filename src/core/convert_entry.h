// The table entry of the conversion kernel files: a path's whole-vector row kernel, ordinary or
// streaming, over each row, and the scalar path's kernel for the elements before the
// destination's first 32-byte boundary and after the last whole vector. Internal linkage, like
// vector_store.h: each path's file compiles its own copy for its own target.
#ifndef KIV_SRC_CORE_CONVERT_ENTRY_H
#define KIV_SRC_CORE_CONVERT_ENTRY_H

#include <cstddef>

#include "core/convert_kernels.h"
#include "core/stream_store.h"

namespace {

template <typename D, typename S, int (*Plain)(D*, const S*, int),
          int (*Streaming)(D*, const S*, int), tKivConvertPlane<D, S> tKivConvertKernels::*kRule>
void Entry(D* d, ptrdiff_t dStep, const S* s, ptrdiff_t sStep, int n, int rows, bool stream) {
    const tKivConvertPlane<D, S> rule = kiv_scalar::kConvertKernels.*kRule;
    for (int r = 0; r < rows; ++r) {
        D* out = reinterpret_cast<D*>(reinterpret_cast<char*>(d) + r * dStep);
        const S* in = reinterpret_cast<const S*>(reinterpret_cast<const char*>(s) + r * sStep);
        // Up to the destination's first 32-byte boundary element by element, so that no vector
        // store splits a cache line (the heap gives blocks 16-byte aligned); streaming stores
        // need the boundary anyway.
        const int head = kivStreamHead(out, n);
        if (head > 0) rule(out, 0, in, 0, head, 1, false);
        const int done = head + (stream ? Streaming(out + head, in + head, n - head)
                                        : Plain(out + head, in + head, n - head));
        if (done < n) rule(out + done, 0, in + done, 0, n - done, 1, false);
    }
}

}  // namespace

#endif  // KIV_SRC_CORE_CONVERT_ENTRY_H
