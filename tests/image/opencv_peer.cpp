// OpenCV's side of the header exchange tests.
#include "opencv_peer.h"

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <map>

namespace {

// Passes image headers between OpenCV and the tests. ViewWithOpenCV turns a header into plain
// numbers and a flat list of doubles, while MakeOpenCVHeader builds a header over pixels that
// belong to a cv::Mat. Such a header does not own its pixels, so this map holds the matrix under
// the header's address until ReleaseOpenCVHeader erases it.
std::map<void*, cv::Mat>& Matrices() {
    static std::map<void*, cv::Mat> held;
    return held;
}

}  // namespace

// Ranges over -50..149 for non-negative arguments; row 1, element 2 gives 59 - 50 = 9.
double Pattern(int row, int element) { return (row * 37 + element * 11) % 200 - 50; }

PeerView ViewWithOpenCV(const void* header) {
    PeerView view = {};
    const IplImage* image = static_cast<const IplImage*>(header);
    if (!CV_IS_IMAGE_HDR(image)) return view;
    cv::Mat m = cv::cvarrToMat(image);
    view.accepted = true;
    view.width = m.cols;
    view.height = m.rows;
    view.channels = m.channels();
    view.depthBytes = static_cast<int>(m.elemSize1());
    view.step = static_cast<long>(m.step[0]);
    view.data = m.data;
    CvRect r = cvGetImageROI(image);
    view.roiX = r.x;
    view.roiY = r.y;
    view.roiWidth = r.width;
    view.roiHeight = r.height;
    cv::Mat doubles;
    m.convertTo(doubles, CV_64F);
    for (int y = 0; y < doubles.rows; ++y) {
        const double* p = doubles.ptr<double>(y);
        for (int i = 0; i < doubles.cols * doubles.channels(); ++i) view.values.push_back(p[i]);
    }
    return view;
}

void* MakeOpenCVHeader(int rows, int cols, int cvType) {
    cv::Mat m(rows, cols, cvType);
    cv::Mat doubles(rows, cols, CV_MAKETYPE(CV_64F, m.channels()));
    for (int y = 0; y < rows; ++y) {
        double* p = doubles.ptr<double>(y);
        for (int i = 0; i < cols * m.channels(); ++i) p[i] = Pattern(y, i);
    }
    doubles.convertTo(m, cvType);
    IplImage* header = new IplImage(cvIplImage(m));
    // The map's copy shares the pixel block, which therefore outlives the local m.
    Matrices()[header] = m;
    return header;
}

void ReleaseOpenCVHeader(void* header) {
    Matrices().erase(header);
    delete static_cast<IplImage*>(header);
}
