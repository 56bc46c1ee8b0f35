// OpenCV's side of the header exchange tests. OpenCV declares its own IplImage, so headers
// cross between the two translation units as void*.
#ifndef KIV_TESTS_IMAGE_OPENCV_PEER_H
#define KIV_TESTS_IMAGE_OPENCV_PEER_H

#include <vector>

struct PeerView {
    bool accepted;       // OpenCV took the header
    int width, height;   // of the region OpenCV sees
    int channels;
    int depthBytes;
    long step;
    const void* data;    // first element OpenCV sees
    int roiX, roiY, roiWidth, roiHeight;  // OpenCV's reading of the ROI record
    std::vector<double> values;           // every element, row by row
};

// Reads a KivLib header through OpenCV's legacy C interface.
PeerView ViewWithOpenCV(const void* header);

// An OpenCV-made header over an OpenCV matrix of the given size and type (CV_8UC1, ...)
// whose element i of row r holds pattern(r, i); released with ReleaseOpenCVHeader.
void* MakeOpenCVHeader(int rows, int cols, int cvType);
void ReleaseOpenCVHeader(void* header);
double Pattern(int row, int element);

#endif  // KIV_TESTS_IMAGE_OPENCV_PEER_H
