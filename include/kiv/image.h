// The image object: a reference-counted, copy-on-write image over an IplImage header,
// and the typed images built on it.
#ifndef KIV_IMAGE_H
#define KIV_IMAGE_H

#include <kiv/core.h>
#include <kiv/export.h>

#include <cassert>
#include <iosfwd>
#include <string>

// Members of exported classes that only the library itself calls.
#if defined(_WIN32)
#define KIV_INTERNAL
#else
// Hidden from the shared library's symbol table.
#define KIV_INTERNAL __attribute__((visibility("hidden")))
#endif

// Shared image body: the header (which owns pixels and ROI), the row table and the count.
struct tIplBaseData {
    IplImage* image;  // the header, which owns the pixel block and the ROI record
    void** rowPtr;    // entry r is the address of row r
    int refCount;     // objects sharing the body; a negative count is never shared
};

// The image object: a reference-counted, copy-on-write image over an IplImage header, whose
// element type is fixed at construction. Copies share the pixels; a write through a shared
// body first makes it private.
class KIV_API CKivImgBase {
public:
    // Empty object of the given element type.
    explicit CKivImgBase(eIplBase_Type type);
    // Zero-filled image of the given size and element type.
    CKivImgBase(int width, int height, int channels, eIplBase_Type type);
    // Takes the source as assignment does: normally shares its body.
    CKivImgBase(const CKivImgBase& source);
    virtual ~CKivImgBase();

    // Shares the source's body within one element type; converts across types.
    CKivImgBase& operator=(const CKivImgBase& source);
    // Deep copy: own pixels, converted to this object's element type.
    void AssignCopy(const CKivImgBase& source);
    // (Re)allocates; 0 x 0 empties the object, the current size reuses the buffer.
    void Allocate(int width, int height, int channels, bool clear, const char* colorModel,
                  const char* channelSeq);

    // Read accessors (no copy-on-write).
    int GetXSize() const;
    int GetYSize() const;
    int GetCSize() const;
    int GetDepth() const;
    int GetSizeofPixel() const;
    int GetWidthStep() const;
    int GetBufferSize() const;
    int GetPixelCount(bool roi) const;
    bool HasROI() const;
    bool IsEmpty() const;
    eIplBase_Type GetType() const { return type; }

    // Pixel and header access; the non-const forms make a shared body private first.
    char* GetBuffer();
    const char* GetBufferConst() const;
    char* GetBuffer(int x, int y);
    const char* GetBufferConst(int x, int y) const;
    IplImage* GetIplImage();
    const IplImage* GetIplImageConst() const;
    operator IplImage*();
    operator const IplImage*() const;

    // Regions of interest.
    void SetROI(int xOffset, int yOffset, int width, int height, int coi);
    void SetROI(const IplROI& roi);
    void SetSafeROI(int xOffset, int yOffset, int width, int height, int coi);
    IplROI GetROI() const;
    void RemoveROI();
    void AttachROI(IplROI* roi);
    IplROI* DetachROI();
    int roiXOffset() const;
    int roiYOffset() const;
    int roiWidth() const;
    int roiHeight() const;
    char* roiBuffer();
    const char* roiBufferConst() const;
    bool IsInRange(int x, int y) const;
    bool IsInRange(int x, int y, int c) const;

    // Header attributes and fills.
    void SetBorderMode(int mode, int sides, int constant);
    void SetColorModel(const char* colorModel, const char* channelSeq);
    void Assign(int value);
    void Assign(float value);

    // Attachment of headers made with kivCreateImageHeader and kivAllocateImage.
    void Attach(IplImage* image);
    IplImage* Detach();

    // Kernel views of the pixel buffer; the record is overwritten by the next view.
    operator IplConvKernel*() const;
    operator IplConvKernelFP*() const;

    // Loads and saves name their file in one of two ways. The const char* forms take a
    // printf-style format and its arguments, formatted into at most 259 characters:
    // LoadImage("scans/page_%03d.tif", 7). The std::string forms take the name itself, '%'
    // and all, with the same limit (a name holding a zero byte is refused):
    // LoadImage(std::string(argv[1])). A longer name makes the call return false and touch
    // nothing.

    // Pictures through the image codecs.
    bool LoadImage(const char* format, ...) KIV_PRINTF(2, 3);
    bool SaveImage(const char* format, ...) const KIV_PRINTF(2, 3);
    bool LoadImage(const std::string& fileName);
    bool SaveImage(const std::string& fileName) const;

    // Raw pixel files and the binary image record.
    bool LoadRawFile(int width, int height, int channels, const char* format, ...) KIV_PRINTF(5, 6);
    bool SaveRawFile(const char* format, ...) const KIV_PRINTF(2, 3);
    bool LoadBinary(const char* format, ...) KIV_PRINTF(2, 3);
    bool SaveBinary(const char* format, ...) const KIV_PRINTF(2, 3);
    bool LoadRawFile(int width, int height, int channels, const std::string& fileName);
    bool SaveRawFile(const std::string& fileName) const;
    bool LoadBinary(const std::string& fileName);
    bool SaveBinary(const std::string& fileName) const;

    // Text files, one per channel, and images from text in memory.
    bool SaveToText(const char* format, ...) const KIV_PRINTF(2, 3);
    bool LoadFromText(const char* format, ...) KIV_PRINTF(2, 3);
    bool SaveToText(const std::string& fileName) const;
    bool LoadFromText(const std::string& fileName);
    void Allocate(const char* text);

protected:
    // The empty state: the empty body and no row table.
    void _InitData();
    void _Initialize();
    // Drops this object's share of its body (freeing the body with the last share); the object
    // is then empty.
    void _Release();
    // Frees a body: its header with ROI and pixels, its row table, then the record.
    void _FreeData(tIplBaseData* body);
    // Assignment: shares the source's body within one element type, converts across types.
    void _Copy(const CKivImgBase& source);
    // Makes a shared body private: a new image of this object's type with the old pixels and
    // ROI.
    void _CopyBeforeWrite();
    // A new body of this object's type and size, zero-filled when clear is true.
    void _AllocateBuffer(int width, int height, int channels, bool clear, const char* colorModel,
                         const char* channelSeq);
    // Makes {image, rows, count 1} this object's body.
    void _AllocateBody(IplImage* image, void** rows);
    // A new row table of the header: entry r is the address of row r.
    static void** _AllocatePointer(IplImage* image);
    // Makes a new header of this object's element type its body. The row table and the body
    // are allocated before the old body is released, so a failure (std::bad_alloc) leaves the
    // object as it was and the header the caller's; on return the object owns it.
    void _ReplaceBody(IplImage* image);
    // Replaces the body with a private copy of src converted to this object's element type
    // (empties the object when the copy cannot be made); the strong guarantee as above.
    void _ReplaceWithCopyOf(const IplImage* src);

    tIplBaseData* body;            // never null: an owned or shared body, or the empty body
    void** rowPtr;                 // copy of body->rowPtr; null exactly for the empty body
    int channels;                  // nChannels of the body's header
    eIplBase_Type type;            // element type, fixed at construction
    mutable IplConvKernel kernel;  // filled by the kernel views
};

// View of raw image data: first element and the bytes from one row to the next.
template <typename T>
struct Kiv2DPtr {
    T* ptr;    // first element
    int step;  // bytes from the start of one row to the next

    // An empty view, or one of the given first element and row step.
    Kiv2DPtr() : ptr(0), step(0) {}
    Kiv2DPtr(T* p, int s) : ptr(p), step(s) {}
};

// An image object whose element type is fixed: T is the channel element, depth its code.
template <typename T, int depth>
class KIV_API CKivImgTempl : public CKivImgBase {
public:
    // An empty image, a zero-filled one of the given size, or one sharing the source's body.
    CKivImgTempl() : CKivImgBase(static_cast<eIplBase_Type>(depth)) {}
    CKivImgTempl(int width, int height, int channels)
        : CKivImgBase(width, height, channels, static_cast<eIplBase_Type>(depth)) {}
    CKivImgTempl(const CKivImgTempl& source) : CKivImgBase(static_cast<eIplBase_Type>(depth)) {
        _Copy(source);
    }
    // From an image of any element type: shares within one type, converts across types.
    explicit CKivImgTempl(const CKivImgBase& source)
        : CKivImgBase(static_cast<eIplBase_Type>(depth)) {
        _Copy(source);
    }
    virtual ~CKivImgTempl() {}

    // Shares the source's body within one element type; converts across types.
    CKivImgTempl& operator=(const CKivImgTempl& source) {
        _Copy(source);
        return *this;
    }
    CKivImgTempl& operator=(const CKivImgBase& source) {
        _Copy(source);
        return *this;
    }

    // Channel c of pixel (x, y); a shared body is made private before the first write.
    T* Pixel(int x, int y, int c) {
        assert(x >= 0 && x < body->image->width && y >= 0 && y < body->image->height && c >= 0 &&
               c < channels);
        if (body->refCount > 1) _CopyBeforeWrite();
        return static_cast<T*>(rowPtr[y]) + (x * channels + c);
    }
    const T* Pixel(int x, int y, int c) const {
        assert(x >= 0 && x < body->image->width && y >= 0 && y < body->image->height && c >= 0 &&
               c < channels);
        return static_cast<const T*>(rowPtr[y]) + (x * channels + c);
    }

    // A new image whose rows are this image's columns: pixel (x, y) of the result holds every
    // channel of pixel (y, x). Defined for the float image.
    KIV_INTERNAL CKivImgTempl Transposed() const;
};

template <>
KIV_INTERNAL CKivImgTempl<float, 32> CKivImgTempl<float, 32>::Transposed() const;

extern template class CKivImgTempl<unsigned char, 8>;
extern template class CKivImgTempl<int, -2147483616>;
extern template class CKivImgTempl<float, 32>;

// The typed images by element type.
typedef CKivImgTempl<unsigned char, KIV_DEPTH_8U> CKivImg8u;
typedef CKivImgTempl<signed char, KIV_DEPTH_8S> CKivImg8s;
typedef CKivImgTempl<unsigned short, KIV_DEPTH_16U> CKivImg16u;
typedef CKivImgTempl<short, KIV_DEPTH_16S> CKivImg16s;
typedef CKivImgTempl<int, KIV_DEPTH_32S> CKivImg32s;
typedef CKivImgTempl<float, KIV_DEPTH_32F> CKivImg32f;

// The picture format that a file's first bytes announce, by a short name ("Windows bitmap",
// "JPEG", "Sun raster", "PBM", "PGM (text)", "TIFF", ...); null when the file cannot be read or
// is none of the formats LoadImage reads through the codecs.
KIV_API const char* kivPictureFormatName(const char* fileName);

// What a picture file holds, read from its header alone: the size and channel count the
// picture loads with into an 8-bit image (1 for grey, 3 for colour) and the format's short name.
struct tKivPictureInfo {
    int width;           // columns
    int height;          // rows
    int channels;        // 1 for grey, 3 for colour
    const char* format;  // static text, as kivPictureFormatName gives it
};

// Reads the header of the named file and checks it as LoadImage does (its bounds, and that
// the file can hold the picture); decodes no pixels. False, with the reason kept as for a
// failed load, when LoadImage would refuse the file for what its header says.
KIV_API bool kivReadPictureInfo(const char* fileName, tKivPictureInfo* info);

// Why the calling thread's last load or save failed. Each thread keeps its own reason; a
// successful call leaves it as it was, as errno is.
enum eKivError {
    kivErrorNone = 0,   // no load or save of this thread has failed
    kivErrorOpen,       // the file cannot be opened (or created)
    kivErrorNoReader,   // no format recognises the file's first bytes
    kivErrorNoWriter,   // no format lists the file name's extension
    kivErrorNotTaken,   // the format does not take this picture (its channels, its size)
    kivErrorHeader,     // the header is malformed
    kivErrorTooLarge,   // the picture is larger than the file can hold or the library takes
    kivErrorTruncated,  // the file ends inside the picture's data
    kivErrorData,       // the picture's data is damaged
    kivErrorWrite,      // writing, flushing or closing the file failed
    kivErrorMemory      // not enough memory
};

// The code of the calling thread's last failed load or save; kivErrorNone while none failed.
KIV_API eKivError kivLastError();
// One line of plain words naming the file and the cause; "" while kivLastError() is
// kivErrorNone. Valid until the thread's next failure.
KIV_API const char* kivLastErrorMessage();
// The system's errno of the last failure when it was an open or write failure, else 0.
KIV_API int kivLastErrno();

// The binary image record on a stream: written whole, or read into the image (which changes
// only when the whole record was read; the stream's failbit says why not).
KIV_API std::ostream& operator<<(std::ostream& stream, const CKivImgBase& image);
KIV_API std::istream& operator>>(std::istream& stream, CKivImgBase& image);

#endif  // KIV_IMAGE_H
