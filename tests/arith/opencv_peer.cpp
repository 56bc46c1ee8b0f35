// The OpenCV side of the foreign-header tests; see opencv_peer.h.
#include "opencv_peer.h"

#include <opencv2/core/core_c.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <opencv2/core.hpp>
#include <type_traits>

// One block of pixels seen three ways: parent allocates it, mat is a window into it, and header
// holds a bare pointer to that window. The header keeps no reference of its own, so it is valid
// only while the matrices live and are not reallocated.
struct PeerPicture {
    cv::Mat parent;
    cv::Mat mat;
    IplImage header;
};

namespace {

// The signed IPL codes have the top bit set and do not fit an int as written, hence the casts in
// their labels. Every code not listed, not just the 32-bit float one, becomes CV_32F.
int CvDepth(int depth) {
    switch (depth) {
        case IPL_DEPTH_8U:
            return CV_8U;
        case static_cast<int>(IPL_DEPTH_8S):
            return CV_8S;
        case IPL_DEPTH_16U:
            return CV_16U;
        case static_cast<int>(IPL_DEPTH_16S):
            return CV_16S;
        case static_cast<int>(IPL_DEPTH_32S):
            return CV_32S;
        default:
            return CV_32F;
    }
}

}  // namespace

PeerPicture* PeerCreate(int depth, int channels, int width, int height, int marginX, int marginY) {
    PeerPicture* p = new PeerPicture;
    const int type = CV_MAKETYPE(CvDepth(depth), channels);
    // A 23 x 6 picture with margins 3 and 1 gets a 29 x 8 parent.
    p->parent = cv::Mat::zeros(height + 2 * marginY, width + 2 * marginX, type);
    // Taking a sub-rectangle copies no pixels; the window keeps the parent's row step, and this is
    // what leaves gaps between its rows.
    p->mat = p->parent(cv::Rect(marginX, marginY, width, height));
    // Must come last, since it copies the data pointer and step of the finished window.
    p->header = cvIplImage(p->mat);
    return p;
}

void PeerRelease(PeerPicture* picture) {
    // The ROI record is a separate OpenCV allocation that deleting the picture would not free.
    if (picture->header.roi != nullptr) cvResetImageROI(&picture->header);
    delete picture;
}

// Points into the picture itself, so it must not be used after PeerRelease.
void* PeerHeader(PeerPicture* picture) { return &picture->header; }

// Changes the header only. PeerGet, PeerSet, PeerDivide and PeerPow work on the matrix and ignore
// the ROI.
void PeerSetRoi(PeerPicture* picture, int x, int y, int width, int height) {
    cvSetImageROI(&picture->header, cvRect(x, y, width, height));
}

namespace {

template <typename T>
double Read(const cv::Mat& m, int row, int element) {
    // The row pointer accounts for the step, and the index counts channels: channel 1 of pixel 2
    // in a three-channel picture is element 7.
    return static_cast<double>(m.ptr<T>(row)[element]);
}

// The value truncated toward zero and wrapped to the element's width, as the test fixtures
// store it on the library's side; NaN gives 0, values past the 64-bit range are held there and
// values past the float range become infinities, so that every conversion is defined.
template <typename T>
T InRange(double v) {
    // An ordinary if, so both branches are compiled for every T.
    if (std::is_floating_point<T>::value) {
        // Infinities and NaN skip this and convert as they are; only finite values too large for
        // T, such as 1e39 for float, are replaced.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<T>::max()) {
            return static_cast<T>(v < 0 ? -std::numeric_limits<T>::infinity()
                                        : std::numeric_limits<T>::infinity());
        }
        return static_cast<T>(v);
    }
    // NaN fails both limit comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (v != v) return 0;
    const double limit = 9.2e18;
    const int64_t whole = v >= limit    ? std::numeric_limits<int64_t>::max()
                          : v <= -limit ? std::numeric_limits<int64_t>::min()
                                        : static_cast<int64_t>(v);
    // make_unsigned does not accept floating-point types, so int stands in for them to keep this
    // branch compilable.
    typedef typename std::make_unsigned<
        typename std::conditional<std::is_floating_point<T>::value, int, T>::type>::type Bits;
    // Conversion to an unsigned type is modular: 300 becomes 44 in 8 bits, and -40 becomes 216,
    // which the copy below reads back as -40 in a signed type.
    const Bits bits = static_cast<Bits>(whole);
    T out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

template <typename T>
void Write(cv::Mat& m, int row, int element, double v) {
    m.ptr<T>(row)[element] = InRange<T>(v);
}

}  // namespace

// The element type follows the matrix's own depth, since a wrong T would index with the wrong
// stride. A double holds each of these types exactly.
double PeerGet(const PeerPicture* picture, int row, int element) {
    const cv::Mat& m = picture->mat;
    switch (m.depth()) {
        case CV_8U:
            return Read<uchar>(m, row, element);
        case CV_8S:
            return Read<schar>(m, row, element);
        case CV_16U:
            return Read<ushort>(m, row, element);
        case CV_16S:
            return Read<short>(m, row, element);
        case CV_32S:
            return Read<int>(m, row, element);
        default:
            return Read<float>(m, row, element);
    }
}

void PeerSet(PeerPicture* picture, int row, int element, double value) {
    cv::Mat& m = picture->mat;
    switch (m.depth()) {
        case CV_8U:
            Write<uchar>(m, row, element, value);
            break;
        case CV_8S:
            Write<schar>(m, row, element, value);
            break;
        case CV_16U:
            Write<ushort>(m, row, element, value);
            break;
        case CV_16S:
            Write<short>(m, row, element, value);
            break;
        case CV_32S:
            Write<int>(m, row, element, value);
            break;
        default:
            Write<float>(m, row, element, value);
            break;
    }
}

// The destination already has the size and type of the result, so OpenCV writes into it in place.
// Otherwise it would allocate a new block and the header would go on pointing at the old one.
void PeerDivide(const PeerPicture* a, const PeerPicture* b, PeerPicture* destination) {
    cv::divide(a->mat, b->mat, destination->mat);
}

void PeerPow(const PeerPicture* a, double power, PeerPicture* destination) {
    cv::pow(a->mat, power, destination->mat);
}

// Measured here because this unit sees OpenCV's struct definitions; the caller compares the
// numbers with its own.
PeerLayout PeerHeaderLayout() {
    PeerLayout l;
    l.size = sizeof(IplImage);
    l.nChannels = offsetof(IplImage, nChannels);
    l.depth = offsetof(IplImage, depth);
    l.width = offsetof(IplImage, width);
    l.height = offsetof(IplImage, height);
    l.roi = offsetof(IplImage, roi);
    l.imageData = offsetof(IplImage, imageData);
    l.widthStep = offsetof(IplImage, widthStep);
    l.roiSize = sizeof(IplROI);
    l.roiXOffset = offsetof(IplROI, xOffset);
    l.roiWidth = offsetof(IplROI, width);
    return l;
}
