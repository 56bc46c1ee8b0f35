// Internal support of the numerical routines: the fatal report and the index-ranged work
// vectors. None of this is exported.
#ifndef KIV_SRC_NUMERIC_INTERNAL_H
#define KIV_SRC_NUMERIC_INTERNAL_H

namespace NumericalRecipes {

// Writes "Numerical Recipes run-time error...", the message and "...now exiting to system..."
// as three lines to standard error and ends the process with status 1 through exit().
[[noreturn]] void fatal_error(const char* message);

// A vector p with valid elements p[nl..nh], made from one heap block of nh - nl + 2 elements
// whose first element is a spare; the block starts at p + nl - 1. An empty or inverted range
// (nh < nl) yields a block of the spare alone. Heap exhaustion is a fatal error with a message
// that names the allocator. The elements are not initialised.
float* vector(long nl, long nh);
int* ivector(long nl, long nh);
double* dvector(long nl, long nh);

// Return the block of a vector to the heap; nh is not used.
void release_vector(float* p, long nl, long nh);
void release_ivector(int* p, long nl, long nh);
void release_dvector(double* p, long nl, long nh);

// The float or double vector for an element type.
template <typename T>
T* VectorOf(long nl, long nh);
template <>
inline float* VectorOf<float>(long nl, long nh) {
    return vector(nl, nh);
}
template <>
inline double* VectorOf<double>(long nl, long nh) {
    return dvector(nl, nh);
}
inline void ReleaseVectorOf(float* p, long nl, long nh) { release_vector(p, nl, nh); }
inline void ReleaseVectorOf(double* p, long nl, long nh) { release_dvector(p, nl, nh); }

}  // namespace NumericalRecipes

#endif  // KIV_SRC_NUMERIC_INTERNAL_H
