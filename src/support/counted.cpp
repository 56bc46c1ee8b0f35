// The exported pieces of the counted arrays and matrices: the empty bodies, the blocks of array
// bodies and the count changes.
#include <kiv/support.h>

#include <cstdlib>

namespace {

// One static body whose address kivGetInitPtrArray hands to every caller; it does not come from
// KivArrAlloc, so it must not go to KivArrFree.
tKivArrayData g_emptyArray = {nullptr, 0};

template <typename C>
int Increment(C* count) {
    // Returns the count after the change: 1 gives 2.
    return static_cast<int>(++*count);
}

template <typename C>
int Decrement(C* count) {
    // Also returns the new count, so 0 tells the caller that no reference remains.
    return static_cast<int>(--*count);
}

}  // namespace

tMatrixData MatrixDataStruct = {nullptr, 0, 0, 0, nullptr, 0};
tMatrixData* const _InitPointerMatrix = &MatrixDataStruct;

tKivArrayData* kivGetInitPtrArray() { return &g_emptyArray; }

// Returns null when malloc fails and does not throw. Blocks from here are released with
// KivArrFree.
void* KivArrAlloc(unsigned int size) { return std::malloc(size); }
void KivArrFree(void* p) { std::free(p); }

int KivArrayLockedIncrement(int* count) { return Increment(count); }
int KivArrayLockedDecrement(int* count) { return Decrement(count); }
int KivArrayLockedIncrement(long* count) { return Increment(count); }
int KivArrayLockedDecrement(long* count) { return Decrement(count); }
int MatrixLockedIncrement(int* count) { return Increment(count); }
int MatrixLockedDecrement(int* count) { return Decrement(count); }
int MatrixLockedIncrement(long* count) { return Increment(count); }
int MatrixLockedDecrement(long* count) { return Decrement(count); }
