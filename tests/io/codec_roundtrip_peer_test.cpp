// A picture written by the library read back by OpenCV's decoder.
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "codec_test_util.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

class RoundTrip : public ScratchTest {};

TEST_F(RoundTrip, GreySunRasterReadsBackAsWrittenAlsoByOpenCV) {
    const Image8u picture = DrawPicture(40, 30, 1);
    ASSERT_TRUE(picture.SaveImage("%s", Path("grey.ras").c_str()));
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", Path("grey.ras").c_str()));
    EXPECT_EQ(loaded.GetCSize(), 1);
    EXPECT_EQ(MaxDifference(loaded, picture), 0);

    const cv::Mat peer = cv::imread(Path("grey.ras"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(peer.type(), CV_8UC1);
    ASSERT_EQ(peer.cols, 40);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(peer.at<unsigned char>(y, x), *picture.Pixel(x, y, 0)) << x << "," << y;
        }
    }
}

// A photograph's kind of content: smooth shading over a few objects, with sensor noise.
cv::Mat PhotoLike(int width, int height, int type) {
    cv::Mat picture(height, width, type);
    unsigned noise = 4242;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = x / static_cast<double>(width), v = y / static_cast<double>(height);
            const bool object = (u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.05;
            for (int c = 0; c < picture.channels(); ++c) {
                noise = noise * 1103515245u + 12345u;
                const double shade = object ? 180 + 40 * std::sin(9 * u + c) * std::cos(7 * v)
                                            : 70 + 60 * std::sin(3 * u + 2 * v + c) + 40 * v;
                const int value = static_cast<int>(shade) + static_cast<int>((noise >> 16) % 7) - 3;
                picture.ptr<unsigned char>(y)[x * picture.channels() + c] =
                    static_cast<unsigned char>(std::min(255, std::max(0, value)));
            }
        }
    }
    return picture;
}

// The benchmark's kind of picture: gradients under a fine grain, with tiles.
cv::Mat Grained(int width, int height, int type) {
    cv::Mat picture(height, width, type);
    unsigned noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) & 15);
            const int values[3] = {x / 8 + grain, y / 8 + grain,
                                   (x + y) / 16 + ((x / 64 + y / 64) % 2) * 64};
            for (int c = 0; c < picture.channels(); ++c) {
                picture.ptr<unsigned char>(y)[x * picture.channels() + c] =
                    static_cast<unsigned char>(values[c] & 0xFF);
            }
        }
    }
    return picture;
}

// PNGs the library writes: OpenCV and libpng's own decoding read back the pixels written, at
// sizes from one pixel up to files of several image data chunks; the benchmark's colour picture
// of fine grain comes out no larger than OpenCV's file of it. (Grey grain and shading under
// white noise come out a few per cent larger: there OpenCV's run-length packing, nearly plain
// Huffman coding, beats libdeflate's fastest level.)
TEST_F(RoundTrip, PngReadsBackAsWritten) {
    struct tCase {
        int width, height, type;
        bool grained;
    } cases[] = {{1, 1, CV_8UC1, false},       {1, 7, CV_8UC3, false},
                 {17, 3, CV_8UC3, false},      {33, 20, CV_8UC1, false},
                 {640, 480, CV_8UC3, false},   {640, 480, CV_8UC1, false},
                 {1500, 1200, CV_8UC3, false}, {640, 480, CV_8UC3, true},
                 {640, 480, CV_8UC1, true},    {1024, 1024, CV_8UC3, true}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                     std::to_string(CV_MAT_CN(c.type)) + (c.grained ? ", grained" : ", shaded"));
        const cv::Mat picture =
            c.grained ? Grained(c.width, c.height, c.type) : PhotoLike(c.width, c.height, c.type);
        Image8u image(c.width, c.height, picture.channels());
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                for (int k = 0; k < picture.channels(); ++k) {
                    *image.Pixel(x, y, k) =
                        picture.ptr<unsigned char>(y)[x * picture.channels() + k];
                }
            }
        }
        ASSERT_TRUE(image.SaveImage("%s", Path("kiv.png").c_str()));
        const cv::Mat peer = cv::imread(Path("kiv.png"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(peer.type(), c.type);
        EXPECT_EQ(cv::norm(peer, picture, cv::NORM_INF), 0);
        for (bool direct : {true, false}) {
            kivPngSetDirect(direct);
            Image8u loaded;
            EXPECT_TRUE(loaded.LoadImage("%s", Path("kiv.png").c_str()));
            kivPngSetDirect(true);
            EXPECT_EQ(MaxDifference(loaded, image), 0) << (direct ? "direct" : "libpng");
        }
        if (c.grained && c.type == CV_8UC3) {
            ASSERT_TRUE(cv::imwrite(Path("opencv.png"), picture));
            EXPECT_LE(ReadBytes(Path("kiv.png")).size(), ReadBytes(Path("opencv.png")).size());
        }
    }
}

}  // namespace
}  // namespace codec_test
