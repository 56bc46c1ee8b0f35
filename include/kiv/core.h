// Image core: the IPL image, ROI, tile and kernel records, depth codes and
// the exported header and buffer functions.
#ifndef KIV_CORE_H
#define KIV_CORE_H

#include <kiv/export.h>

// Depth codes stored in IplImage::depth. Bit 31 marks a signed element type,
// the low bits give the bits per element.
#define KIV_DEPTH_8U 8
#define KIV_DEPTH_8S (-2147483640)   /* 0x80000008 */
#define KIV_DEPTH_16U 16
#define KIV_DEPTH_16S (-2147483632)  /* 0x80000010 */
#define KIV_DEPTH_32S (-2147483616)  /* 0x80000020 */
#define KIV_DEPTH_32F 32

// Element type of an image object. The two packed types select 4-byte row
// alignment; their depth in a header is that of the plain type.
enum eIplBase_Type : int {
    eIpl8u = 8,
    eIpl8s = -2147483640,         // 0x80000008
    eIpl16u = 16,
    eIpl16s = -2147483632,        // 0x80000010
    eIpl32s = -2147483616,        // 0x80000020
    eIpl32f = 32,
    eIpl32fPacked = 1073741856,   // 0x40000020
    eIpl32sPacked = -1073741792   // 0xC0000020
};

typedef struct _IplROI {
    int coi;
    int xOffset;
    int yOffset;
    int width;
    int height;
} IplROI;

struct _IplTileInfo;
typedef struct _IplTileInfo IplTileInfo;

typedef struct _IplImage {
    int nSize;
    int ID;
    int nChannels;
    int alphaChannel;
    int depth;
    char colorModel[4];
    char channelSeq[4];
    int dataOrder;
    int origin;
    int align;
    int width;
    int height;
    struct _IplROI* roi;
    struct _IplImage* maskROI;
    void* imageId;
    struct _IplTileInfo* tileInfo;
    int imageSize;
    char* imageData;
    int widthStep;
    int BorderMode[4];
    int BorderConst[4];
    char* imageDataOrigin;
} IplImage;

typedef struct _IplConvKernel {
    int nCols;
    int nRows;
    int anchorX;
    int anchorY;
    int* values;
    int nShiftR;
} IplConvKernel;

typedef struct _IplConvKernelFP {
    int nCols;
    int nRows;
    int anchorX;
    int anchorY;
    float* values;
} IplConvKernelFP;

// A rectangle of channel elements: the whole image or its ROI.
struct tKivPlane {
    void* data;    // first element
    int step;      // bytes from one row to the next
    int elements;  // channel elements per row
    int rows;
};

// Header record with no pixel data; colorModel and channelSeq supply four bytes each.
KIV_API IplImage* kivCreateImageHeader(int nChannels, int alphaChannel, int depth,
                                       char* colorModel, char* channelSeq, int dataOrder,
                                       int origin, int align, int width, int height,
                                       IplROI* roi, IplImage* maskROI, void* imageId,
                                       IplTileInfo* tileInfo);

// Gives the header a new pixel block of imageSize bytes, filled when doFill is non-zero.
KIV_API void kivAllocateImage(IplImage* image, int doFill, int fillValue);
KIV_API void kivAllocateImageFP(IplImage* image, int doFill, float fillValue);

// The processor path of the vector kernels in use: "scalar", "sse2" or "avx2" (the best the
// processor has, or the one the environment variable KIV_CPU asks for when it has it).
KIV_API const char* kivGetCpuPath(void);

#endif  // KIV_CORE_H
