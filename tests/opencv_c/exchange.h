// Headers handed between KivLib and OpenCV's legacy C interface in one translation unit, with
// no cast: the file that includes this has included <kiv/kiv.h> and OpenCV's C headers in the
// order its name says.
#ifndef KIV_TESTS_OPENCV_C_EXCHANGE_H
#define KIV_TESTS_OPENCV_C_EXCHANGE_H

#include <gtest/gtest.h>

#include <type_traits>

namespace opencv_c {

// One definition of each record: OpenCV's function and KivLib's object agree on the type.
static_assert(std::is_same<decltype(cvIplImage()), IplImage>::value, "one IplImage");
static_assert(std::is_same<decltype(std::declval<CKivImgBase&>().GetIplImage()), IplImage*>::value,
              "one IplImage");

inline int Pattern(int x, int y, int c) { return (x * 37 + y * 11 + c * 5) % 251 - 120; }

// KivLib's header read and written by OpenCV: whole, and through its region of interest.
inline void KivHeaderToOpenCV() {
    CKivImg8u image(7, 5, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c) *image.Pixel(x, y, c) = Pattern(x, y, c) + 120;
    IplImage* header = image.GetIplImage();
    ASSERT_TRUE(CV_IS_IMAGE_HDR(header));
    const CvSize size = cvGetSize(header);
    EXPECT_EQ(size.width, 7);
    EXPECT_EQ(size.height, 5);
    const cv::Mat whole = cv::cvarrToMat(header);
    ASSERT_EQ(whole.type(), CV_8UC3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(whole.at<cv::Vec3b>(y, x)[c], Pattern(x, y, c) + 120);

    image.SetROI(2, 1, 4, 3, 0);
    header = image.GetIplImage();
    const CvRect roi = cvGetImageROI(header);
    EXPECT_EQ(roi.x, 2);
    EXPECT_EQ(roi.y, 1);
    EXPECT_EQ(roi.width, 4);
    EXPECT_EQ(roi.height, 3);
    cvSet(header, cvScalar(1, 2, 3));  // OpenCV writes the region only
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                ASSERT_EQ(*image.Pixel(x, y, c), inside ? c + 1 : Pattern(x, y, c) + 120);
            }
}

// OpenCV's header read by KivLib's operations on raw headers.
inline void OpenCVHeaderToKiv() {
    cv::Mat shorts(5, 9, CV_16SC1), floats(5, 9, CV_32FC2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            shorts.at<short>(y, x) = static_cast<short>(Pattern(x, y, 0) * 100);
            floats.at<cv::Vec2f>(y, x) = cv::Vec2f(Pattern(x, y, 0) / 4.0f, Pattern(x, y, 1) / 4.0f);
        }
    IplImage shortHeader = cvIplImage(shorts);
    IplImage floatHeader = cvIplImage(floats);
    CKivImg16s halves(9, 5, 1);
    kivDivideS(&shortHeader, halves.GetIplImage(), 2, false);
    CKivImg32f copy(9, 5, 2);
    kivDivideSFP(&floatHeader, copy.GetIplImage(), 1.0f, false);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(*halves.Pixel(x, y, 0), Pattern(x, y, 0) * 50);
            ASSERT_EQ(*copy.Pixel(x, y, 0), Pattern(x, y, 0) / 4.0f);
            ASSERT_EQ(*copy.Pixel(x, y, 1), Pattern(x, y, 1) / 4.0f);
        }
}

}  // namespace opencv_c

#endif  // KIV_TESTS_OPENCV_C_EXCHANGE_H
