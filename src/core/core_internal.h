// Internal interface of the image core, shared by the library's subsystems.
#ifndef KIV_SRC_CORE_INTERNAL_H
#define KIV_SRC_CORE_INTERNAL_H

#include <kiv/core.h>

#include <cstddef>

// Flags of kivDeallocate, applied in the order ROI, data, tile, mask, header.
enum {
    KIV_FREE_HEADER = 1,
    KIV_FREE_DATA = 2,
    KIV_FREE_ROI = 4,
    KIV_FREE_TILE = 8,
    KIV_FREE_MASK = 16,
    KIV_FREE_ALL = 7  // ROI, data and header
};

// Bytes of one channel element of a depth code: 1, 2 or 4 for the known codes.
inline int kivElementSize(int depth) { return (depth >> 3) & 0x0FFFFFFF; }

// The depth code of an element type: a packed type has its plain type's code (bit 30 cleared).
inline int kivTypeDepth(eIplBase_Type type) {
    return static_cast<int>(static_cast<unsigned>(type) & 0xBFFFFFFFu);
}

// True for the six depth codes a header may hold.
bool kivIsKnownDepth(int depth);

// True for the eight element types of an image object.
bool kivIsKnownType(int type);

// Row size and buffer size of an image whose rows hold rowBytes bytes rounded up to align
// (a power of two). Computed without overflow; false when a size is negative or the buffer
// does not fit in an int.
bool kivCheckedSizes(long long rowBytes, long long height, int align, int* widthStep,
                     int* imageSize);

// malloc/calloc that raise std::bad_alloc when the heap is exhausted. A zero size
// still yields a distinct block.
void* kivMalloc(size_t size);
void* kivCalloc(size_t size);

IplImage* kivCreateImage(eIplBase_Type type, int width, int height, int channels, bool clear,
                         const char* colorModel, const char* channelSeq);
void kivDeallocate(IplImage* image, int flags);
IplROI* kivCreateROI(int coi, int xOffset, int yOffset, int width, int height);
void kivSetROI(IplROI* roi, int coi, int xOffset, int yOffset, int width, int height);
void kivDeleteROI(IplROI* roi);
void kivSetBorderMode(IplImage* image, int mode, int sides, int constant);
void kivSet(IplImage* image, int value);
void kivSetFP(IplImage* image, float value);
tKivPlane kivGetPlane(const IplImage* image, bool useROI);

// Converts the source's pixels into the destination's depth and carries the ROI over.
void kivConvert(IplImage* destination, const IplImage* source);
// Copies the source's pixel block into the destination (row by row when the layouts differ).
void kivCopy(const IplImage* source, IplImage* destination);

#endif  // KIV_SRC_CORE_INTERNAL_H
