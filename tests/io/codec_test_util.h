// Helpers of the picture codec tests: a scratch folder per test, drawn pictures, element access
// by depth and whole-file bytes.
#ifndef KIV_TESTS_IO_CODEC_TEST_UTIL_H
#define KIV_TESTS_IO_CODEC_TEST_UTIL_H

#include <gtest/gtest.h>
#include <kiv/kiv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace codec_test {

typedef CKivImgTempl<unsigned char, 8> Image8u;

// A fixture that gives each test its own empty folder, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    // The folder name is built from the suite, the test and the process id, so tests running at
    // the same time in several processes do not share files. Silence.CodecsStartNoThreads in
    // process 1234 gets codec_Silence_CodecsStartNoThreads_1234.
    void SetUp() override {
        const char* root = std::getenv("KIV_TEST_TMP");
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("codec_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name) {
            // Names of parameterised tests contain slashes, which would otherwise turn into nested
            // folders.
            if (c == '/') c = '_';
        }
        // An environment variable that is set but empty counts as unset; otherwise the folder
        // would be created directly under the file system root.
        dir = std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/" + name + "_" +
              std::to_string(getpid());
        // Process ids are reused, so a run that ended without TearDown may have left a folder of
        // this very name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& file) const { return dir + "/" + file; }

    std::string dir;
};

inline bool FileExists(const std::string& path) {
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as not
    // existing.
    return std::filesystem::exists(path, error);
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// care must check for the file first.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// Opening for output truncates, so an existing longer file leaves no tail behind. Errors are not
// reported to the caller.
inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// A test picture: gradients, a disc and bars. Colour pictures are blue, green, red.
inline Image8u DrawPicture(int width, int height, int channels) {
    Image8u image(width, height, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The disc is centred at half the width and a third of the height, with a radius of a
            // quarter of the width. For 64 x 48 that is (32, 16) and squared distances below 256.
            const int dx = x - width / 2, dy = y - height / 3;
            const bool disc = dx * dx + dy * dy < (width * width) / 16;
            // Bars fill the first three of every eight columns in the bottom third; in a picture
            // 48 rows high they begin at row 33.
            const bool bar = y > (2 * height) / 3 && x % 8 < 3;
            for (int c = 0; c < channels; ++c) {
                // Dividing by width - 1 makes the last column exactly 255. A picture one pixel
                // wide divides by 1 instead of 0; the other two gradients guard themselves in the
                // same way.
                int v = (x * 255) / (width > 1 ? width - 1 : 1);
                if (c == 1) v = (y * 255) / (height > 1 ? height - 1 : 1);
                if (c == 2) v = ((x + y) * 255) / (width + height > 2 ? width + height - 2 : 1);
                // The result stays within 128 to 255 for any gradient value, for example 155 for
                // 200, so the cast to a byte loses nothing.
                if (disc) v = 255 - v / 2;
                // Bars are applied after the disc and win where both meet. They are yellow in a
                // blue, green, red picture and black in a single channel.
                if (bar) v = c == 0 ? 0 : 255;
                *image.Pixel(x, y, c) = static_cast<unsigned char>(v);
            }
        }
    }
    return image;
}

// Channel c of pixel (x, y) as a double, whatever the depth.
inline double Element(const CKivImgBase& image, int x, int y, int c) {
    // Channels lie next to each other within a pixel, so channel c is c elements further on;
    // GetSizeofPixel serves as the byte size of one element.
    const char* p = image.GetBufferConst(x, y) + c * image.GetSizeofPixel();
    switch (image.GetDepth()) {
        case KIV_DEPTH_8U:
            return *reinterpret_cast<const unsigned char*>(p);
        case KIV_DEPTH_8S:
            return *reinterpret_cast<const signed char*>(p);
        case KIV_DEPTH_16U:
            return *reinterpret_cast<const unsigned short*>(p);
        case KIV_DEPTH_16S:
            return *reinterpret_cast<const short*>(p);
        case KIV_DEPTH_32S:
            return *reinterpret_cast<const int*>(p);
        case KIV_DEPTH_32F:
            return *reinterpret_cast<const float*>(p);
        default:
            return -1e30;
    }
}

// Largest element difference of two images of one size (infinite when the sizes differ).
inline double MaxDifference(const CKivImgBase& a, const CKivImgBase& b) {
    // Depths are not compared, so a byte picture can be checked against a float one. 1e30 stands
    // for infinity and fails any sensible tolerance.
    if (a.GetXSize() != b.GetXSize() || a.GetYSize() != b.GetYSize() ||
        a.GetCSize() != b.GetCSize()) {
        return 1e30;
    }
    double worst = 0;
    for (int y = 0; y < a.GetYSize(); ++y) {
        for (int x = 0; x < a.GetXSize(); ++x) {
            for (int c = 0; c < a.GetCSize(); ++c) {
                const double d = Element(a, x, y, c) - Element(b, x, y, c);
                worst = std::max(worst, d < 0 ? -d : d);
            }
        }
    }
    return worst;
}

// Mean absolute element difference of two images of one size.
inline double MeanDifference(const CKivImgBase& a, const CKivImgBase& b) {
    // The loops follow the size of the first image, so the second must be at least as large in all
    // three dimensions. Images without elements give 0 instead of a division by zero.
    double sum = 0;
    long count = 0;
    for (int y = 0; y < a.GetYSize(); ++y) {
        for (int x = 0; x < a.GetXSize(); ++x) {
            for (int c = 0; c < a.GetCSize(); ++c) {
                const double d = Element(a, x, y, c) - Element(b, x, y, c);
                sum += d < 0 ? -d : d;
                ++count;
            }
        }
    }
    return count > 0 ? sum / count : 0;
}

inline std::string ModelOf(const CKivImgBase& image) {
    // The field is four characters with no guaranteed terminator, so the length is given. Shorter
    // names keep their zero byte: RGB comes back as a string of length 4, which differs from a
    // plain three-letter one.
    return std::string(image.GetIplImageConst()->colorModel, 4);
}

inline std::string SequenceOf(const CKivImgBase& image) {
    return std::string(image.GetIplImageConst()->channelSeq, 4);
}

}  // namespace codec_test

#endif  // KIV_TESTS_IO_CODEC_TEST_UTIL_H
