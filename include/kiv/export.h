// Symbol visibility for the KivLib shared library.
#ifndef KIV_EXPORT_H
#define KIV_EXPORT_H

#if defined(_WIN32)
#if defined(KIV_BUILDING_LIBRARY)
#define KIV_API __declspec(dllexport)
#else
#define KIV_API __declspec(dllimport)
#endif
#else
// Marks a declaration as part of the shared library's interface: exported from libkiv.so,
// whose other symbols are hidden.
#define KIV_API __attribute__((visibility("default")))
#endif

#if defined(__GNUC__) || defined(__clang__)
// printf-style format checking: parameter fmt is the format and its arguments start at
// parameter first (members count the object as parameter 1), so that the compiler warns about
// a name passed as the format (-Wformat-security, -Wformat-nonliteral) and about arguments
// that do not match it.
#define KIV_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
// Nothing where the compiler has no format attribute.
#define KIV_PRINTF(fmt, first)
#endif

#endif  // KIV_EXPORT_H
