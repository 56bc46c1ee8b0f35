// The process-wide format list: each format described once by its record. Reader choice by the
// file's leading bytes, writer choice by the file name's extension.
#include <kiv/image.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "io/io_internal.h"

namespace {

// Compares against fixed ASCII values, so the result does not change with the locale as isspace
// could.
bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only A to Z change; other bytes, including those of UTF-8 names, pass through as they are.
// Extensions are lowered here both when stored and when looked up, which makes plain string
// equality enough.
std::string AsciiLower(const std::string& text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The matchers index the bytes without a length check. Each record's signature length must
// therefore cover the highest index its matcher reads, here 2 for b[1].
bool MatchesBmp(const unsigned char* b) { return b[0] == 'B' && b[1] == 'M'; }
bool MatchesJpeg(const unsigned char* b) { return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool MatchesSunRaster(const unsigned char* b) {
    return b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95;
}
// The white space after the digit is part of the signature: "P5" and a line break match, "P7" or
// "P55" do not.
bool MatchesPxm(const unsigned char* b) {
    return b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && IsAsciiSpace(b[2]);
}
// The number 42 in either byte order: low byte first after "II", high byte first after "MM".
bool MatchesTiff(const unsigned char* b) {
    return (b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0x00) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0x00 && b[3] == 0x2A);
}

bool MatchesPng(const unsigned char* b) {
    static const unsigned char kPng[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return std::memcmp(b, kPng, sizeof kPng) == 0;
}

const char* BmpName(const unsigned char*) { return "Windows bitmap"; }
const char* JpegName(const unsigned char*) { return "JPEG"; }
const char* SunRasterName(const unsigned char*) { return "Sun raster"; }
// Call only with bytes that MatchesPxm accepted: the digit is used unchecked as an index. '1' to
// '6' give 0 to 5, so "P5" picks entry 4, "PGM".
const char* PxmName(const unsigned char* b) {
    static const char* const kinds[] = {"PBM (text)", "PGM (text)", "PPM (text)",
                                        "PBM",        "PGM",        "PPM"};
    return kinds[b[1] - '1'];
}
const char* TiffName(const unsigned char*) { return "TIFF"; }
const char* PngName(const unsigned char*) { return "PNG"; }

bool TakesEither(const std::string&, bool) { return true; }
// Bitmaps and greymaps take grey rows, pixmaps colour rows; nothing is converted.
bool PxmTakes(const std::string& extension, bool color) { return color == (extension == "ppm"); }

// The five formats in their fixed order, and PNG after them.
const tKivFormatRecord kRecords[] = {
    {kivCodecBmp, "Windows bitmap (*.bmp;*.dib)", 2, MatchesBmp, BmpName, TakesEither,
     kivNewBmpReader, kivNewBmpWriter},
    {kivCodecJpeg, "JPEG files (*.jpeg;*.jpg;*.jpe)", 3, MatchesJpeg, JpegName, TakesEither,
     kivNewJpegReader, kivNewJpegWriter},
    {kivCodecSunRaster, "Sun raster files (*.sr;*.ras)", 4, MatchesSunRaster, SunRasterName,
     TakesEither, kivNewSunRasterReader, kivNewSunRasterWriter},
    {kivCodecPxm, "Portable image format (*.pbm;*.pgm;*.ppm)", 3, MatchesPxm, PxmName, PxmTakes,
     kivNewPxmReader, kivNewPxmWriter},
    {kivCodecTiff, "TIFF Files (*.tiff;*.tif)", 4, MatchesTiff, TiffName, TakesEither,
     kivNewTiffReader, kivNewTiffWriter},
    {kivCodecPng, "PNG files (*.png)", 8, MatchesPng, PngName, TakesEither, kivNewPngReader,
     kivNewPngWriter},
};

// Longest signature of the list: the bytes read to choose a reader.
constexpr int kSignatureBytes = 8;

// Owns the format objects. Callers get borrowed pointers, which stay valid as long as the list
// exists and must not be deleted.
class CKivFormatList {
public:
    // Keeps the order of kRecords; the searches below return the first match, so that order
    // decides between formats that would both fit.
    CKivFormatList() {
        for (const tKivFormatRecord& record : kRecords) {
            formats.emplace_back(new CKivImageFormat(record));
        }
    }

    int Count() const { return static_cast<int>(formats.size()); }
    const CKivImageFormat* Get(int index) const {
        // The range test comes before the cast, so a negative index gives null and is not turned
        // into a huge unsigned one.
        return index >= 0 && index < Count() ? formats[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<CKivImageFormat>> formats;
};

// Created when the library is loaded, destroyed with its formats when it is unloaded.
const CKivFormatList g_formatList;

}  // namespace

// Collects the extensions from the description. For "Windows bitmap (*.bmp;*.dib)" the first pass
// stops at ';' and stores "bmp", the second stops at ')' and stores "dib".
CKivImageFormat::CKivImageFormat(const tKivFormatRecord& record) : record(record) {
    const char* description = record.description;
    for (const char* p = std::strstr(description, "*."); p != nullptr; p = std::strstr(p, "*.")) {
        p += 2;
        const size_t n = std::strcspn(p, ";)");
        // A name that runs to the end of the text without ';' or ')' is not stored, so a
        // description must close its list.
        if (p[n] == '\0') break;
        extensions.push_back(AsciiLower(std::string(p, n)));
        p += n;
    }
}

bool CKivImageFormat::CheckSignature(const unsigned char* bytes, int count) const {
    // The count is tested first, so the matcher does not run on fewer bytes than it reads.
    return count >= record.signatureLength && record.matches(bytes);
}

// Expects the extension without its dot, as the list stores it.
bool CKivImageFormat::HasExtension(const std::string& extension) const {
    const std::string lower = AsciiLower(extension);
    for (const std::string& e : extensions) {
        if (e == lower) return true;
    }
    return false;
}

CKivImageWriter* CKivImageFormat::NewWriter(const char* fileName,
                                            const std::string& extension) const {
    // The codec's writer functions expect lower case, so "PPM" arrives as "ppm".
    return record.newWriter(fileName, AsciiLower(extension));
}

int kivFormatCount() { return g_formatList.Count(); }

const CKivImageFormat* kivGetFormat(int index) { return g_formatList.Get(index); }

// Looks at no more than eight bytes, however many are given. The number really present goes along:
// a three-byte input can match JPEG, which needs three, but not PNG, which needs eight.
const CKivImageFormat* kivFormatOf(const unsigned char* bytes, size_t count) {
    unsigned char lead[kSignatureBytes] = {0};
    const int n = static_cast<int>(count < sizeof lead ? count : sizeof lead);
    // With a count of zero bytes is not touched and may be null; no format then matches.
    if (n > 0) std::memcpy(lead, bytes, static_cast<size_t>(n));
    for (int i = 0; i < g_formatList.Count(); ++i) {
        const CKivImageFormat* format = g_formatList.Get(i);
        if (format->CheckSignature(lead, n)) return format;
    }
    return nullptr;
}

// Keeps the case as written and stops at the first character that is no ASCII letter or digit:
// "a.b.JPG" gives "JPG", while "photo" and "photo." give an empty string.
std::string kivWriterExtension(const char* fileName) {
    const char* dot = std::strrchr(fileName, '.');
    if (dot == nullptr) return std::string();
    const char* end = dot + 1;
    while (IsAsciiAlnum(static_cast<unsigned char>(*end))) ++end;
    return std::string(dot + 1, end);
}

CKivImageReader* kivFindReader(const char* fileName) {
    std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
    if (!file->Open(fileName)) return nullptr;
    // Hands over this function's only reference, so the file's lifetime passes to the reader side.
    return kivReaderFor(std::move(file));
}

const CKivImageFormat* kivFormatOfExtension(const std::string& extension) {
    if (extension.empty()) return nullptr;
    for (int i = 0; i < g_formatList.Count(); ++i) {
        const CKivImageFormat* format = g_formatList.Get(i);
        if (format->HasExtension(extension)) return format;
    }
    return nullptr;
}

// A null name, a missing extension and an unlisted one all end in null. The caller owns the writer
// it gets.
CKivImageWriter* kivFindWriter(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    const std::string extension = kivWriterExtension(fileName);
    const CKivImageFormat* format = kivFormatOfExtension(extension);
    return format != nullptr ? format->NewWriter(fileName, extension) : nullptr;
}

// Opens the file directly, not through CKivPictureFile, so a failure gives null and leaves the
// thread's last recorded error as it was. The returned text is a constant and must not be freed.
const char* kivPictureFormatName(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return nullptr;
    unsigned char bytes[kSignatureBytes] = {0};
    const size_t count = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    const CKivImageFormat* format = kivFormatOf(bytes, count);
    // KindName may read the bytes unchecked because the format was chosen by matching these same
    // bytes.
    return format != nullptr ? format->KindName(bytes) : nullptr;
}
