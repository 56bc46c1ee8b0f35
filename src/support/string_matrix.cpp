// String matrices: texts cut in place into rows of fields.
#include <kiv/support.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kInitialRoom = 128;

void* Allocate(size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Cuts text into its tokens with strtok's rules but without a hidden position, so that a
// caller's own strtok sequence is never disturbed. Returns an array of at least 128 entries
// (the room doubles as it fills) and the number of tokens.
char** CollectTokens(char* text, const char* delimiters, int* count) {
    int room = kInitialRoom;
    int n = 0;
    char** tokens = static_cast<char**>(Allocate(sizeof(char*) * room));
    char* p = text;
    while (p != nullptr) {
        p += std::strspn(p, delimiters);
        if (*p == '\0') break;
        char* end = p + std::strcspn(p, delimiters);
        if (n == room) {
            char** grown = static_cast<char**>(std::malloc(sizeof(char*) * room * 2));
            if (grown == nullptr) {
                std::free(tokens);
                throw std::bad_alloc();
            }
            std::memcpy(grown, tokens, sizeof(char*) * room);
            std::free(tokens);
            tokens = grown;
            room *= 2;
        }
        tokens[n++] = p;
        if (*end == '\0') break;
        *end = '\0';
        p = end + 1;
    }
    *count = n;
    return tokens;
}

}  // namespace

char*** StringToMatrix(char* text, int& rows, int& cols, const char* rowDelimiters,
                       const char* colDelimiters) {
    rows = 0;
    cols = 0;
    int rowCount = 0;
    char** rowTokens = CollectTokens(text, rowDelimiters, &rowCount);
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
            matrix[i] = CollectTokens(rowTokens[i], colDelimiters, &fields);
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

void DeleteStringMatrix(char*** matrix, int rows, int /*cols*/) {
    if (matrix == nullptr) return;
    for (int i = 0; i < rows; ++i) std::free(matrix[i]);
    std::free(matrix);
}
