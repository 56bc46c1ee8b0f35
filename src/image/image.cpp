// CKivImgBase: the shared body, construction, copying, copy-on-write, allocation,
// release and the read accessors.
#include <kiv/support.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/core_internal.h"
#include "image/image_internal.h"

namespace {

constexpr int kMaxRowsWithoutPixels = 1 << 20;

IplImage g_emptyHeader = {};
tIplBaseData g_emptyBody = {&g_emptyHeader, nullptr, 0};

// Gives a new, uncleared image the source's pixels and ROI: the same result as clearing it and
// converting, without writing the block twice. Row padding is cleared; a source whose depth has
// no conversion leaves the block cleared.
void FillFrom(IplImage* image, const IplImage* source) {
    // The region record is the one allocation: made before any pixel is written.
    const IplROI* r = source->roi;
    if (r != nullptr && image->roi == nullptr) {
        image->roi = kivCreateROI(r->coi, r->xOffset, r->yOffset, r->width, r->height);
    }
    const bool converts = kivIsKnownDepth(source->depth) && kivIsKnownDepth(image->depth);
    const bool wholeBlock = source->depth == image->depth &&
                            source->widthStep == image->widthStep &&
                            source->imageSize == image->imageSize;
    if (!converts && image->imageSize > 0) {
        std::memset(image->imageData, 0, static_cast<size_t>(image->imageSize));
    } else if (!wholeBlock) {
        const int rowBytes = image->width * image->nChannels * kivElementSize(image->depth);
        const int padding = image->widthStep - rowBytes;
        for (int r = 0; padding > 0 && r < image->height; ++r) {
            std::memset(image->imageData + static_cast<ptrdiff_t>(r) * image->widthStep + rowBytes,
                        0, static_cast<size_t>(padding));
        }
    }
    kivConvert(image, source);
}

}  // namespace

tIplBaseData* kivEmptyBody() { return &g_emptyBody; }

CKivImgBase::CKivImgBase(eIplBase_Type type) : type(type), kernel() { _Initialize(); }

CKivImgBase::CKivImgBase(int width, int height, int channels, eIplBase_Type type)
    : type(type), kernel() {
    _Initialize();
    Allocate(width, height, channels, true, nullptr, nullptr);
}

CKivImgBase::CKivImgBase(const CKivImgBase& source) : type(source.type), kernel() {
    _Initialize();
    _Copy(source);
}

CKivImgBase::~CKivImgBase() { _Release(); }

CKivImgBase& CKivImgBase::operator=(const CKivImgBase& source) {
    _Copy(source);
    return *this;
}

void CKivImgBase::_InitData() {
    body = &g_emptyBody;
    rowPtr = nullptr;
    channels = 0;
}

void CKivImgBase::_Initialize() { _InitData(); }

void CKivImgBase::_Release() {
    if (rowPtr == nullptr) return;
    if (KivArrayLockedDecrement(&body->refCount) <= 0) _FreeData(body);
    _InitData();
}

void CKivImgBase::_FreeData(tIplBaseData* data) {
    kivDeallocate(data->image, KIV_FREE_ALL);
    std::free(data->rowPtr);
    delete data;
}

void CKivImgBase::_Copy(const CKivImgBase& source) {
    if (body == source.body) return;
    if ((body->refCount < 0 && rowPtr != nullptr) || source.body->refCount < 0 ||
        type != source.type) {
        AssignCopy(source);
        return;
    }
    _Release();
    if (source.rowPtr == nullptr) {
        _InitData();
        return;
    }
    body = source.body;
    rowPtr = source.rowPtr;
    channels = source.channels;
    KivArrayLockedIncrement(&body->refCount);
}

void CKivImgBase::AssignCopy(const CKivImgBase& source) {
    if (source.rowPtr == nullptr) {
        _Release();
        return;
    }
    if (source.body == body) {
        // Copying an image onto itself: the pixels are already the source's, and clearing
        // them before the conversion would lose them. Only make the body private.
        _CopyBeforeWrite();
        return;
    }
    const IplImage* src = source.body->image;
    const IplImage* current = body->image;
    if (rowPtr != nullptr && body->refCount < 2 && src->width == current->width &&
        src->height == current->height && src->nChannels == current->nChannels) {
        FillFrom(body->image, src);  // a private body of the same size is reused
        return;
    }
    _ReplaceWithCopyOf(src);
}

void CKivImgBase::_CopyBeforeWrite() {
    if (body->refCount < 2) return;
    _ReplaceWithCopyOf(body->image);
}

void CKivImgBase::_ReplaceWithCopyOf(const IplImage* src) {
    // Every element is about to be overwritten, so the buffer is cleared only where the
    // conversion does not write (see FillFrom).
    IplImage* image =
        kivCreateImage(type, src->width, src->height, src->nChannels, false, nullptr, nullptr);
    if (image == nullptr) {
        _Release();
        return;
    }
    try {
        FillFrom(image, src);
        _ReplaceBody(image);
    } catch (...) {
        kivDeallocate(image, KIV_FREE_ALL);
        throw;
    }
}

void CKivImgBase::Allocate(int width, int height, int channels, bool clear, const char* colorModel,
                           const char* channelSeq) {
    if (width == 0 && height == 0) {
        _Release();
        _InitData();
        return;
    }
    const IplImage* current = body->image;
    if (rowPtr != nullptr && width == current->width && height == current->height &&
        channels == current->nChannels) {
        _CopyBeforeWrite();
        if (rowPtr == nullptr) return;
        IplImage* image = body->image;
        if (clear && image->imageSize > 0) {
            std::memset(image->imageData, 0, static_cast<size_t>(image->imageSize));
        }
        if (colorModel != nullptr) std::memcpy(image->colorModel, colorModel, 4);
        if (channelSeq != nullptr) std::memcpy(image->channelSeq, channelSeq, 4);
        return;
    }
    _AllocateBuffer(width, height, channels, clear, colorModel, channelSeq);
}

void CKivImgBase::_AllocateBuffer(int width, int height, int channels, bool clear,
                                  const char* colorModel, const char* channelSeq) {
    IplImage* image = kivCreateImage(type, width, height, channels, clear, colorModel, channelSeq);
    if (image == nullptr) {
        _Release();  // sizes that form no image leave the object empty
        return;
    }
    try {
        _ReplaceBody(image);
    } catch (...) {
        kivDeallocate(image, KIV_FREE_ALL);
        throw;
    }
}

void CKivImgBase::_ReplaceBody(IplImage* image) {
    // The new body is built in an object of its own, then taken over.
    CKivImgBase fresh(type);
    void** rows = _AllocatePointer(image);
    try {
        fresh._AllocateBody(image, rows);
    } catch (...) {
        std::free(rows);
        throw;
    }
    _Release();
    body = fresh.body;
    rowPtr = fresh.rowPtr;
    channels = fresh.channels;
    fresh._InitData();
}

void CKivImgBase::_AllocateBody(IplImage* image, void** rows) {
    tIplBaseData* data = new tIplBaseData;
    data->image = image;
    data->rowPtr = rows;
    data->refCount = 1;
    body = data;
    rowPtr = rows;
    channels = image->nChannels;
}

void** CKivImgBase::_AllocatePointer(IplImage* image) {
    const int height = image->height > 0 ? image->height : 0;
    // Rows without pixel bytes cost nothing but their entries: beyond the rows a picture side
    // may have, such a table is refused as an allocation that cannot be made.
    if (image->imageSize <= 0 && height > kMaxRowsWithoutPixels) throw std::bad_alloc();
    void** rows = static_cast<void**>(kivMalloc(static_cast<size_t>(height) * sizeof(void*)));
    for (int r = 0; r < height; ++r) {
        rows[r] = image->imageData + static_cast<ptrdiff_t>(r) * image->widthStep;
    }
    return rows;
}

int CKivImgBase::GetXSize() const { return body->image->width; }
int CKivImgBase::GetYSize() const { return body->image->height; }
int CKivImgBase::GetCSize() const { return body->image->nChannels; }
int CKivImgBase::GetDepth() const { return body->image->depth; }
int CKivImgBase::GetSizeofPixel() const { return kivElementSize(body->image->depth); }
int CKivImgBase::GetWidthStep() const { return body->image->widthStep; }
int CKivImgBase::GetBufferSize() const { return body->image->imageSize; }

int CKivImgBase::GetPixelCount(bool roi) const {
    const IplImage* image = body->image;
    // Formed in 64 bits: a region may reach far past the image. Counts past int saturate.
    const long long count =
        roi && image->roi != nullptr
            ? static_cast<long long>(image->roi->height) * image->roi->width * image->nChannels
            : static_cast<long long>(image->height) * image->width * image->nChannels;
    if (count > 0x7FFFFFFF) return 0x7FFFFFFF;
    return count < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1 : static_cast<int>(count);
}

bool CKivImgBase::HasROI() const { return body->image->roi != nullptr; }
bool CKivImgBase::IsEmpty() const { return body->image->imageSize == 0; }

char* CKivImgBase::GetBuffer() {
    _CopyBeforeWrite();
    return body->image->imageData;
}

const char* CKivImgBase::GetBufferConst() const { return body->image->imageData; }

char* CKivImgBase::GetBuffer(int x, int y) {
    _CopyBeforeWrite();
    const IplImage* image = body->image;
    return image->imageData + static_cast<ptrdiff_t>(y) * image->widthStep +
           static_cast<ptrdiff_t>(kivElementSize(image->depth)) * image->nChannels * x;
}

const char* CKivImgBase::GetBufferConst(int x, int y) const {
    const IplImage* image = body->image;
    return image->imageData + static_cast<ptrdiff_t>(y) * image->widthStep +
           static_cast<ptrdiff_t>(kivElementSize(image->depth)) * image->nChannels * x;
}

IplImage* CKivImgBase::GetIplImage() {
    _CopyBeforeWrite();
    return body->image;
}

const IplImage* CKivImgBase::GetIplImageConst() const { return body->image; }

CKivImgBase::operator IplImage*() { return GetIplImage(); }

CKivImgBase::operator const IplImage*() const { return body->image; }
