// Formatting of printf-style file names.
#include "io/file_name.h"

#include <cstdio>

// vsnprintf returns the full length wanted, so 260 or more means a cut name and fails.
bool kivFormatName(char (&buffer)[KIV_NAME_BUFFER], const char* format, va_list args) {
    if (format == nullptr) return false;
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    return n >= 0 && n < KIV_NAME_BUFFER;
}
