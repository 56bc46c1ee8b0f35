// Internal interface of the support containers.
#ifndef KIV_SRC_SUPPORT_INTERNAL_H
#define KIV_SRC_SUPPORT_INTERNAL_H

// Inverse of the n x n matrix at source into destination (row steps in bytes) by elimination
// with partial pivoting and back substitution. False, with the destination part-way, when a
// pivot column is all zeros.
bool kivInvertGeneral(const float* source, int sourceStep, float* destination, int destinationStep,
                      int n);

// StringToMatrix with row arrays of exactly their fields (one entry when there is none), so
// that the memory of a matrix stays proportional to its text; freed with DeleteStringMatrix.
char*** kivStringToMatrixCompact(char* text, int& rows, int& cols, const char* rowDelimiters,
                                 const char* colDelimiters);

#endif  // KIV_SRC_SUPPORT_INTERNAL_H
