// The LZW coding of TIFF strips, for the writer: codes of 9 to 12 bits, most significant bit
// first, a clear code at the start and whenever the table is full, the end code at the end.
#ifndef KIV_SRC_IO_TIFF_LZW_H
#define KIV_SRC_IO_TIFF_LZW_H

#include <cstddef>
#include <vector>

// The coded form of count bytes, written over *out (whose room is reused). Throws
// std::bad_alloc when no room can be had.
void kivLzwEncode(const unsigned char* bytes, size_t count, std::vector<unsigned char>* out);

#endif  // KIV_SRC_IO_TIFF_LZW_H
