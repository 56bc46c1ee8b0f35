// Helpers of the parallel tests: pictures drawn in code, the bytes of an image, and a run of
// an operation at several thread counts.
#ifndef KIV_TESTS_PARALLEL_PARALLEL_UTIL_H
#define KIV_TESTS_PARALLEL_PARALLEL_UTIL_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <kiv/kiv.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "../analysis/labelling_util.h"

namespace parallel_test {

typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;
typedef CKivImgTempl<int, -2147483616> Labels;

// The counts every operation is compared at, 0 standing for every processor.
inline const int kCounts[] = {2, 3, 7, 0};

// Threads of the process, from /proc/self/task.
inline int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int n = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++n;
    }
    closedir(tasks);
    return n;
}

// The header's shape and the pixel bytes of every row (not the row padding).
inline std::string Content(const CKivImgBase& image) {
    const IplImage* h = image.GetIplImageConst();
    std::string s = std::to_string(h->width) + "x" + std::to_string(h->height) + "x" +
                    std::to_string(h->nChannels) + "/" + std::to_string(h->depth) + ":";
    if (h->imageData == nullptr) return s;
    const size_t row = static_cast<size_t>(h->width) * h->nChannels * ((h->depth & 0xFF) / 8);
    for (int y = 0; y < h->height; ++y) {
        s.append(h->imageData + static_cast<ptrdiff_t>(y) * h->widthStep, row);
    }
    return s;
}

// Values of every byte, and runs of zeros: what pixel arithmetic and conversion meet.
inline Bytes Noise(int width, int height, int channels, unsigned seed) {
    Bytes image(width, height, channels);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(image.GetBuffer()) +
                             static_cast<ptrdiff_t>(y) * image.GetWidthStep();
        for (int x = 0; x < width * channels; ++x) {
            const unsigned v = random();
            row[x] = (v & 0x300) == 0 ? 0 : static_cast<unsigned char>(v);
        }
    }
    return image;
}

// Foreground pixels with the given probability, for labelling.
inline Bytes Mask(int width, int height, double density, unsigned seed) {
    return labelling_test::Noise(width, height, density, seed);
}

// Discs and rings of many sizes, some crossing the image's edges; long regions that cross
// every strip border.
inline Bytes Discs(int width, int height, unsigned seed) {
    Bytes image(width, height, 1);
    std::mt19937 random(seed);
    for (int k = 0; k < 60; ++k) {
        const int cx = static_cast<int>(random() % width), cy = static_cast<int>(random() % height);
        const int r = 2 + static_cast<int>(random() % (width / 6 + 1));
        const int inner = (k % 3 == 0) ? r / 2 : -1;
        for (int y = cy - r; y <= cy + r; ++y) {
            for (int x = cx - r; x <= cx + r; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d <= r * r && d > inner * inner) *image.Pixel(x, y, 0) = 1 + (k % 250);
            }
        }
    }
    // A comb: one bar along the top, teeth down through every strip, joined only at the top.
    for (int x = 0; x < width; ++x) *image.Pixel(x, 0, 0) = 9;
    for (int x = 3; x < width; x += 17) {
        for (int y = 0; y < height; ++y) *image.Pixel(x, y, 0) = 9;
    }
    return image;
}

// Runs the operation at one thread and at every count of kCounts, and expects the same result.
inline void ExpectSameAtEveryCount(const std::function<std::string()>& run) {
    kivSetNumThreads(1);
    const std::string one = run();
    for (int count : kCounts) {
        kivSetNumThreads(count);
        SCOPED_TRACE("threads " + std::to_string(kivGetNumThreads()));
        const std::string other = run();
        EXPECT_TRUE(other == one) << "differs from one thread";
    }
    kivSetNumThreads(1);
}

}  // namespace parallel_test

#endif  // KIV_TESTS_PARALLEL_PARALLEL_UTIL_H
