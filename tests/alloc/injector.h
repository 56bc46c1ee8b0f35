// The allocation-failure injector of the allocation tests.
#ifndef KIV_TESTS_ALLOC_INJECTOR_H
#define KIV_TESTS_ALLOC_INJECTOR_H

#include <cstddef>

namespace alloc_test {

// From now on allocations are counted, and the nth fails (n = a huge number: none fails).
void Arm(long n);
// Stops counting; true when an allocation was made to fail.
bool Disarm();
// Allocations counted since Arm, the largest size requested and the sum of all sizes.
long Count();
size_t Largest();
size_t Total();

}  // namespace alloc_test

#endif  // KIV_TESTS_ALLOC_INJECTOR_H
