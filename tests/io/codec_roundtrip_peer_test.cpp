// A picture written by the library read back by OpenCV's decoder.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "codec_test_util.h"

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

}  // namespace
}  // namespace codec_test
