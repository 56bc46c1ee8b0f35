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
#define KIV_API __attribute__((visibility("default")))
#endif

#endif  // KIV_EXPORT_H
