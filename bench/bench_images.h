// Library images for the benchmarks, and OpenCV matrices over their pixels.
#ifndef KIV_BENCH_BENCH_IMAGES_H
#define KIV_BENCH_BENCH_IMAGES_H

#include <memory>
#include <opencv2/core.hpp>

#include "core/core_internal.h"

namespace kiv_bench {

struct ImageDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};
typedef std::unique_ptr<IplImage, ImageDeleter> Image;

// OpenCV's depth for an element type.
inline int CvDepth(eIplBase_Type type) {
    switch (type) {
        case eIpl8u:
            return CV_8U;
        case eIpl8s:
            return CV_8S;
        case eIpl16u:
            return CV_16U;
        case eIpl16s:
            return CV_16S;
        case eIpl32s:
            return CV_32S;
        default:
            return CV_32F;
    }
}

// A matrix over the image's pixels, of the given OpenCV depth.
inline cv::Mat Wrap(IplImage* image, int cvDepth) {
    return cv::Mat(image->height, image->width, CV_MAKETYPE(cvDepth, image->nChannels),
                   image->imageData, static_cast<size_t>(image->widthStep));
}

}  // namespace kiv_bench

#endif  // KIV_BENCH_BENCH_IMAGES_H
