// String matrices over arbitrary text with each delimiter set the library uses: a matrix has
// rows of equal length whose fields are non-empty and free of delimiters.
#include <kiv/support.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kSets[][2] = {{"\f\n\r", " "}, {";", " \t"}};
    for (const auto& set : kSets) {
        std::vector<char> text(data, data + size);
        text.push_back('\0');
        int rows = -1;
        int cols = -1;
        char*** matrix = StringToMatrix(text.data(), rows, cols, set[0], set[1]);
        if (rows < 0 || cols < 0) std::abort();
        if (matrix == nullptr) continue;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                const char* field = matrix[i][j];
                if (field < text.data() || field >= text.data() + text.size() || *field == '\0' ||
                    std::strpbrk(field, set[0]) != nullptr ||
                    std::strpbrk(field, set[1]) != nullptr) {
                    std::abort();
                }
            }
        }
        DeleteStringMatrix(matrix, rows, cols);
    }
    return 0;
}
