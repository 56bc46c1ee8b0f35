// Formatting of printf-style file names.
#include "io/file_name.h"

#include <cerrno>
#include <cstdio>

#include "io/io_internal.h"

bool kivFormatName(char (&buffer)[KIV_NAME_BUFFER], const char* format, va_list args) {
    if (format == nullptr) return kivFailOpen("", ENOENT);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (n < 0) return kivFailOpen(format, EINVAL);
    // The message names the name's first 259 characters.
    if (n >= KIV_NAME_BUFFER) return kivFailOpen(buffer, ENAMETOOLONG);
    return true;
}
