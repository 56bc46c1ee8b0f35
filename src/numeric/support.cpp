// Fatal report and index-ranged work vectors of the numerical routines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "numeric/numeric_internal.h"

namespace NumericalRecipes {

void fatal_error(const char* message) {
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", message);
    std::fprintf(stderr, "...now exiting to system...\n");
    std::exit(1);
}

namespace {

// The block holds the spare element and then p[nl..nh]. The returned pointer may lie outside
// the block (nl > 1), so it is formed by address arithmetic rather than pointer arithmetic.
template <typename T>
T* MakeVector(long nl, long nh, const char* message) {
    const unsigned long long count =
        nh >= nl ? static_cast<unsigned long long>(nh) - static_cast<unsigned long long>(nl) + 2
                 : 1;
    if (count > SIZE_MAX / sizeof(T)) fatal_error(message);
    void* block = std::malloc(static_cast<size_t>(count) * sizeof(T));
    if (block == nullptr) fatal_error(message);
    const uintptr_t offset = static_cast<uintptr_t>(nl - 1) * sizeof(T);
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(block) - offset);
}

template <typename T>
void ReleaseVector(T* p, long nl) {
    const uintptr_t offset = static_cast<uintptr_t>(nl - 1) * sizeof(T);
    std::free(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) + offset));
}

}  // namespace

float* vector(long nl, long nh) {
    return MakeVector<float>(nl, nh, "allocation failure in vector()");
}

int* ivector(long nl, long nh) {
    return MakeVector<int>(nl, nh, "allocation failure in ivector()");
}

double* dvector(long nl, long nh) {
    return MakeVector<double>(nl, nh, "allocation failure in dvector()");
}

void release_vector(float* p, long nl, long /*nh*/) { ReleaseVector(p, nl); }

void release_ivector(int* p, long nl, long /*nh*/) { ReleaseVector(p, nl); }

void release_dvector(double* p, long nl, long /*nh*/) { ReleaseVector(p, nl); }

}  // namespace NumericalRecipes
