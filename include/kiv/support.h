// Support containers and text utilities.
#ifndef KIV_SUPPORT_H
#define KIV_SUPPORT_H

#include <kiv/export.h>

// String matrices: a text cut in place into rows and fields. Runs of delimiters count as one
// and no field is empty. Returns rows x cols pointers to the fields (each row array has room
// for at least 128), or null when the rows hold different numbers of fields; rows and cols
// are set in both cases. Free the result with DeleteStringMatrix; the text stays the caller's.
KIV_API char*** StringToMatrix(char* text, int& rows, int& cols, const char* rowDelimiters,
                               const char* colDelimiters);
KIV_API void DeleteStringMatrix(char*** matrix, int rows, int cols);

// Splits path at the dot of its extension, which becomes a terminator: name is the path, ext
// the text after the dot, and the result 1. Returns 0 and changes nothing when a path
// separator follows the last dot or the path holds neither.
KIV_API int DivideExt(char* path, char*& name, char*& ext);

#endif  // KIV_SUPPORT_H
