// CKivImgBase: regions of interest, border modes, colour model, fills, attachment of
// headers and kernel views.
#include <cstdlib>
#include <cstring>

#include "core/core_internal.h"
#include "image/image_internal.h"

// Edits the header behind an image object: its region record, border, colour fields and pixel
// values. The region setters funnel into the SetROI that takes five integers, while the region
// readers fall back to the full image when no record exists. Pixel fills and colour changes first
// call _CopyBeforeWrite, so that objects sharing the body keep their own data, then test rowPtr
// again because a copy that cannot be made leaves the object empty. Attach and Detach pass
// ownership of a whole header in and out, and the kernel conversions expose the pixels through a
// record kept in the object.
void CKivImgBase::SetROI(int xOffset, int yOffset, int width, int height, int coi) {
    if (rowPtr == nullptr) return;  // the empty body never changes
    // A new record is made before the body is made private, and freed if that fails.
    IplROI* fresh =
        body->image->roi == nullptr ? kivCreateROI(coi, xOffset, yOffset, width, height) : nullptr;
    try {
        _CopyBeforeWrite();
    } catch (...) {
        kivDeleteROI(fresh);
        throw;
    }
    IplImage* image = body->image;
    // A private copy carries over an existing region, so that record is updated in place. The new
    // record is installed only if there was none, and is dropped if the copy left the object
    // empty.
    if (rowPtr == nullptr || image->roi != nullptr) {
        kivDeleteROI(fresh);
        if (rowPtr != nullptr) kivSetROI(image->roi, coi, xOffset, yOffset, width, height);
    } else {
        image->roi = fresh;
    }
}

void CKivImgBase::SetROI(const IplROI& roi) {
    // Copy first: the record may be this image's own, which a private copy replaces.
    const IplROI r = roi;
    SetROI(r.xOffset, r.yOffset, r.width, r.height, r.coi);
}

void CKivImgBase::SetSafeROI(int xOffset, int yOffset, int width, int height, int coi) {
    const int w = body->image->width;
    const int h = body->image->height;
    // A negative start is cut off the size: offset -10 with width 50 becomes offset 0 with width
    // 40.
    if (xOffset < 0) {
        width += xOffset;
        xOffset = 0;
    }
    if (yOffset < 0) {
        height += yOffset;
        yOffset = 0;
    }
    // Summed in 64 bits so that large arguments cannot overflow. In an image 100 wide, offset 80
    // with width 50 gives 130, so the width becomes 20.
    if (static_cast<long long>(xOffset) + width > w) width = w - xOffset;
    if (static_cast<long long>(yOffset) + height > h) height = h - yOffset;
    SetROI(xOffset, yOffset, width, height, coi);
}

IplROI CKivImgBase::GetROI() const {
    const IplImage* image = body->image;
    if (image->roi != nullptr) return *image->roi;
    IplROI whole = {-1, 0, 0, image->width, image->height};
    return whole;
}

void CKivImgBase::RemoveROI() {
    IplImage* image = body->image;
    if (image->roi == nullptr) return;
    kivDeleteROI(image->roi);
    image->roi = nullptr;
}

void CKivImgBase::AttachROI(IplROI* roi) {
    if (rowPtr == nullptr) {
        // No header to own it: the record is released so that nothing leaks.
        kivDeleteROI(roi);
        return;
    }
    IplImage* image = body->image;
    // Attaching the record already in place must stop here, or it would be deleted and then stored
    // again.
    if (image->roi == roi) return;
    if (image->roi != nullptr) kivDeleteROI(image->roi);
    image->roi = roi;
}

IplROI* CKivImgBase::DetachROI() {
    IplImage* image = body->image;
    IplROI* roi = image->roi;
    // Ownership passes to the caller. The test also avoids writing to the header that all empty
    // objects share.
    if (roi != nullptr) image->roi = nullptr;
    return roi;
}

int CKivImgBase::roiXOffset() const {
    const IplROI* roi = body->image->roi;
    return roi != nullptr ? roi->xOffset : 0;
}

int CKivImgBase::roiYOffset() const {
    const IplROI* roi = body->image->roi;
    return roi != nullptr ? roi->yOffset : 0;
}

int CKivImgBase::roiWidth() const {
    const IplROI* roi = body->image->roi;
    return roi != nullptr ? roi->width : body->image->width;
}

int CKivImgBase::roiHeight() const {
    const IplROI* roi = body->image->roi;
    return roi != nullptr ? roi->height : body->image->height;
}

char* CKivImgBase::roiBuffer() {
    _CopyBeforeWrite();
    return const_cast<char*>(roiBufferConst());
}

const char* CKivImgBase::roiBufferConst() const {
    const IplImage* image = body->image;
    if (image->roi == nullptr) return image->imageData;
    return static_cast<const char*>(kivGetPlane(image, true).data);
}

bool CKivImgBase::IsInRange(int x, int y) const {
    const IplROI r = GetROI();
    // The far edge is excluded: offset 10 with width 5 accepts 10 to 14. The 64-bit sums keep a
    // region near the int limit from wrapping.
    return r.xOffset <= x && static_cast<long long>(x) < static_cast<long long>(r.xOffset) + r.width &&
           r.yOffset <= y && static_cast<long long>(y) < static_cast<long long>(r.yOffset) + r.height;
}

bool CKivImgBase::IsInRange(int x, int y, int c) const {
    return IsInRange(x, y) && c >= 0 && c < body->image->nChannels;
}

void CKivImgBase::SetBorderMode(int mode, int sides, int constant) {
    if (rowPtr == nullptr) return;
    kivSetBorderMode(body->image, mode, sides, constant);
}

void CKivImgBase::SetColorModel(const char* colorModel, const char* channelSeq) {
    if (rowPtr == nullptr) return;
    _CopyBeforeWrite();
    if (rowPtr == nullptr) return;
    // Exactly four bytes are read from each argument, with no terminator needed, so neither may be
    // null.
    std::memcpy(body->image->colorModel, colorModel, 4);
    std::memcpy(body->image->channelSeq, channelSeq, 4);
}

void CKivImgBase::Assign(int value) {
    if (rowPtr == nullptr) return;
    _CopyBeforeWrite();
    if (rowPtr == nullptr) return;
    IplImage* image = body->image;
    if (value == 0) {
        kivSet(image, 0);
    } else if (kivTypeDepth(type) == KIV_DEPTH_32F) {
        kivSetFP(image, static_cast<float>(value));
    } else {
        kivSet(image, value);
    }
}

void CKivImgBase::Assign(float value) {
    if (rowPtr == nullptr) return;
    _CopyBeforeWrite();
    if (rowPtr == nullptr) return;
    IplImage* image = body->image;
    // Only NaN differs from itself; it fills with zero and so never reaches the integer cast,
    // where its result would be undefined.
    if (value == 0.0f || value != value) {
        kivSet(image, 0);
    } else if (kivTypeDepth(type) == KIV_DEPTH_32F) {
        kivSetFP(image, value);
    } else {
        // Truncated toward zero; values beyond the int range saturate instead of trapping.
        int v;
        // As a float this limit rounds up to 2147483648, so the comparison must include equality
        // to keep that value out of the cast.
        if (value >= 2147483647.0f) {
            v = 2147483647;
        } else if (value <= -2147483648.0f) {
            v = static_cast<int>(-2147483647 - 1);
        } else {
            v = static_cast<int>(value);
        }
        kivSet(image, v);
    }
}

void CKivImgBase::Attach(IplImage* image) {
    if (image == nullptr) {
        _Release();
        return;
    }
    // The object owns the header once this returns. If it throws, the old body is still in place
    // and the header remains the caller's.
    _ReplaceBody(image);
}

IplImage* CKivImgBase::Detach() {
    if (rowPtr == nullptr) return nullptr;
    // With a shared body the caller receives a private copy, and the other objects keep the
    // original.
    _CopyBeforeWrite();
    if (rowPtr == nullptr) return nullptr;
    tIplBaseData* data = body;
    IplImage* image = data->image;
    // Only the row table and the body record are freed; the header and its pixels go to the
    // caller.
    std::free(data->rowPtr);
    delete data;
    _InitData();
    return image;
}

namespace {

// The first five fields of both kernel records: the image's size, its centre and its pixels.
void FillKernelView(const IplImage* image, IplConvKernel* kernel) {
    kernel->nCols = image->width;
    kernel->nRows = image->height;
    kernel->anchorX = image->width / 2;
    kernel->anchorY = image->height / 2;
    kernel->values = reinterpret_cast<int*>(image->imageData);
}

}  // namespace

CKivImgBase::operator IplConvKernel*() const {
    // The record points at the image's own pixels, so it is usable only while they live. Both
    // conversions fill the same record, so a later one overwrites an earlier result.
    FillKernelView(body->image, &kernel);
    kernel.nShiftR = 0;
    return &kernel;
}

CKivImgBase::operator IplConvKernelFP*() const {
    FillKernelView(body->image, &kernel);
    // Both records share their first five fields; the sixth word is left alone.
    return reinterpret_cast<IplConvKernelFP*>(&kernel);
}
