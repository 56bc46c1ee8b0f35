// Splitting a file name at the dot of its extension.
#include <kiv/support.h>

#include <cstring>

int DivideExt(char* path, char*& name, char*& ext) {
    if (path == nullptr) return 0;
    for (char* p = path + std::strlen(path); p != path;) {
        --p;
        if (*p == '/' || *p == '\\') return 0;
        if (*p == '.') {
            *p = '\0';
            name = path;
            ext = p + 1;
            return 1;
        }
    }
    return 0;
}
