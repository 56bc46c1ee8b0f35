// The public form of the remap primitive: a new 8-bit image sampled from a table.
#include <kiv/geometry.h>

#include "core/core_internal.h"
#include "geometry/geometry_internal.h"

namespace {

typedef CKivImgTempl<unsigned char, 8> ByteImage;
typedef CKivImgTempl<float, 32> FloatImage;

// A one-channel float map whose block holds rows rows of columns floats.
bool Covers(const FloatImage& map, int columns, int rows) {
    const IplImage* h = map.GetIplImageConst();
    if (map.IsEmpty() || h->depth != KIV_DEPTH_32F || h->nChannels != 1 || h->width < columns ||
        h->height < rows || h->widthStep < 4LL * columns) {
        return false;
    }
    return (static_cast<long long>(rows) - 1) * h->widthStep + 4LL * columns <= h->imageSize;
}

}  // namespace

ByteImage RemapImage(const ByteImage& source, const FloatImage& xMap, const FloatImage& yMap,
                     int interpolation) {
    const int width = xMap.roiWidth(), height = yMap.roiHeight();
    if (source.IsEmpty() || width <= 0 || height <= 0 || !Covers(xMap, width, height) ||
        !Covers(yMap, width, height)) {
        return ByteImage();
    }
    ByteImage destination(width, height, 1);
    if (destination.IsEmpty()) return destination;
    kivRemap(source.GetIplImageConst(), xMap.GetIplImageConst(), yMap.GetIplImageConst(),
             destination.GetIplImage(), interpolation);
    return destination;
}

ByteImage RemapImage(const ByteImage& source, const CRemapLUT& table, int interpolation) {
    return RemapImage(source, table.xMap, table.yMap, interpolation);
}
