// Internal interface of picture loading and saving: the format list, readers and writers bound
// to one file, and the generic load and save functions over raw headers.
#ifndef KIV_SRC_IO_INTERNAL_H
#define KIV_SRC_IO_INTERNAL_H

#include <kiv/core.h>

#include <string>
#include <vector>

// Reads one picture file: the header step makes the size and colour known, the data step
// delivers 8-bit rows. Destroyed after every use.
class CKivImageReader {
public:
    virtual ~CKivImageReader() {}

    // True when the file holds a picture this reader can deliver; then GetWidth, GetHeight
    // and IsColor describe it.
    virtual bool ReadHeader() = 0;
    // Writes height rows of width * 3 bytes (blue, green, red; color true) or width bytes
    // (grey) at the given row step, converting when color differs from the picture's.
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

// Readers and writers of a codec; the writer's extension (lower case, without the dot)
// selects the variant of a codec family that has several (pbm, pgm, ppm).
CKivImageReader* kivNewCodecReader(eKivCodec codec, const char* fileName);
CKivImageWriter* kivNewCodecWriter(eKivCodec codec, const char* fileName,
                                   const std::string& extension);

// One entry of the format list.
class CKivImageFormat {
public:
    // matches tells whether the leading bytes (signatureLength of them) are this format's.
    CKivImageFormat(eKivCodec codec, const char* description, int signatureLength,
                    bool (*matches)(const unsigned char* bytes));

    const char* GetDescription() const { return description; }
    const std::vector<std::string>& GetExtensions() const { return extensions; }
    int GetSignatureLength() const { return signatureLength; }

    // True when count leading bytes were read and they carry this format's signature.
    bool CheckSignature(const unsigned char* bytes, int count) const;
    // True when the extension (any case) is one of the format's.
    bool HasExtension(const std::string& extension) const;

    CKivImageReader* NewReader(const char* fileName) const;
    CKivImageWriter* NewWriter(const char* fileName, const std::string& extension) const;

private:
    eKivCodec codec;
    const char* description;
    int signatureLength;
    bool (*matches)(const unsigned char* bytes);
    std::vector<std::string> extensions;  // lower case, from the description
};

// The process-wide format list, in its fixed order.
int kivFormatCount();
const CKivImageFormat* kivGetFormat(int index);

// The extension that chooses a writer: the letters and digits after the name's last '.'.
std::string kivWriterExtension(const char* fileName);

// A reader chosen by the file's leading bytes, or null (file cannot be opened, no match).
CKivImageReader* kivFindReader(const char* fileName);
// A writer chosen by the file name's extension, or null.
CKivImageWriter* kivFindWriter(const char* fileName);

// A new 8u image from the named file, or null: color > 0 asks for 3 channels, 0 for one,
// < 0 for what the file holds. Falls back to kivLoadPGM when a chosen reader fails.
IplImage* kivLoadImage(const char* fileName, int color);
// Header and data step of a reader into a new 8u image, or null.
IplImage* kivReadPicture(CKivImageReader* reader, int color, bool clear);
// Writes an 8u image in the format of the name's extension.
bool kivSaveImage(const IplImage* image, const char* fileName);
// The fallback reader of binary greymaps (P5) named *.pgm: a new 8u one-channel image or null.
IplImage* kivLoadPGM(const char* fileName);

#endif  // KIV_SRC_IO_INTERNAL_H
