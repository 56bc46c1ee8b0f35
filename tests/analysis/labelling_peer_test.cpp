// Labelling beside OpenCV's connected components on random pictures.
#include <gtest/gtest.h>

#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "labelling_util.h"

namespace {

using namespace labelling_test;

// OpenCV's labels renumbered by the raster order of their first pixels.
std::vector<int> OpenCVLabels(const Bytes& source, bool cross, int* count) {
    const int w = source.GetXSize(), h = source.GetYSize();
    cv::Mat m(h, w, CV_8U);
    for (int y = 0; y < h; ++y) {
        // Mat::at takes row before column, the reverse of Pixel's x, y.
        for (int x = 0; x < w; ++x) m.at<unsigned char>(y, x) = *source.Pixel(x, y, 0);
    }
    // The count from connectedComponents includes background label 0, so one is subtracted to
    // leave regions only.
    cv::Mat labels;
    *count = cv::connectedComponents(m, labels, cross ? 4 : 8, CV_32S) - 1;
    std::map<int, int> order;
    std::vector<int> v;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int l = labels.at<int>(y, x);
            // Background must stay out of the map, or it would use up a number and shift the
            // regions' labels.
            if (l == 0) {
                v.push_back(0);
                continue;
            }
            auto it = order.find(l);
            // The size is read before the insertion, so numbers start at 1: labels 3, 3, 1 met in
            // raster order become 1, 1, 2.
            if (it == order.end()) it = order.emplace(l, static_cast<int>(order.size()) + 1).first;
            v.push_back(it->second);
        }
    }
    return v;
}

// Labelling and OpenCV agree on random pictures.
TEST(Labelling, AgreesWithOpenCV) {
    ForEachNoise([](const Bytes& source, bool cross) {
        Labels fast;
        const int n = Labelling(source, fast, cross);
        int cvCount = 0;
        const std::vector<int> cv = OpenCVLabels(source, cross, &cvCount);
        EXPECT_EQ(n, cvCount);
        // Exact equality works because both vectors run row by row and number regions by first
        // pixel.
        EXPECT_EQ(Values(fast), cv);
    });
}

}  // namespace
