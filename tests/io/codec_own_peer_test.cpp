// Pictures that the library's own decoders read, loaded through LoadImage: each equals the
// encoder's own reading of it, in colour and in grey.
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "codec_test_util.h"
#include "core/core_internal.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

std::string Fixture(const std::string& name) {
    return std::string(KIV_TEST_DATA_DIR) + "/pictures/" + name;
}

// The grey value the codecs give a colour pixel.
int Grey(int b, int g, int r) { return (b * 1868 + g * 9617 + r * 4899 + 8192) >> 14; }

// Compares a decoded image with a BGR reference, deriving the expected grey through Grey when
// asColor is false. The size and channel checks come first because the loops index both pictures
// by the reference's dimensions. A failed ASSERT leaves only this helper, so the caller still goes
// on to release the image.
void ExpectRows(const IplImage* image, const cv::Mat& bgr, bool asColor) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, bgr.cols);
    ASSERT_EQ(image->height, bgr.rows);
    ASSERT_EQ(image->nChannels, asColor ? 3 : 1);
    int wrong = 0;
    for (int y = 0; y < bgr.rows; ++y) {
        // Rows are widthStep bytes apart, which may exceed the pixel bytes. The unsigned cast lets
        // samples above 127 compare equal to the reference bytes.
        const unsigned char* row =
            reinterpret_cast<const unsigned char*>(image->imageData) + y * image->widthStep;
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            if (asColor) {
                // Adds at most 1 per pixel, however many of its channels differ.
                wrong += row[3 * x] != p[0] || row[3 * x + 1] != p[1] || row[3 * x + 2] != p[2];
            } else {
                // The weights sum to 16384, so the shift by 14 divides by their total and 8192
                // rounds: (10, 20, 30) gives 366182 >> 14 = 22.
                wrong += row[x] != Grey(p[0], p[1], p[2]);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(OwnPictures, LoadImageGivesTheEncodersReading) {
    const char* files[] = {
        "bmp555_rgb.bmp",     "bmp555_v3_nomask.bmp", "bmp555_v5.bmp",
        "bmp565_topdown.bmp", "bmp565_v3_masks.bmp",  "bmp565_v4.bmp",
        "bmp565_v5.bmp",      "rle4_escapes.bmp",     "rle8.bmp",
        "rle8_escapes.bmp",   "rle8_grey.bmp",        "sun1_rle.ras",
        "sun1_std.ras",       "sun24_rgb.ras",        "sun24_rle.ras",
        "sun32_rgb.ras",      "sun32_rle.ras",        "sun8_rle_grey.ras",
        "sun8_rle_map.ras",   "grey15.pgm",           "grey15_plain.pgm",
        "color100_plain.ppm", "color1023.ppm",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string name = Fixture(file);
        // Only the last extension is replaced: rle8.bmp is checked against rle8.ref.ppm.
        std::string reference = name.substr(0, name.rfind('.')) + ".ref.ppm";
        const cv::Mat bgr = cv::imread(reference, cv::IMREAD_COLOR);
        ASSERT_FALSE(bgr.empty());
        // Both passes share the colour reference; 0 requests grey, 1 colour.
        for (int color = 0; color <= 1; ++color) {
            IplImage* image = kivLoadImage(name.c_str(), color);
            ExpectRows(image, bgr, color == 1);
            kivDeallocate(image, KIV_FREE_ALL);
        }
        // Loading into float elements must accept the same files; here only success and width are
        // checked.
        CKivImgTempl<float, 32> floats;
        EXPECT_TRUE(floats.LoadImage("%s", name.c_str()));
        EXPECT_EQ(floats.GetXSize(), bgr.cols);
    }
}

// The grey rule above is the one the codecs apply, so a picture reads alike whichever decoder
// takes it.
TEST(OwnPictures, GreyRuleIsTheCodecs) {
    cv::Mat picture(37, 53, CV_8UC3);
    // The upper bound is exclusive, so samples span 0 to 255.
    cv::randu(picture, 0, 256);
    std::vector<unsigned char> bytes;
    // BMP is lossless, so the grey decoding starts from exactly the pixels passed to Grey below.
    ASSERT_TRUE(cv::imencode(".bmp", picture, bytes));
    const cv::Mat grey = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    int wrong = 0;
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
            wrong += grey.at<unsigned char>(y, x) != Grey(p[0], p[1], p[2]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace codec_test
