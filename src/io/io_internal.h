// Internal interface of picture loading and saving: the file of one load, the format records,
// readers and writers, and the generic load and save functions over raw headers.
#ifndef KIV_SRC_IO_INTERNAL_H
#define KIV_SRC_IO_INTERNAL_H

#include <kiv/core.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/picture_headers.h"

// A picture file opened once for one load: its leading bytes are read at once, the rest on
// demand, either as a whole or through the stream for banded decoding.
class CKivPictureFile {
public:
    CKivPictureFile() = default;
    ~CKivPictureFile();
    CKivPictureFile(const CKivPictureFile&) = delete;
    CKivPictureFile& operator=(const CKivPictureFile&) = delete;

    // Opens the file and reads its leading bytes; false when it cannot be opened or read.
    bool Open(const char* fileName);
    const unsigned char* Head() const { return head.data(); }
    size_t HeadSize() const { return head.size(); }
    // Size of the file as the system reports it.
    unsigned long long Size() const { return size; }
    // The open stream, for readers that continue on their own; Bytes fails once it was used.
    std::FILE* Stream() {
        streamUsed = true;
        return file;
    }
    // The whole file (the rest is read on the first call); null when it cannot be read or is
    // larger than the codecs take.
    const unsigned char* Bytes(size_t* count);

private:
    std::FILE* file = nullptr;
    unsigned long long size = 0;
    std::vector<unsigned char> head;
    bool whole = false;  // head holds the whole file
    struct tFree {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, tFree> all;
    size_t allSize = 0;
    bool failed = false;
    bool streamUsed = false;
};

// Reads one picture file: the header step makes the size and colour known, the data step
// delivers 8-bit rows. Destroyed after every use.
class CKivImageReader {
public:
    virtual ~CKivImageReader() {}

    // True when the file holds a picture this reader can deliver; then GetWidth, GetHeight
    // and IsColor describe it.
    virtual bool ReadHeader() = 0;
    // Writes height rows of width * 3 bytes (blue, green, red; color true) or width bytes
    // (grey) at the given row step, converting when color differs from the picture's. True
    // only when every pixel was decoded from the file's data.
    virtual bool ReadData(unsigned char* buffer, int step, bool color) = 0;

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    bool IsColor() const { return color; }

protected:
    int width = 0;
    int height = 0;
    bool color = false;
};

// Writes one picture file from 8-bit rows. Destroyed after every use.
class CKivImageWriter {
public:
    virtual ~CKivImageWriter() {}

    // Rows of width * 3 interleaved bytes (color true) or width bytes at the given step.
    virtual bool WriteImage(const unsigned char* buffer, int step, int width, int height,
                            bool color) = 0;
};

// The codecs behind the formats of the list.
enum eKivCodec { kivCodecBmp, kivCodecJpeg, kivCodecSunRaster, kivCodecPxm, kivCodecTiff };

class CKivImageFormat;

// Readers and writers of a codec over a file opened for the load; the writer's extension
// (lower case, without the dot) selects the variant of a codec family (pbm, pgm, ppm).
CKivImageReader* kivNewCodecReader(const CKivImageFormat* format,
                                   std::shared_ptr<CKivPictureFile> file);
CKivImageWriter* kivNewCodecWriter(const CKivImageFormat* format, const char* fileName,
                                   const std::string& extension);

// Everything about one format, said once.
struct tKivFormatRecord {
    eKivCodec codec;
    const char* description;  // the extensions are the names between "*." and ';' or ')'
    int signatureLength;
    bool (*matches)(const unsigned char* bytes);  // signatureLength leading bytes
    bool (*parseHeader)(const CByteView& bytes, tPictureInfo* info);
    // Short name of the kind of picture the signature announces ("JPEG", "PGM (text)").
    const char* (*kindName)(const unsigned char* bytes);
    // Whether the writer for the extension takes colour (true) or grey rows.
    bool (*writerTakes)(const std::string& extension, bool color);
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
    bool ParseHeader(const CByteView& bytes, tPictureInfo* info) const {
        return record.parseHeader(bytes, info);
    }
    const char* KindName(const unsigned char* bytes) const { return record.kindName(bytes); }
    bool WriterTakes(const std::string& extension, bool color) const {
        return record.writerTakes(extension, color);
    }

    CKivImageReader* NewReader(std::shared_ptr<CKivPictureFile> file) const;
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

// The extension that chooses a writer: the letters and digits after the name's last '.'.
std::string kivWriterExtension(const char* fileName);

// A reader chosen by the file's leading bytes, or null (file cannot be opened, no match).
CKivImageReader* kivFindReader(const char* fileName);
// A writer chosen by the file name's extension, or null.
CKivImageWriter* kivFindWriter(const char* fileName);

// A new 8u image from the named file, or null: color > 0 asks for 3 channels, 0 for one,
// < 0 for what the file holds. The file is opened once and decoded once; when the chosen
// reader fails, a name ending in .pgm is read by the fallback greymap reader from the same bytes.
IplImage* kivLoadImage(const char* fileName, int color);
// Header and data step of a reader into a new 8u image, or null.
IplImage* kivReadPicture(CKivImageReader* reader, int color);
// Writes an 8u image in the format of the name's extension.
bool kivSaveImage(const IplImage* image, const char* fileName);
// The fallback reader of binary greymaps (P5) named *.pgm: a new 8u one-channel image or null.
IplImage* kivLoadPGM(const char* fileName);
bool kivHasPgmExtension(const char* fileName);
// The fallback greymap reader over a file's bytes.
IplImage* kivParsePGM(const unsigned char* data, size_t size);

#endif  // KIV_SRC_IO_INTERNAL_H
