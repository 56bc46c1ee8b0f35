// The process-wide format list, reader choice by the file's leading bytes and writer choice by
// the file name's extension.
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/io_internal.h"

namespace {

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string AsciiLower(const std::string& text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool MatchesBmp(const unsigned char* b) { return b[0] == 'B' && b[1] == 'M'; }

bool MatchesJpeg(const unsigned char* b) { return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

bool MatchesSunRaster(const unsigned char* b) {
    return b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95;
}

bool MatchesPxm(const unsigned char* b) {
    return b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && IsAsciiSpace(b[2]);
}

bool MatchesTiff(const unsigned char* b) {
    return (b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0x00) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0x00 && b[3] == 0x2A);
}

// Longest signature of the list: the bytes read to choose a reader.
constexpr int kSignatureBytes = 4;

class CKivFormatList {
public:
    CKivFormatList() {
        Add(kivCodecBmp, "Windows bitmap (*.bmp;*.dib)", 2, MatchesBmp);
        Add(kivCodecJpeg, "JPEG files (*.jpeg;*.jpg;*.jpe)", 3, MatchesJpeg);
        Add(kivCodecSunRaster, "Sun raster files (*.sr;*.ras)", 4, MatchesSunRaster);
        Add(kivCodecPxm, "Portable image format (*.pbm;*.pgm;*.ppm)", 3, MatchesPxm);
        Add(kivCodecTiff, "TIFF Files (*.tiff;*.tif)", 4, MatchesTiff);
    }

    int Count() const { return static_cast<int>(formats.size()); }
    const CKivImageFormat* Get(int index) const {
        return index >= 0 && index < Count() ? formats[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    void Add(eKivCodec codec, const char* description, int signatureLength,
             bool (*matches)(const unsigned char*)) {
        formats.emplace_back(new CKivImageFormat(codec, description, signatureLength, matches));
    }

    std::vector<std::unique_ptr<CKivImageFormat>> formats;
};

// Created when the library is loaded, destroyed with its formats when it is unloaded.
const CKivFormatList g_formatList;

}  // namespace

CKivImageFormat::CKivImageFormat(eKivCodec codec, const char* description, int signatureLength,
                                 bool (*matches)(const unsigned char* bytes))
    : codec(codec), description(description), signatureLength(signatureLength), matches(matches) {
    // The extensions are the names between "*." and ';' or ')'.
    for (const char* p = std::strstr(description, "*."); p != nullptr; p = std::strstr(p, "*.")) {
        p += 2;
        const size_t n = std::strcspn(p, ";)");
        if (p[n] == '\0') break;
        extensions.push_back(AsciiLower(std::string(p, n)));
        p += n;
    }
}

bool CKivImageFormat::CheckSignature(const unsigned char* bytes, int count) const {
    return count >= signatureLength && matches(bytes);
}

bool CKivImageFormat::HasExtension(const std::string& extension) const {
    const std::string lower = AsciiLower(extension);
    for (const std::string& e : extensions) {
        if (e == lower) return true;
    }
    return false;
}

CKivImageReader* CKivImageFormat::NewReader(const char* fileName) const {
    return kivNewCodecReader(codec, fileName);
}

CKivImageWriter* CKivImageFormat::NewWriter(const char* fileName,
                                            const std::string& extension) const {
    return kivNewCodecWriter(codec, fileName, AsciiLower(extension));
}

int kivFormatCount() { return g_formatList.Count(); }

const CKivImageFormat* kivGetFormat(int index) { return g_formatList.Get(index); }

std::string kivWriterExtension(const char* fileName) {
    const char* dot = std::strrchr(fileName, '.');
    if (dot == nullptr) return std::string();
    const char* end = dot + 1;
    while (IsAsciiAlnum(static_cast<unsigned char>(*end))) ++end;
    return std::string(dot + 1, end);
}

CKivImageReader* kivFindReader(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return nullptr;
    unsigned char bytes[kSignatureBytes] = {0, 0, 0, 0};
    const int count = static_cast<int>(std::fread(bytes, 1, sizeof(bytes), file));
    std::fclose(file);
    for (int i = 0; i < g_formatList.Count(); ++i) {
        const CKivImageFormat* format = g_formatList.Get(i);
        if (format->CheckSignature(bytes, count)) return format->NewReader(fileName);
    }
    return nullptr;
}

CKivImageWriter* kivFindWriter(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    const std::string extension = kivWriterExtension(fileName);
    if (extension.empty()) return nullptr;
    for (int i = 0; i < g_formatList.Count(); ++i) {
        const CKivImageFormat* format = g_formatList.Get(i);
        if (format->HasExtension(extension)) return format->NewWriter(fileName, extension);
    }
    return nullptr;
}
