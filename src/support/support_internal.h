// Internal interface of the support containers.
#ifndef KIV_SRC_SUPPORT_INTERNAL_H
#define KIV_SRC_SUPPORT_INTERNAL_H

// Inverse of the n x n matrix at source into destination (row steps in bytes) by elimination
// with partial pivoting and back substitution. False, with the destination part-way, when a
// pivot column is all zeros.
bool kivInvertGeneral(const float* source, int sourceStep, float* destination, int destinationStep,
                      int n);

#endif  // KIV_SRC_SUPPORT_INTERNAL_H
