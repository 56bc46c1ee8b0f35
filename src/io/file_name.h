// Formatting of printf-style file names into the fixed name buffer of the load and save members.
#ifndef KIV_SRC_IO_FILE_NAME_H
#define KIV_SRC_IO_FILE_NAME_H

#include <cstdarg>

// Room for a file name: at most 259 characters and the terminator.
enum { KIV_NAME_BUFFER = 260 };

// Formats the name into buffer; false (buffer undefined) when the format is null, formatting
// fails or the name would need more than 259 characters.
bool kivFormatName(char (&buffer)[KIV_NAME_BUFFER], const char* format, va_list args);

// Declares NAME and formats the variadic file-name arguments of the enclosing load or save member
// into it; the member returns false when the name cannot be formed.
#define KIV_FORMAT_NAME_OR_FAIL(name, format)                           \
    char name[KIV_NAME_BUFFER];                                         \
    do {                                                                \
        va_list kivNameArgs;                                            \
        va_start(kivNameArgs, format);                                  \
        const bool kivNamed = kivFormatName(name, format, kivNameArgs); \
        va_end(kivNameArgs);                                            \
        if (!kivNamed) return false;                                    \
    } while (0)

#endif  // KIV_SRC_IO_FILE_NAME_H
