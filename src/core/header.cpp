// Image headers, pixel blocks, ROI records, border modes, fills and plane views.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/core_internal.h"

namespace {

// Size in memory of the header record, stored in nSize.
constexpr int kHeaderSize = static_cast<int>(sizeof(IplImage));

// Writes bytes / sizeof(T) whole values and leaves a shorter remainder at the end untouched. The
// block must be aligned for T, which holds for a pointer fresh from malloc or calloc.
template <typename T>
void FillWords(char* block, int bytes, T value) {
    T* p = reinterpret_cast<T*>(block);
    std::fill(p, p + bytes / static_cast<int>(sizeof(T)), value);
}

// Blocks of this size or more ask for transparent huge pages over the 2 MiB pages inside them.
// A fresh block is first written page by page, and on a 4 KiB page each first write costs a
// fault; a picture of 48 MB takes 12288 of them. Where the system gives huge pages only on
// request (the madvise setting), the request makes that 24. It is advice: the block stays the
// heap allocator's, and nothing changes where huge pages are off or always on.
constexpr size_t kHugePage = size_t{2} << 20;
// With twice the huge page size, at least one whole aligned 2 MiB page lies inside the block
// wherever the heap placed it; a smaller block might contain none.
constexpr size_t kAdviseFrom = 2 * kHugePage;

void AdviseHugePages(void* block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < kAdviseFrom) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // The start is rounded up and the end down, so the advice covers only pages that lie wholly
    // inside the block and no neighbouring heap memory. A 4 MiB block that starts 16 bytes past a
    // 2 MiB boundary gets one huge page: first is the next boundary, last the one after it.
    const uintptr_t first = (start + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
    const uintptr_t last = (start + size) & ~static_cast<uintptr_t>(kHugePage - 1);
    // Refused advice (an old kernel, huge pages off) leaves ordinary pages.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

}  // namespace

// These are the same six codes that kivVisitDepth dispatches on; a code added in one place needs
// adding in the other.
bool kivIsKnownDepth(int depth) {
    switch (depth) {
        case KIV_DEPTH_8U:
        case KIV_DEPTH_8S:
        case KIV_DEPTH_16U:
        case KIV_DEPTH_16S:
        case KIV_DEPTH_32S:
        case KIV_DEPTH_32F:
            return true;
        default:
            return false;
    }
}

// A plain element type has the same value as its depth code, so the depth test covers six types.
// The packed two carry bit 30 as well and must be named.
bool kivIsKnownType(int type) {
    return kivIsKnownDepth(type) || type == eIpl32fPacked || type == eIpl32sPacked;
}

// On false both outputs stay unwritten. A row of 300 bytes with align 32 gives (300 + 31) & ~31 =
// 320, and 10 such rows give 3200.
bool kivCheckedSizes(long long rowBytes, long long height, int align, int* widthStep,
                     int* imageSize) {
    if (rowBytes < 0 || height < 0 || align <= 0 || (align & (align - 1)) != 0) return false;
    const long long kMax = 0x7FFFFFFF;
    if (rowBytes > kMax) return false;
    // A rowBytes of 2147483647 with align 32 rounds up to 2147483648, which a long long still
    // holds, so the test that follows can reject it.
    const long long step = (rowBytes + align - 1) & ~static_cast<long long>(align - 1);
    if (step > kMax) return false;
    // Dividing instead of multiplying keeps the check itself free of overflow; a height of 0 is
    // let through without the division and gives an image size of 0.
    if (height != 0 && step > kMax / height) return false;
    *widthStep = static_cast<int>(step);
    *imageSize = static_cast<int>(step * height);
    return true;
}

void* kivMalloc(size_t size) {
    // malloc(0) may return null, which would look like exhaustion; asking for one byte leaves null
    // with a single meaning.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    AdviseHugePages(p, size);
    return p;
}

void* kivCalloc(size_t size) {
    void* p = std::calloc(size == 0 ? 1 : size, 1);
    if (p == nullptr) throw std::bad_alloc();
    AdviseHugePages(p, size);
    return p;
}

// Checks none of its arguments; kivCreateImage does so before calling. The record starts zeroed,
// so fields not set here, such as imageData, stay zero until a pixel block is attached. The roi,
// maskROI and tileInfo pointers are stored without copying what they point to, and kivDeallocate
// frees them when its flags ask for it.
IplImage* kivCreateImageHeader(int nChannels, int alphaChannel, int depth, char* colorModel,
                               char* channelSeq, int dataOrder, int origin, int align, int width,
                               int height, IplROI* roi, IplImage* maskROI, void* imageId,
                               IplTileInfo* tileInfo) {
    IplImage* image = static_cast<IplImage*>(kivCalloc(sizeof(IplImage)));
    image->nSize = kHeaderSize;
    image->ID = 0;
    image->nChannels = nChannels;
    image->alphaChannel = alphaChannel;
    image->depth = depth;
    // Exactly four bytes are read and stored: "RGB" brings its terminator along, while "GRAY"
    // fills the field and leaves it unterminated. Both names must have four readable bytes.
    std::memcpy(image->colorModel, colorModel, 4);
    std::memcpy(image->channelSeq, channelSeq, 4);
    image->dataOrder = dataOrder;
    image->origin = origin;
    image->align = align;
    image->width = width;
    image->height = height;
    image->roi = roi;
    image->maskROI = maskROI;
    image->imageId = imageId;
    image->tileInfo = tileInfo;
    // The row is counted in bits so that sub-byte depths work; the arithmetic is done in
    // 64 bits and wraps like the 32-bit formula for sizes no caller can allocate.
    const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(depth) & 0x7FFFFFFFu) *
                          static_cast<uint64_t>(static_cast<int64_t>(nChannels)) *
                          static_cast<uint64_t>(static_cast<int64_t>(width));
    // Bits round up to whole bytes: depth 1 with one channel and width 10 gives (10 + 7) >> 3 = 2.
    // The mask above drops bit 31 of the depth code, leaving the bit count.
    const uint32_t bytes = static_cast<uint32_t>((bits + 7) >> 3);
    const uint32_t a = static_cast<uint32_t>(align);
    // The mask form of rounding works only for an align that is a power of two.
    const uint32_t step = (bytes + a - 1) & ~(a - 1);
    image->widthStep = static_cast<int>(step);
    image->imageSize = static_cast<int>(static_cast<uint32_t>(height) * step);
    return image;
}

// Any earlier block must be released by the caller, since the pointers are simply overwritten.
// Without doFill the pixels are uninitialised. A non-positive imageSize still yields a distinct,
// non-null block.
void kivAllocateImage(IplImage* image, int doFill, int fillValue) {
    const size_t size = image->imageSize > 0 ? static_cast<size_t>(image->imageSize) : 0;
    char* block;
    if (doFill != 0 && fillValue == 0) {
        block = static_cast<char*>(kivCalloc(size));
    } else {
        block = static_cast<char*>(kivMalloc(size));
    }
    image->imageData = block;
    image->imageDataOrigin = block;
    // Must follow the assignment of imageData, because kivSet fills through the header and returns
    // at once when the pointer is null.
    if (doFill != 0 && fillValue != 0) kivSet(image, fillValue);
}

void kivAllocateImageFP(IplImage* image, int doFill, float fillValue) {
    const size_t size = image->imageSize > 0 ? static_cast<size_t>(image->imageSize) : 0;
    // NaN is the one value unequal to itself, so it counts as zero here, as in kivSetFP. Negative
    // zero also takes the calloc path and is stored as positive zero.
    const bool nonZero = fillValue != 0.0f && fillValue == fillValue;
    char* block;
    if (doFill != 0 && !nonZero) {
        block = static_cast<char*>(kivCalloc(size));
    } else {
        block = static_cast<char*>(kivMalloc(size));
    }
    image->imageData = block;
    image->imageDataOrigin = block;
    if (doFill != 0 && nonZero) kivSetFP(image, fillValue);
}

// Returns null for bad arguments or sizes that do not fit, but throws std::bad_alloc when the heap
// is exhausted, so callers have two failures to handle. Zero width, height or channels is
// accepted.
IplImage* kivCreateImage(eIplBase_Type type, int width, int height, int channels, bool clear,
                         const char* colorModel, const char* channelSeq) {
    if (!kivIsKnownType(type) || width < 0 || height < 0 || channels < 0) return nullptr;
    const bool packed = type == eIpl32fPacked || type == eIpl32sPacked;
    const int depth = kivTypeDepth(type);
    // Packed types have four-byte elements, so align 4 adds no padding: three one-channel floats
    // take 12 bytes a row, against 32 for the plain type.
    const int align = packed ? 4 : 32;
    int widthStep = 0;
    int imageSize = 0;
    // Bounded before the product is formed: channels and width may both be near INT_MAX.
    const long long pixelBytes = static_cast<long long>(channels) * kivElementSize(depth);
    // With channels and width both at 2147483647 and four-byte elements, the product would exceed
    // even a long long. The width test also avoids dividing by zero.
    if (width != 0 && pixelBytes > 0x7FFFFFFF / width) return nullptr;
    const long long rowBytes = pixelBytes * width;
    if (!kivCheckedSizes(rowBytes, height, align, &widthStep, &imageSize)) return nullptr;

    // The caller's names are used only for eIpl8u; every other type is labelled GRAY whatever its
    // channel count.
    const char* model = "GRAY";
    const char* sequence = "GRAY";
    if (type == eIpl8u) {
        model = colorModel != nullptr ? colorModel : (channels == 3 ? "RGB" : "GRAY");
        sequence = channelSeq != nullptr ? channelSeq : (channels == 3 ? "BGR" : "GRAY");
    }

    // The sizes were checked above; for whole-byte elements the header's formula gives the
    // same row size.
    IplImage* image = kivCreateImageHeader(channels, 0, depth, const_cast<char*>(model),
                                           const_cast<char*>(sequence), 0, 0, align, width, height,
                                           nullptr, nullptr, nullptr, nullptr);
    // The header is not yet in the caller's hands, so it is freed here before the exception passes
    // on.
    try {
        if (depth == KIV_DEPTH_32F) {
            kivAllocateImageFP(image, clear ? 1 : 0, 0.0f);
        } else {
            kivAllocateImage(image, clear ? 1 : 0, 0);
        }
    } catch (...) {
        std::free(image);
        throw;
    }
    return image;
}

// The header goes last because the other steps read their pointers from it. Clearing roi and
// imageData lets a header that is kept go through those two steps again without a double free. For
// maskROI only the record itself is freed, not a pixel block it may point to.
void kivDeallocate(IplImage* image, int flags) {
    if (image == nullptr) return;
    if ((flags & KIV_FREE_ROI) != 0 && image->roi != nullptr) {
        std::free(image->roi);
        image->roi = nullptr;
    }
    if ((flags & KIV_FREE_DATA) != 0 && image->imageData != nullptr) {
        std::free(image->imageData);
        image->imageData = nullptr;
    }
    if ((flags & KIV_FREE_TILE) != 0) std::free(image->tileInfo);
    if ((flags & KIV_FREE_MASK) != 0) std::free(image->maskROI);
    if ((flags & KIV_FREE_HEADER) != 0) std::free(image);
}

IplROI* kivCreateROI(int coi, int xOffset, int yOffset, int width, int height) {
    IplROI* roi = static_cast<IplROI*>(kivMalloc(sizeof(IplROI)));
    kivSetROI(roi, coi, xOffset, yOffset, width, height);
    return roi;
}

void kivSetROI(IplROI* roi, int coi, int xOffset, int yOffset, int width, int height) {
    roi->coi = coi;
    roi->xOffset = xOffset;
    roi->yOffset = yOffset;
    roi->width = width;
    roi->height = height;
}

void kivDeleteROI(IplROI* roi) { std::free(roi); }

// Bit n of sides selects BorderMode[n], so sides 5 sets entries 0 and 2. The constant is stored
// only for mode 0, and then in the whole of BorderConst whichever sides were chosen.
void kivSetBorderMode(IplImage* image, int mode, int sides, int constant) {
    for (int side = 0; side < 4; ++side) {
        if ((sides & (1 << side)) != 0) image->BorderMode[side] = mode;
    }
    if (mode == 0) {
        for (int& c : image->BorderConst) c = constant;
    }
}

// Fills the whole pixel block, row padding included, and ignores any ROI.
void kivSet(IplImage* image, int value) {
    char* block = image->imageData;
    const int bytes = image->imageSize;
    if (block == nullptr || bytes <= 0) return;
    // Zero is all zero bits in each supported element type, so this shortcut needs no look at the
    // depth.
    if (value == 0) {
        std::memset(block, 0, static_cast<size_t>(bytes));
        return;
    }
    switch (image->depth) {
        case KIV_DEPTH_8U:
        case KIV_DEPTH_8S:
            // Only the low byte counts: -1 becomes 0xFF, which reads as 255 in an unsigned image
            // and -1 in a signed one.
            std::memset(block, value & 0xFF, static_cast<size_t>(bytes));
            break;
        case KIV_DEPTH_16U:
        case KIV_DEPTH_16S:
            // Signed and unsigned share one fill because the bit pattern is the same; 65541 is cut
            // to 5.
            FillWords(block, bytes, static_cast<uint16_t>(value & 0xFFFF));
            break;
        case KIV_DEPTH_32F:
            FillWords(block, bytes, static_cast<float>(value));
            break;
        case KIV_DEPTH_32S:
            FillWords(block, bytes, static_cast<int32_t>(value));
            break;
        default:
            break;
    }
}

void kivSetFP(IplImage* image, float value) {
    char* block = image->imageData;
    const int bytes = image->imageSize;
    if (block == nullptr || bytes <= 0) return;
    if (value == 0.0f || value != value) {
        std::memset(block, 0, static_cast<size_t>(bytes));
        return;
    }
    const int size = kivElementSize(image->depth);
    // A depth below 8 bits gives an element size of 0, which must not reach the division below.
    if (size <= 0) return;
    // One 32-bit word per element slot, as many as the block holds elements.
    const int words = std::min(bytes / size, bytes / 4);
    float* p = reinterpret_cast<float*>(block);
    std::fill(p, p + words, value);
}

// A null image gives a plane with no rows. The coi field is not consulted: elements counts the
// interleaved channels of a row, so 100 pixels of 3 channels make 300.
tKivPlane kivGetPlane(const IplImage* image, bool useROI) {
    tKivPlane plane = {nullptr, 0, 0, 0};
    if (image == nullptr) return plane;
    // The step stays that of the full image even for a ROI, whose rows lie just as far apart.
    plane.step = image->widthStep;
    long long elements;
    if (useROI && image->roi != nullptr) {
        const IplROI* roi = image->roi;
        const long long offset =
            static_cast<long long>(roi->yOffset) * image->widthStep +
            static_cast<long long>(roi->xOffset) * image->nChannels * kivElementSize(image->depth);
        // With a step of 320 and 3 one-byte channels, a ROI at x 10, y 2 starts at 2 * 320 + 10 *
        // 3 = 670. The rectangle is not clipped to the image, so the caller must keep it inside.
        plane.data = image->imageData + offset;
        plane.rows = roi->height;
        elements = static_cast<long long>(roi->width) * image->nChannels;
    } else {
        plane.data = image->imageData;
        plane.rows = image->height;
        elements = static_cast<long long>(image->width) * image->nChannels;
    }
    // A row of more elements than an int counts walks nothing.
    if (elements > 0x7FFFFFFF || elements < 0) {
        plane.rows = 0;
        elements = 0;
    }
    plane.elements = static_cast<int>(elements);
    return plane;
}
