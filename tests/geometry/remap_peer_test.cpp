// Bilinear remapping beside OpenCV's remap.
#include <gtest/gtest.h>
#include <kiv/geometry.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "geometry/geometry_internal.h"
#include "geometry_test_util.h"

namespace {

using namespace geometry_test;

TEST(Remap, BilinearAgreesWithOpenCvOnASmoothPicture) {
    const int w = 160, h = 120;
    ByteImage s(w, h, 1);
    cv::Mat src(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The value stays between 27.5 and 243.4 (127.5 - 100 up to 127.5 + 100 + 15.9), so
            // the cast to a byte cannot overflow.
            const double v = 127.5 + 100 * std::sin(x * 0.07) * std::cos(y * 0.05 + 0.3) + 0.1 * x;
            src.at<unsigned char>(y, x) = *s.Pixel(x, y, 0) = static_cast<unsigned char>(v);
        }
    }
    const int n = 140, m = 100;
    FloatImage xm(n, m, 1), ym(n, m, 1);
    cv::Mat mapX(m, n, CV_32FC1), mapY(m, n, CV_32FC1);
    std::mt19937 random(3);
    // x runs from 2 to 157 and y from 2 to 117, so all four neighbours lie inside the 160 x 120
    // picture and the border mode has no influence.
    std::uniform_real_distribution<float> ux(2, w - 3), uy(2, h - 3);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            mapX.at<float>(i, j) = *xm.Pixel(j, i, 0) = ux(random);
            mapY.at<float>(i, j) = *ym.Pixel(j, i, 0) = uy(random);
        }
    }
    ByteImage d(n, m, 1);
    kivRemap(s.GetIplImageConst(), xm.GetIplImageConst(), ym.GetIplImageConst(), d.GetIplImage(),
             1);
    cv::Mat expected;
    cv::remap(src, expected, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    int worst = 0;
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            worst = std::max(worst, std::abs(*d.Pixel(j, i, 0) - expected.at<unsigned char>(i, j)));
        }
    }
    // The picture changes by at most about 7.1 levels per pixel in x and 5 in y, so small
    // differences in how the two quantise positions and round stay within one level.
    EXPECT_LE(worst, 1);
}

}  // namespace
