// Internal interface of the text image files.
#ifndef KIV_SRC_IO_TEXT_INTERNAL_H
#define KIV_SRC_IO_TEXT_INTERNAL_H

#include <kiv/core.h>

// Converts rows x cols number strings (a string matrix) into the first cols elements of each
// of the first rows rows of a row table, cell (i, j) into element j of row i. Integer types
// saturate to their range and truncate (NaN counts as below the range), 32s keeps the low 32
// bits of the truncated value, 32f rounds; other types store nothing.
void kivTextToPixels(char*** cells, int rows, int cols, void** rowPtr, eIplBase_Type type);

#endif  // KIV_SRC_IO_TEXT_INTERNAL_H
