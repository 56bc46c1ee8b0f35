// The fallback reader of binary greymaps, used when the codec's reader fails on a file.
#include <cstdio>
#include <cstring>

#include "core/core_internal.h"
#include "io/io_internal.h"

namespace {

// Longest extension the reader looks at, terminator included.
constexpr size_t kExtensionRoom = 100;

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space, and comments from '#' through the next line feed (or the end of the file).
void Skip(std::FILE* file) {
    int c = std::fgetc(file);
    for (;;) {
        while (IsSpace(c)) c = std::fgetc(file);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = std::fgetc(file);
    }
    if (c != EOF) std::ungetc(c, file);
}

// A decimal integer with an optional sign; false when there is none or it overflows an int.
bool ReadInt(std::FILE* file, int* value) {
    int c = std::fgetc(file);
    const bool negative = c == '-';
    if (c == '-' || c == '+') c = std::fgetc(file);
    long long v = 0;
    int digits = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > 2147483648LL) return false;
        ++digits;
        c = std::fgetc(file);
    }
    if (c != EOF) std::ungetc(c, file);
    if (negative) v = -v;
    if (digits == 0 || v > 2147483647LL) return false;
    *value = static_cast<int>(v);
    return true;
}

bool HasPgmExtension(const char* fileName) {
    const char* dot = std::strrchr(fileName, '.');
    if (dot == fileName) return false;
    const char* extension = dot != nullptr ? dot + 1 : fileName;
    const size_t length = std::strlen(extension);
    if (length >= kExtensionRoom) return false;
    char lower[kExtensionRoom];
    for (size_t i = 0; i <= length; ++i) {
        const char c = extension[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::strcmp(lower, "pgm") == 0;
}

IplImage* ReadGreymap(std::FILE* file) {
    if (std::fgetc(file) != 'P' || std::fgetc(file) != '5') return nullptr;
    int width = 0, height = 0, maximum = 0;
    Skip(file);
    if (!ReadInt(file, &width)) return nullptr;
    Skip(file);
    if (!ReadInt(file, &height)) return nullptr;
    Skip(file);
    if (!ReadInt(file, &maximum) || maximum > 255) return nullptr;
    int step = 0, size = 0;
    if (width < 1 || height < 1 || !kivCheckedSizes(width, height, 32, &step, &size)) {
        return nullptr;
    }
    std::fgetc(file);  // the separator after the maximum value

    IplImage* image = kivCreateImage(eIpl8u, width, height, 1, true, nullptr, nullptr);
    if (image == nullptr) return nullptr;
    const size_t rowBytes = static_cast<size_t>(width);
    bool ended = false;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(image->imageData) +
                             static_cast<ptrdiff_t>(y) * image->widthStep;
        const size_t got = ended ? 0 : std::fread(row, 1, rowBytes, file);
        if (got < rowBytes) {
            std::memset(row + got, 255, rowBytes - got);  // missing bytes read as white
            ended = true;
        }
    }
    return image;
}

}  // namespace

IplImage* kivLoadPGM(const char* fileName) {
    if (fileName == nullptr || !HasPgmExtension(fileName)) return nullptr;
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return nullptr;
    IplImage* image = nullptr;
    try {
        image = ReadGreymap(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return image;
}
