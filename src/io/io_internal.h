// Internal interface of picture loading and saving: the file of one load, the format records,
// readers and writers, the reason of a failure, and the generic load and save functions over
// raw headers.
#ifndef KIV_SRC_IO_INTERNAL_H
#define KIV_SRC_IO_INTERNAL_H

#include <kiv/core.h>
#include <kiv/image.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// The reason of the calling thread's last failure. Each returns false, so that a failing step
// reads "return kivFail(...)".

// "'name': " and the formatted text.
bool kivFail(eKivError code, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// "cannot open 'name': " and the system's text for error.
bool kivFailOpen(const char* name, int error);
// "'name': write failed: " and the system's text for error.
bool kivFailWrite(const char* name, int error);
bool kivFailMemory(const char* name);

// ---------------------------------------------------------------------------------------------

// A picture file opened once for one load: its leading bytes are read at once, the rest on
// demand. The bytes may also be given in memory, under a name for the messages.
class CKivPictureFile {
public:
    CKivPictureFile() = default;
    ~CKivPictureFile();
    CKivPictureFile(const CKivPictureFile&) = delete;
    CKivPictureFile& operator=(const CKivPictureFile&) = delete;

    // Opens the file and reads its leading bytes; false (reason recorded) when it cannot be
    // opened or read.
    bool Open(const char* fileName);
    // Takes bytes in memory, which must outlive the object.
    void OpenBytes(const unsigned char* data, size_t size, const char* name);
    const char* Name() const { return name.c_str(); }
    const unsigned char* Head() const { return headData; }
    size_t HeadSize() const { return headSize; }
    // Size of the file as the system reports it.
    unsigned long long Size() const { return size; }
    // The whole file (the rest is read on the first call); null (reason recorded) when it
    // cannot be read or is larger than the library takes.
    const unsigned char* Bytes(size_t* count);
    // True when every byte of the file is in memory already (Bytes costs nothing more).
    bool InMemory() const { return whole || static_cast<bool>(all); }
    // Up to count bytes from offset on into out, without reading the whole file: from memory
    // where they are there, from the file otherwise. The count copied, short at the end of the
    // file; -1 (reason recorded) when the file cannot be read.
    long long ReadAt(unsigned long long offset, void* out, size_t count);

private:
    std::string name;
    std::FILE* file = nullptr;
    unsigned long long size = 0;
    std::vector<unsigned char> head;
    const unsigned char* headData = nullptr;
    size_t headSize = 0;
    bool whole = false;  // the head holds the whole file
    struct tFree {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, tFree> all;
    size_t allSize = 0;
    bool failed = false;
};

// Reads one picture file: the header step makes the size and colour known, the data step
// delivers 8-bit rows. Destroyed after every use. Each step records its reason when it fails.
// The calling thread's last failure: its code, errno and message.
struct tKivLastError {
    eKivError code = kivErrorNone;
    int error = 0;
    // A quoted name (at most 259 characters, each escaped into at most four) and a codec's text.
    char message[2048] = {0};
};

// The calling thread's last failure, kept while a first attempt runs whose failure must not
// count (a header parsed from a file's head that turns out not to hold it); Restore puts it
// back.
class CKivKeptError {
public:
    CKivKeptError();
    void Restore() const;

private:
    tKivLastError kept;
};

class CKivImageReader {
public:
    explicit CKivImageReader(std::shared_ptr<CKivPictureFile> file) : file(std::move(file)) {}
    virtual ~CKivImageReader() {}

    // True when the file holds a picture this reader can deliver; then GetWidth, GetHeight
    // and IsColor describe it.
    virtual bool ReadHeader() = 0;
    // Writes height rows of width * 3 bytes (blue, green, red; color true) or width bytes
    // (grey) at the given row step, converting when color differs from the picture's. True
    // only when every pixel was decoded from the file's data. Called once, after ReadHeader.
    virtual bool ReadData(unsigned char* buffer, int step, bool color) = 0;

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    bool IsColor() const { return color; }
    const char* Name() const { return file->Name(); }
    // Says, before ReadHeader, that ReadData will not follow: a reader whose header can lie
    // anywhere in the file then reads what the header needs, not the whole file.
    void HeaderOnly() { headerOnly = true; }
    // For a header query of a file not in memory: the parse may read the file's head alone.
    bool FromHead() const { return headerOnly && !file->InMemory(); }

protected:
    // Takes the picture's size after checking it against the library's limits and against
    // the least number of bytes that can carry it (leastBytes, at the format's least cost
    // per pixel) beside the file's available bytes.
    bool Describe(long long w, long long h, bool isColor, unsigned long long leastBytes,
                  unsigned long long available);

    // Runs parse, a header parser over *data (*size bytes in memory) that checks its bounds
    // against *total (the file's size): for a header query of a file not in memory, first over
    // the file's head alone, then, when that fails, over the whole file, which decides (the
    // first attempt's reason is dropped). A load parses the whole file once.
    template <typename Parse>
    bool ParseHeader(const unsigned char** data, size_t* size, unsigned long long* total,
                     Parse parse) {
        if (FromHead()) {
            const CKivKeptError kept;
            *data = file->Head();
            *size = file->HeadSize();
            *total = file->Size();
            if (parse()) return true;
            kept.Restore();
        }
        *data = file->Bytes(size);
        if (*data == nullptr) return false;
        *total = *size;
        return parse();
    }

    std::shared_ptr<CKivPictureFile> file;
    bool headerOnly = false;
    int width = 0;
    int height = 0;
    bool color = false;
};

// Writes one picture file from 8-bit rows. Destroyed after every use.
class CKivImageWriter {
public:
    explicit CKivImageWriter(const char* fileName) : fileName(fileName) {}
    virtual ~CKivImageWriter() {}

    // Rows of width * 3 interleaved bytes (color true) or width bytes at the given step. The
    // file is replaced only by a complete new one.
    virtual bool WriteImage(const unsigned char* buffer, int step, int width, int height,
                            bool color) = 0;

protected:
    std::string fileName;
};

// The codecs behind the formats of the list.
enum eKivCodec {
    kivCodecBmp,
    kivCodecJpeg,
    kivCodecSunRaster,
    kivCodecPxm,
    kivCodecTiff,
    kivCodecPng
};

// Readers and writers of each codec. The writer's extension (lower case) selects the variant of
// a family (pbm, pgm, ppm).
CKivImageReader* kivNewBmpReader(std::shared_ptr<CKivPictureFile> file);
CKivImageReader* kivNewJpegReader(std::shared_ptr<CKivPictureFile> file);
CKivImageReader* kivNewSunRasterReader(std::shared_ptr<CKivPictureFile> file);
CKivImageReader* kivNewPxmReader(std::shared_ptr<CKivPictureFile> file);
CKivImageReader* kivNewTiffReader(std::shared_ptr<CKivPictureFile> file);
CKivImageReader* kivNewPngReader(std::shared_ptr<CKivPictureFile> file);
// PNG loads of the common kinds take the direct path unless it is turned off (the tests compare
// it with libpng's own decoding); the count is of the calling thread's loads that took it.
void kivPngSetDirect(bool enabled);
unsigned long kivPngDirectLoads();
CKivImageWriter* kivNewBmpWriter(const char* fileName, const std::string& extension);
CKivImageWriter* kivNewJpegWriter(const char* fileName, const std::string& extension);
CKivImageWriter* kivNewSunRasterWriter(const char* fileName, const std::string& extension);
CKivImageWriter* kivNewPxmWriter(const char* fileName, const std::string& extension);
CKivImageWriter* kivNewTiffWriter(const char* fileName, const std::string& extension);
CKivImageWriter* kivNewPngWriter(const char* fileName, const std::string& extension);

// Everything about one format, said once.
struct tKivFormatRecord {
    eKivCodec codec;
    const char* description;  // the extensions are the names between "*." and ';' or ')'
    int signatureLength;
    bool (*matches)(const unsigned char* bytes);  // signatureLength leading bytes
    // Short name of the kind of picture the signature announces ("JPEG", "PGM (text)").
    const char* (*kindName)(const unsigned char* bytes);
    // Whether the writer for the extension takes colour (true) or grey rows.
    bool (*writerTakes)(const std::string& extension, bool color);
    CKivImageReader* (*newReader)(std::shared_ptr<CKivPictureFile> file);
    CKivImageWriter* (*newWriter)(const char* fileName, const std::string& extension);
};

// One entry of the format list.
class CKivImageFormat {
public:
    explicit CKivImageFormat(const tKivFormatRecord& record);

    eKivCodec GetCodec() const { return record.codec; }
    const char* GetDescription() const { return record.description; }
    const std::vector<std::string>& GetExtensions() const { return extensions; }
    int GetSignatureLength() const { return record.signatureLength; }

    // True when count leading bytes were read and they carry this format's signature.
    bool CheckSignature(const unsigned char* bytes, int count) const;
    // True when the extension (any case) is one of the format's.
    bool HasExtension(const std::string& extension) const;
    const char* KindName(const unsigned char* bytes) const { return record.kindName(bytes); }
    bool WriterTakes(const std::string& extension, bool color) const {
        return record.writerTakes(extension, color);
    }

    CKivImageReader* NewReader(std::shared_ptr<CKivPictureFile> file) const {
        return record.newReader(std::move(file));
    }
    CKivImageWriter* NewWriter(const char* fileName, const std::string& extension) const;

private:
    tKivFormatRecord record;
    std::vector<std::string> extensions;  // lower case, from the description
};

// The process-wide format list, in its fixed order.
int kivFormatCount();
const CKivImageFormat* kivGetFormat(int index);
// The format whose signature the leading bytes carry, or null.
const CKivImageFormat* kivFormatOf(const unsigned char* bytes, size_t count);
// The format that lists the extension, or null.
const CKivImageFormat* kivFormatOfExtension(const std::string& extension);

// The extension that chooses a writer: the letters and digits after the name's last '.'.
std::string kivWriterExtension(const char* fileName);

// A reader chosen by the file's leading bytes, or null (file cannot be opened, no match).
CKivImageReader* kivFindReader(const char* fileName);
// A reader for a file already open, or null (reason recorded).
CKivImageReader* kivReaderFor(std::shared_ptr<CKivPictureFile> file);
// A writer chosen by the file name's extension, or null.
CKivImageWriter* kivFindWriter(const char* fileName);

// A new 8u image from the named file, or null: color > 0 asks for 3 channels, 0 for one,
// < 0 for what the file holds. The file is opened once and decoded once; when the chosen
// reader fails, a name ending in .pgm is read by the fallback greymap reader from the same bytes.
IplImage* kivLoadImage(const char* fileName, int color);
// The same over a file already open (or bytes in memory).
IplImage* kivLoadPicture(std::shared_ptr<CKivPictureFile> file, int color);
// Header and data step of a reader into a new 8u image, or null.
IplImage* kivReadPicture(CKivImageReader* reader, int color);
// Writes an 8u image in the format of the name's extension.
bool kivSaveImage(const IplImage* image, const char* fileName);
// The fallback reader of binary greymaps (P5) named *.pgm: a new 8u one-channel image or null.
IplImage* kivLoadPGM(const char* fileName);
bool kivHasPgmExtension(const char* fileName);
// The fallback greymap reader over a file's bytes.
IplImage* kivParsePGM(const unsigned char* data, size_t size);

// Largest picture the library loads: sides and pixel count.
constexpr long long kKivMaxSide = 1 << 20;
constexpr long long kKivMaxPixels = 1LL << 30;

#endif  // KIV_SRC_IO_INTERNAL_H
