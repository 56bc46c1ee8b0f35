// The fallback reader of binary greymaps, used when the codec's reader fails on a file.
#include <cstring>

#include "core/core_internal.h"
#include "io/byte_cursor.h"
#include "io/io_internal.h"

namespace {

// Longest extension the reader looks at, terminator included.
constexpr size_t kExtensionRoom = 100;

// A file missing more than this many pixel bytes, and more than half of them, is a header
// without a picture rather than a damaged picture.
constexpr unsigned long long kMostMissing = 1 << 20;

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space, and comments from '#' through the next line feed (or the end of the file).
void Skip(CKivByteCursor* in) {
    for (;;) {
        while (IsSpace(in->Peek())) in->U8();
        if (in->Peek() != '#') return;
        while (in->Peek() != '\n' && in->Peek() != -1) in->U8();
    }
}

// A decimal integer with an optional sign; false when there is none or it overflows an int.
bool ReadInt(CKivByteCursor* in, int* value) {
    const bool negative = in->Peek() == '-';
    if (in->Peek() == '-' || in->Peek() == '+') in->U8();
    long long v = 0;
    int digits = 0;
    while (in->Peek() >= '0' && in->Peek() <= '9') {
        v = v * 10 + (in->U8() - '0');
        if (v > 2147483648LL) return false;
        ++digits;
    }
    if (negative) v = -v;
    if (digits == 0 || v > 2147483647LL) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

bool kivHasPgmExtension(const char* fileName) {
    if (fileName == nullptr) return false;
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

IplImage* kivParsePGM(const unsigned char* data, size_t size) {
    if (data == nullptr) return nullptr;
    CKivByteCursor in(data, size);
    if (in.U8() != 'P' || in.U8() != '5') return nullptr;
    int width = 0, height = 0, maximum = 0;
    Skip(&in);
    if (!ReadInt(&in, &width)) return nullptr;
    Skip(&in);
    if (!ReadInt(&in, &height)) return nullptr;
    Skip(&in);
    if (!ReadInt(&in, &maximum) || maximum > 255) return nullptr;
    int step = 0, imageSize = 0;
    if (width < 1 || height < 1 || !kivCheckedSizes(width, height, 32, &step, &imageSize)) {
        return nullptr;
    }
    in.U8();  // the separator after the maximum value

    const unsigned long long announced =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    const unsigned long long present = in.Left();
    const unsigned long long missing = present < announced ? announced - present : 0;
    if (missing > announced / 2 && missing > kMostMissing) return nullptr;

    IplImage* image = kivCreateImage(eIpl8u, width, height, 1, true, nullptr, nullptr);
    if (image == nullptr) return nullptr;
    const size_t rowBytes = static_cast<size_t>(width);
    const unsigned char* source = in.Here();
    size_t left = in.Left();
    for (int y = 0; y < height; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(image->imageData) +
                             static_cast<ptrdiff_t>(y) * image->widthStep;
        const size_t got = left < rowBytes ? left : rowBytes;
        std::memcpy(row, source, got);
        if (got < rowBytes) std::memset(row + got, 255, rowBytes - got);  // missing: white
        source += got;
        left -= got;
    }
    return image;
}

IplImage* kivLoadPGM(const char* fileName) {
    if (!kivHasPgmExtension(fileName)) return nullptr;
    CKivPictureFile file;
    if (!file.Open(fileName)) return nullptr;
    size_t size = 0;
    const unsigned char* data = file.Bytes(&size);
    return data != nullptr ? kivParsePGM(data, size) : nullptr;
}
