// Images built from text in memory, and the string matrix beneath them.
#include <kiv/image.h>
#include <kiv/support.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (eIplBase_Type type : {eIpl8u, eIpl16s, eIpl32s, eIpl32f}) {
        CKivImgBase image(type);
        // c_str() hands over the text only as far as its first zero byte, if the input contains
        // one.
        image.Allocate(text.c_str());
        volatile int sink = image.GetPixelCount(false);
        (void)sink;
    }
    // StringToMatrix works on a writable, zero-terminated buffer and its fields point into it, so
    // cut has to outlive the matrix.
    std::vector<char> cut(text.begin(), text.end());
    cut.push_back('\0');
    int rows = 0, cols = 0;
    char*** matrix = StringToMatrix(cut.data(), rows, cols, "\f\n\r", " ");
    if (matrix != nullptr) DeleteStringMatrix(matrix, rows, cols);
    return 0;
}
