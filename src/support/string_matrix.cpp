// String matrices: texts cut in place into rows of fields.
#include <kiv/support.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "support/support_internal.h"

namespace {

void* Allocate(size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Cuts text into its tokens with strtok's rules but without a hidden position, so that a
// caller's own strtok sequence is never disturbed. The tokens are counted first; the array has
// room for at least minimumRoom entries, doubling from there until the tokens fit with one
// entry to spare (no room beyond one entry when minimumRoom is 1).
char** CollectTokens(char* text, const char* delimiters, size_t minimumRoom, int* count) {
    size_t n = 0;
    for (const char* p = text + std::strspn(text, delimiters); *p != '\0';
         p += std::strspn(p, delimiters)) {
        p += std::strcspn(p, delimiters);
        ++n;
    }
    if (n > 0x7FFFFFFF) throw std::bad_alloc();
    size_t room = n > 0 ? n : 1;
    if (minimumRoom > 1) {
        room = minimumRoom;
        while (room <= n) room *= 2;
    }
    char** tokens = static_cast<char**>(Allocate(sizeof(char*) * room));
    char* p = text + std::strspn(text, delimiters);
    for (size_t i = 0; i < n; ++i) {
        char* end = p + std::strcspn(p, delimiters);
        tokens[i] = p;
        if (*end == '\0') break;
        *end = '\0';
        p = end + 1;
        p += std::strspn(p, delimiters);
    }
    *count = static_cast<int>(n);
    return tokens;
}

char*** Split(char* text, int& rows, int& cols, const char* rowDelimiters,
              const char* colDelimiters, size_t minimumRoom) {
    rows = 0;
    cols = 0;
    int rowCount = 0;
    char** rowTokens = CollectTokens(text, rowDelimiters, 1, &rowCount);
    rows = rowCount;
    char*** matrix =
        static_cast<char***>(std::calloc(rowCount == 0 ? 1 : rowCount, sizeof(char**)));
    if (matrix == nullptr) {
        std::free(rowTokens);
        throw std::bad_alloc();
    }
    bool ragged = false;
    try {
        for (int i = 0; i < rowCount; ++i) {
            int fields = 0;
            matrix[i] = CollectTokens(rowTokens[i], colDelimiters, minimumRoom, &fields);
            if (i == 0) {
                cols = fields;
            } else if (fields != cols) {
                ragged = true;
                break;
            }
        }
    } catch (...) {
        std::free(rowTokens);
        DeleteStringMatrix(matrix, rowCount, cols);
        throw;
    }
    std::free(rowTokens);
    if (ragged) {
        DeleteStringMatrix(matrix, rowCount, cols);
        return nullptr;
    }
    return matrix;
}

}  // namespace

char*** StringToMatrix(char* text, int& rows, int& cols, const char* rowDelimiters,
                       const char* colDelimiters) {
    return Split(text, rows, cols, rowDelimiters, colDelimiters, 128);
}

char*** kivStringToMatrixCompact(char* text, int& rows, int& cols, const char* rowDelimiters,
                                 const char* colDelimiters) {
    return Split(text, rows, cols, rowDelimiters, colDelimiters, 1);
}

void DeleteStringMatrix(char*** matrix, int rows, int /*cols*/) {
    if (matrix == nullptr) return;
    for (int i = 0; i < rows; ++i) std::free(matrix[i]);
    std::free(matrix);
}
