// Formatting of printf-style file names into the fixed name buffer of the load and save members.
#ifndef KIV_SRC_IO_FILE_NAME_H
#define KIV_SRC_IO_FILE_NAME_H

#include <cstdarg>

// Room for a file name: at most 259 characters and the terminator.
enum { KIV_NAME_BUFFER = 260 };

// Formats the name into buffer; false (buffer undefined) when the format is null, formatting
// fails or the name would need more than 259 characters.
bool kivFormatName(char (&buffer)[KIV_NAME_BUFFER], const char* format, va_list args);

#endif  // KIV_SRC_IO_FILE_NAME_H
