// Image core: the IPL image, ROI, tile and kernel records, depth codes and
// the exported header and buffer functions.
#ifndef KIV_CORE_H
#define KIV_CORE_H

#include <kiv/export.h>
#include <stddef.h>

// Depth codes stored in IplImage::depth. Bit 31 marks a signed element type,
// the low bits give the bits per element.
#define KIV_DEPTH_8U 8              /* 8-bit unsigned */
#define KIV_DEPTH_8S (-2147483640)  /* 8-bit signed, 0x80000008 */
#define KIV_DEPTH_16U 16            /* 16-bit unsigned */
#define KIV_DEPTH_16S (-2147483632) /* 16-bit signed, 0x80000010 */
#define KIV_DEPTH_32S (-2147483616) /* 32-bit signed, 0x80000020 */
#define KIV_DEPTH_32F 32            /* 32-bit float */

// Element type of an image object. The two packed types select 4-byte row
// alignment; their depth in a header is that of the plain type.
enum eIplBase_Type : int {
    eIpl8u = 8,
    eIpl8s = -2147483640,  // 0x80000008
    eIpl16u = 16,
    eIpl16s = -2147483632,  // 0x80000010
    eIpl32s = -2147483616,  // 0x80000020
    eIpl32f = 32,
    eIpl32fPacked = 1073741856,  // 0x40000020
    eIpl32sPacked = -1073741792  // 0xC0000020
};

// The IPL records. OpenCV's legacy C header <opencv2/core/types_c.h> defines the same records
// under the same names; a translation unit may include it and this header in either order and
// then holds one definition of each, OpenCV's. Where that header is on the include path (and
// outside the library's own build) this header includes it itself, so that it cannot arrive
// second; otherwise the definitions below are used. The layouts are checked against each
// other at the end of this header.
#if !defined(OPENCV_CORE_TYPES_H) && !defined(KIV_BUILDING_LIBRARY) && defined(__has_include)
#if __has_include(<opencv2/core/types_c.h>)
#include <opencv2/core/types_c.h>
#endif
#endif

#if !defined(OPENCV_CORE_TYPES_H)
// Region of interest of an image: a rectangle of pixels (and a channel of interest that is
// stored and copied but selects nothing).
typedef struct _IplROI {
    int coi;      // channel of interest
    int xOffset;  // left column of the region
    int yOffset;  // top row of the region
    int width;    // pixels per row of the region
    int height;   // rows of the region
} IplROI;

struct _IplTileInfo;
// Tile information: opaque, only a pointer to it is stored and passed on.
typedef struct _IplTileInfo IplTileInfo;

// The IPL image header: the description of one block of pixels, interleaved channels, row 0
// at the top. Channel c of pixel (x, y) is at imageData + y widthStep + (x nChannels + c)
// element bytes; the header owns its ROI record.
typedef struct _IplImage {
    int nSize;                      // sizeof(IplImage)
    int ID;                         // version, 0
    int nChannels;                  // channels per pixel
    int alphaChannel;               // stored only
    int depth;                      // a depth code: KIV_DEPTH_8U ... KIV_DEPTH_32F
    char colorModel[4];             // "GRAY", "RGB" and the like, four bytes, no terminator
    char channelSeq[4];             // "GRAY", "BGR" and the like, four bytes, no terminator
    int dataOrder;                  // 0: interleaved channels
    int origin;                     // 0: row 0 at the top
    int align;                      // row alignment in bytes, a power of two
    int width;                      // pixels per row
    int height;                     // rows
    struct _IplROI* roi;            // the region of interest, or null for the whole image
    struct _IplImage* maskROI;      // stored only
    void* imageId;                  // stored only
    struct _IplTileInfo* tileInfo;  // stored only
    int imageSize;                  // bytes of the pixel block, height x widthStep
    char* imageData;                // the first row
    int widthStep;                  // bytes from one row to the next, padding included
    int BorderMode[4];              // border modes of the four sides
    int BorderConst[4];             // border constants of the four sides
    char* imageDataOrigin;          // the start of the allocated block
} IplImage;

// Integer convolution kernel: nCols x nRows coefficients, row-major.
typedef struct _IplConvKernel {
    int nCols;    // kernel width
    int nRows;    // kernel height
    int anchorX;  // column of the anchor
    int anchorY;  // row of the anchor
    int* values;  // coefficient (column c, row r) at index r nCols + c
    int nShiftR;  // right shift a consumer applies to its results
} IplConvKernel;

// Float convolution kernel; its first five fields lie where those of IplConvKernel lie.
typedef struct _IplConvKernelFP {
    int nCols;      // kernel width
    int nRows;      // kernel height
    int anchorX;    // column of the anchor
    int anchorY;    // row of the anchor
    float* values;  // coefficient (column c, row r) at index r nCols + c
} IplConvKernelFP;
#endif  // !OPENCV_CORE_TYPES_H

// A rectangle of channel elements: the whole image or its ROI.
struct tKivPlane {
    void* data;    // first element
    int step;      // bytes from one row to the next
    int elements;  // channel elements per row
    int rows;      // rows
};

// Header record with no pixel data; colorModel and channelSeq supply four bytes each.
KIV_API IplImage* kivCreateImageHeader(int nChannels, int alphaChannel, int depth, char* colorModel,
                                       char* channelSeq, int dataOrder, int origin, int align,
                                       int width, int height, IplROI* roi, IplImage* maskROI,
                                       void* imageId, IplTileInfo* tileInfo);

// Gives the header a new pixel block of imageSize bytes, filled when doFill is non-zero.
KIV_API void kivAllocateImage(IplImage* image, int doFill, int fillValue);
KIV_API void kivAllocateImageFP(IplImage* image, int doFill, float fillValue);

// The processor path of the vector kernels in use: "scalar", "sse2" or "avx2" (the best the
// processor has, or the one the environment variable KIV_CPU asks for when it has it).
KIV_API const char* kivGetCpuPath(void);

// The published layout of the IPL records, field by field; whichever definition a
// translation unit holds must match it, so that headers cross between code built with either.
struct tKivIplImageLayout {
    int nSize, ID, nChannels, alphaChannel, depth;
    char colorModel[4], channelSeq[4];
    int dataOrder, origin, align, width, height;
    void *roi, *maskROI, *imageId, *tileInfo;
    int imageSize;
    char* imageData;
    int widthStep, BorderMode[4], BorderConst[4];
    char* imageDataOrigin;
};
struct tKivIplConvKernelLayout {
    int nCols, nRows, anchorX, anchorY;
    void* values;
    int nShiftR;
};

#define KIV_SAME_FIELD(record, layout, field)                                                 \
    static_assert(                                                                            \
        offsetof(record, field) == offsetof(layout, field) &&                                 \
            sizeof(static_cast<record*>(0)->field) == sizeof(static_cast<layout*>(0)->field), \
        #record "::" #field " is where the IPL layout puts it")
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, nSize);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, ID);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, nChannels);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, alphaChannel);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, depth);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, colorModel);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, channelSeq);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, dataOrder);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, origin);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, align);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, width);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, height);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, roi);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, maskROI);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, imageId);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, tileInfo);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, imageSize);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, imageData);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, widthStep);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, BorderMode);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, BorderConst);
KIV_SAME_FIELD(IplImage, tKivIplImageLayout, imageDataOrigin);
static_assert(sizeof(IplImage) == sizeof(tKivIplImageLayout), "IplImage has the IPL size");
static_assert(sizeof(IplROI) == 5 * sizeof(int), "IplROI is five ints");
KIV_SAME_FIELD(IplConvKernel, tKivIplConvKernelLayout, nCols);
KIV_SAME_FIELD(IplConvKernel, tKivIplConvKernelLayout, nRows);
KIV_SAME_FIELD(IplConvKernel, tKivIplConvKernelLayout, anchorX);
KIV_SAME_FIELD(IplConvKernel, tKivIplConvKernelLayout, anchorY);
KIV_SAME_FIELD(IplConvKernel, tKivIplConvKernelLayout, values);
KIV_SAME_FIELD(IplConvKernel, tKivIplConvKernelLayout, nShiftR);
KIV_SAME_FIELD(IplConvKernelFP, tKivIplConvKernelLayout, nCols);
KIV_SAME_FIELD(IplConvKernelFP, tKivIplConvKernelLayout, nRows);
KIV_SAME_FIELD(IplConvKernelFP, tKivIplConvKernelLayout, anchorX);
KIV_SAME_FIELD(IplConvKernelFP, tKivIplConvKernelLayout, anchorY);
KIV_SAME_FIELD(IplConvKernelFP, tKivIplConvKernelLayout, values);
#undef KIV_SAME_FIELD

#endif  // KIV_CORE_H
