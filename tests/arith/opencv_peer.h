// Pictures held by OpenCV and described by the image headers OpenCV makes for them. This
// interface names no header type: OpenCV's IplImage and KivLib's are distinct types, so each
// stays in its own translation unit and headers cross as void*.
#ifndef KIV_TESTS_ARITH_OPENCV_PEER_H
#define KIV_TESTS_ARITH_OPENCV_PEER_H

#include <cstddef>

struct PeerPicture;

// A width x height picture of a KivLib depth code, cut out of a larger OpenCV matrix at
// (marginX, marginY) so that its rows are not packed; zero-filled.
PeerPicture* PeerCreate(int depth, int channels, int width, int height, int marginX, int marginY);
void PeerRelease(PeerPicture* picture);

// OpenCV's header for the picture (cvIplImage), with a ROI once PeerSetRoi has set one.
void* PeerHeader(PeerPicture* picture);
void PeerSetRoi(PeerPicture* picture, int x, int y, int width, int height);

// Channel element `element` of row `row`, through OpenCV's matrix.
double PeerGet(const PeerPicture* picture, int row, int element);
void PeerSet(PeerPicture* picture, int row, int element, double value);

// OpenCV's own operations on the whole pictures.
void PeerDivide(const PeerPicture* a, const PeerPicture* b, PeerPicture* destination);
void PeerPow(const PeerPicture* a, double power, PeerPicture* destination);

// Offsets of OpenCV's header fields.
struct PeerLayout {
    size_t size, nChannels, depth, width, height, roi, imageData, widthStep;
    size_t roiSize, roiXOffset, roiWidth;
};
PeerLayout PeerHeaderLayout();

#endif  // KIV_TESTS_ARITH_OPENCV_PEER_H
