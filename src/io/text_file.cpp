// Text image files, one per channel with one line per row, and images from text in memory.
#include <kiv/image.h>
#include <kiv/support.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/core_internal.h"
#include "core/depth_visit.h"
#include "io/atomic_file.h"
#include "io/file_name.h"
#include "io/io_internal.h"
#include "io/text_internal.h"
#include "support/support_internal.h"

namespace {

// Saturates to [lo, hi] (NaN gives lo), then truncates toward zero.
template <typename T>
T Saturate(double x, double lo, double hi) {
    if (!(x >= lo)) return static_cast<T>(lo);
    if (x > hi) return static_cast<T>(hi);
    return static_cast<T>(x);
}

uint8_t To8u(double x) { return Saturate<uint8_t>(x, 0.0, 255.0); }
uint16_t To16u(double x) { return Saturate<uint16_t>(x, 0.0, 65535.0); }
int8_t To8s(double x) { return Saturate<int8_t>(x, -128.0, 127.0); }
int16_t To16s(double x) { return Saturate<int16_t>(x, -32768.0, 32767.0); }

// Low 32 bits of the value truncated toward zero. Computed modulo 2^32 in doubles, which is
// exact, so that values beyond the 64-bit range wrap the same way; NaN and infinities give 0.
int32_t To32s(double x) {
    if (!std::isfinite(x)) return 0;
    double low = std::fmod(std::trunc(x), 4294967296.0);
    if (low < 0) low += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(low));
}

// Round to nearest float; values past the float range round to the largest float or to
// infinity as the hardware conversion does, without leaving the defined range of the cast.
float To32f(double x) {
    if (std::isfinite(x) && std::fabs(x) > FLT_MAX) {
        const double halfway = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
        const float magnitude = std::fabs(x) >= halfway ? INFINITY : FLT_MAX;
        return x < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(x);
}

// The cell rule of each element type.
template <typename T>
struct CellRule;
template <>
struct CellRule<uint8_t> {
    static constexpr uint8_t (*Convert)(double) = To8u;
};
template <>
struct CellRule<uint16_t> {
    static constexpr uint16_t (*Convert)(double) = To16u;
};
template <>
struct CellRule<int8_t> {
    static constexpr int8_t (*Convert)(double) = To8s;
};
template <>
struct CellRule<int16_t> {
    static constexpr int16_t (*Convert)(double) = To16s;
};
template <>
struct CellRule<int32_t> {
    static constexpr int32_t (*Convert)(double) = To32s;
};
template <>
struct CellRule<float> {
    static constexpr float (*Convert)(double) = To32f;
};

template <typename T, T (*Convert)(double)>
void CellsToRows(char*** cells, int rows, int cols, void** rowPtr) {
    for (int i = 0; i < rows; ++i) {
        T* row = static_cast<T*>(rowPtr[i]);
        char** fields = cells[i];
        for (int j = 0; j < cols; ++j) row[j] = Convert(std::strtod(fields[j], nullptr));
    }
}

template <typename T>
bool WriteChannel(std::FILE* file, const IplImage* image, void* const* rowPtr, int channel,
                  const char* format) {
    const int step = image->nChannels;
    for (int y = 0; y < image->height; ++y) {
        const T* row = static_cast<const T*>(rowPtr[y]) + channel;
        for (int x = 0; x < image->width; ++x) {
            if (std::fprintf(file, format, row[static_cast<ptrdiff_t>(x) * step]) < 0) {
                return false;
            }
        }
        if (std::fputc('\n', file) == EOF) return false;
    }
    return std::fputc('\n', file) != EOF;
}

// Channels are chosen by the header's depth, which describes the pixels even when a header of
// another depth has been attached to the object.
bool WriteChannelOfDepth(std::FILE* file, const IplImage* image, void* const* rowPtr, int channel) {
    if (!kivIsKnownDepth(image->depth)) return true;
    return kivVisitDepth(image->depth, [&](auto element) {
        using T = typename decltype(element)::type;
        if constexpr (std::is_same<T, float>::value) {
            const int step = image->nChannels;
            for (int y = 0; y < image->height; ++y) {
                const float* row = static_cast<const float*>(rowPtr[y]) + channel;
                for (int x = 0; x < image->width; ++x) {
                    const double value = row[static_cast<ptrdiff_t>(x) * step];
                    if (std::fprintf(file, "  %e", value) < 0) return false;
                }
                if (std::fputc('\n', file) == EOF) return false;
            }
            return std::fputc('\n', file) != EOF;
        } else {
            return WriteChannel<T>(file, image, rowPtr, channel, "  %d");
        }
    });
}

bool ReadWholeFile(std::FILE* file, std::vector<char>* text) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        text->insert(text->end(), chunk, chunk + n);
    }
    const bool ok = std::ferror(file) == 0;
    text->push_back('\0');
    return ok;
}

}  // namespace

void kivTextToPixels(char*** cells, int rows, int cols, void** rowPtr, eIplBase_Type type) {
    kivVisitType(type, [&](auto element) {
        using T = typename decltype(element)::type;
        CellsToRows<T, CellRule<T>::Convert>(cells, rows, cols, rowPtr);
    });
}

bool CKivImgBase::SaveToText(const char* format, ...) const {
    KIV_FORMAT_NAME_OR_FAIL(path, format);
    char* base = nullptr;
    char* ext = nullptr;
    if (DivideExt(path, base, ext) == 0) {
        return kivFail(kivErrorNoWriter, path, "the name has no extension for the text files");
    }

    const IplImage* image = body->image;
    const int count = image->nChannels;
    // Every name is formed before any file is written, so a name too long touches nothing.
    std::vector<std::string> names;
    for (int c = 0; c < count; ++c) {
        char name[KIV_NAME_BUFFER];
        const int n = count == 1 ? std::snprintf(name, sizeof(name), "%s.%s", base, ext)
                                 : std::snprintf(name, sizeof(name), "%s_%d.%s", base, c, ext);
        if (n < 0 || n >= KIV_NAME_BUFFER) return kivFailOpen(name, ENAMETOOLONG);
        names.emplace_back(name);
    }
    // All channels are written beside their files first and moved into place together.
    std::vector<std::unique_ptr<CKivSaveFile>> files;
    files.reserve(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        std::unique_ptr<CKivSaveFile> save(new CKivSaveFile(names[c].c_str()));
        files.push_back(std::move(save));
        std::FILE* file = files.back()->Open();
        if (file == nullptr) return kivFailOpen(names[c].c_str(), files.back()->Error());
        if (!WriteChannelOfDepth(file, image, rowPtr, c) || std::fflush(file) != 0) {
            return kivFailWrite(names[c].c_str(), errno);
        }
    }
    bool ok = true;
    for (size_t c = 0; c < files.size(); ++c) {
        const bool committed = files[c]->Commit(ok);
        if (ok && !committed) kivFailWrite(names[c].c_str(), files[c]->Error());
        ok = committed && ok;
    }
    return ok;
}

namespace {

// A one-channel image of the object's type holding the cells; false, with the object
// unchanged, when the text is not a matrix or too large for an image.
bool AllocateFromText(CKivImgBase* object, char* text, const char* rowDelimiters,
                      const char* colDelimiters) {
    int rows = 0;
    int cols = 0;
    char*** cells = kivStringToMatrixCompact(text, rows, cols, rowDelimiters, colDelimiters);
    if (cells == nullptr) return false;
    // Blank rows hold no cell: like a text without rows, they give the empty image.
    const int height = cols == 0 ? 0 : rows;
    const eIplBase_Type type = object->GetType();
    const int depth = kivTypeDepth(type);
    int widthStep = 0;
    int imageSize = 0;
    const bool fits = kivCheckedSizes(static_cast<long long>(cols) * kivElementSize(depth), height,
                                      32, &widthStep, &imageSize);
    if (fits) {
        try {
            // Built apart and then shared, so that a failure leaves the object as it was.
            CKivImgBase image(type);
            image.Allocate(cols, height, 1, true, nullptr, nullptr);
            const IplImage* header = image.GetIplImageConst();
            if (height > 0 && header->imageData != nullptr) {
                std::vector<void*> rowTable(height);
                for (int r = 0; r < height; ++r) {
                    rowTable[r] = header->imageData + static_cast<ptrdiff_t>(r) * header->widthStep;
                }
                kivTextToPixels(cells, height, cols, rowTable.data(), type);
            }
            *object = image;
        } catch (...) {
            DeleteStringMatrix(cells, rows, cols);
            throw;
        }
    }
    DeleteStringMatrix(cells, rows, cols);
    return fits;
}

}  // namespace

bool CKivImgBase::LoadFromText(const char* format, ...) {
    KIV_FORMAT_NAME_OR_FAIL(name, format);

    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return kivFailOpen(name, errno);
    try {
        std::vector<char> text;
        const bool read = ReadWholeFile(file, &text);
        const int error = errno;
        std::fclose(file);
        file = nullptr;
        if (!read) return kivFailOpen(name, error != 0 ? error : EIO);
        if (!AllocateFromText(this, text.data(), "\f\n\r", " ")) {
            return kivFail(kivErrorData, name,
                           "the text is not a matrix of numbers (rows of different lengths, or "
                           "too many)");
        }
        return true;
    } catch (const std::bad_alloc&) {
        if (file != nullptr) std::fclose(file);
        return kivFailMemory(name);
    }
}

void CKivImgBase::Allocate(const char* text) {
    if (text == nullptr) return;
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    AllocateFromText(this, copy.data(), ";", " \t");
}
