// Pictures for the labelling tests, and labelling through the traversal workers.
#ifndef KIV_TESTS_ANALYSIS_LABELLING_UTIL_H
#define KIV_TESTS_ANALYSIS_LABELLING_UTIL_H

#include <gtest/gtest.h>
#include <kiv/analysis.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace labelling_test {

typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<int, -2147483616> Labels;

// A one-channel image from rows of '#' (255) and '.' (0).
inline Bytes Draw(const std::vector<std::string>& rows) {
    Bytes image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            *image.Pixel(static_cast<int>(x), static_cast<int>(y), 0) = rows[y][x] == '#' ? 255 : 0;
        }
    }
    return image;
}

// Every label, row by row.
inline std::vector<int> Values(const Labels& labels) {
    std::vector<int> v;
    for (int y = 0; y < labels.GetYSize(); ++y) {
        for (int x = 0; x < labels.GetXSize(); ++x) v.push_back(*labels.Pixel(x, y, 0));
    }
    return v;
}

// Foreground with the given probability; non-zero values vary.
inline Bytes Noise(int width, int height, double density, unsigned seed) {
    Bytes image(width, height, 1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            *image.Pixel(x, y, 0) =
                u(random) < density ? static_cast<unsigned char>(1 + random() % 255) : 0;
        }
    }
    return image;
}

// f(source, cross) on random pictures of several densities and shapes (widths around the
// 64-pixel words of the run method), with each connectivity.
template <class F>
void ForEachNoise(F f) {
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
                f(source, cross);
            }
        }
    }
}

// A one-pixel-wide path that spirals inwards from the top-left corner, with one background
// pixel between its turns.
inline Bytes Spiral(int width, int height, long long* length) {
    Bytes image(width, height, 1);
    const int dx[] = {1, 0, -1, 0}, dy[] = {0, 1, 0, -1};
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
    auto set = [&](int x, int y) { return *image.Pixel(x, y, 0) != 0; };
    int x = 0, y = 0, d = 0;
    *image.Pixel(0, 0, 0) = 1;
    *length = 1;
    for (;;) {
        int turns = 0;
        for (; turns < 2; ++turns, d = (d + 1) % 4) {
            const int nx = x + dx[d], ny = y + dy[d];
            const int fx = nx + dx[d], fy = ny + dy[d];
            if (inside(nx, ny) && !set(nx, ny) && (!inside(fx, fy) || !set(fx, fy))) break;
        }
        if (turns == 2) break;
        x += dx[d];
        y += dy[d];
        *image.Pixel(x, y, 0) = 1;
        ++*length;
    }
    return image;
}

// The source with a zero frame, as the workers take it.
inline Bytes Framed(const Bytes& source) {
    const int w = source.GetXSize(), h = source.GetYSize();
    Bytes framed(w + 2, h + 2, 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) *framed.Pixel(x + 1, y + 1, 0) = *source.Pixel(x, y, 0);
    }
    return framed;
}

// Labels of the whole one-channel source through LabellingCross or LabellingRect; the work
// image is handed back when asked for.
inline int TraversalLabels(const Bytes& source, bool cross, Labels* labels, Bytes* work = nullptr) {
    const int w = source.GetXSize(), h = source.GetYSize();
    const Bytes framed = Framed(source);
    *labels = Labels(w, h, 1);
    Bytes local(w, h, 1);
    const int n =
        cross ? LabellingCross(framed, *labels, local) : LabellingRect(framed, *labels, local);
    if (work != nullptr) *work = local;
    return n;
}

// Every pixel of two label images of one size, as a count of differences.
inline long long Differences(const Labels& a, const Labels& b) {
    if (a.GetXSize() != b.GetXSize() || a.GetYSize() != b.GetYSize()) return -1;
    long long n = 0;
    for (int y = 0; y < a.GetYSize(); ++y) {
        for (int x = 0; x < a.GetXSize(); ++x) n += *a.Pixel(x, y, 0) != *b.Pixel(x, y, 0);
    }
    return n;
}

}  // namespace labelling_test

#endif  // KIV_TESTS_ANALYSIS_LABELLING_UTIL_H
