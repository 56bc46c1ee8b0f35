// Labelling beside OpenCV's connected components on random pictures.
#include <gtest/gtest.h>

#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "labelling_util.h"

namespace {

using namespace labelling_test;

std::vector<int> Values(const Labels& labels) {
    std::vector<int> v;
    for (int y = 0; y < labels.GetYSize(); ++y) {
        for (int x = 0; x < labels.GetXSize(); ++x) v.push_back(*labels.Pixel(x, y, 0));
    }
    return v;
}

// OpenCV's labels renumbered by the raster order of their first pixels.
std::vector<int> OpenCVLabels(const Bytes& source, bool cross, int* count) {
    const int w = source.GetXSize(), h = source.GetYSize();
    cv::Mat m(h, w, CV_8U);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) m.at<unsigned char>(y, x) = *source.Pixel(x, y, 0);
    }
    cv::Mat labels;
    *count = cv::connectedComponents(m, labels, cross ? 4 : 8, CV_32S) - 1;
    std::map<int, int> order;
    std::vector<int> v;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int l = labels.at<int>(y, x);
            if (l == 0) {
                v.push_back(0);
                continue;
            }
            auto it = order.find(l);
            if (it == order.end()) it = order.emplace(l, static_cast<int>(order.size()) + 1).first;
            v.push_back(it->second);
        }
    }
    return v;
}

// Labelling and OpenCV agree on random pictures of several densities and shapes (widths around
// the 64-pixel words of the run method).
TEST(Labelling, AgreesWithOpenCV) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {1, 97}, {203, 1}, {63, 40}, {64, 64}, {65, 33}, {257, 131}};
    const double densities[] = {0.05, 0.25, 0.45, 0.59, 0.75, 0.95};
    unsigned seed = 1;
    for (const auto& s : sizes) {
        for (const double density : densities) {
            const Bytes source = Noise(s.width, s.height, density, seed++);
            for (const bool cross : {true, false}) {
                SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " at " << density
                                                << (cross ? " cross" : " rect"));
                Labels fast;
                const int n = Labelling(source, fast, cross);
                int cvCount = 0;
                const std::vector<int> cv = OpenCVLabels(source, cross, &cvCount);
                EXPECT_EQ(n, cvCount);
                EXPECT_EQ(Values(fast), cv);
            }
        }
    }
}

}  // namespace
