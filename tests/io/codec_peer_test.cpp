// Files written by OpenCV itself, loaded here: the pixels equal OpenCV's own decoding of the
// same file, and the channel count follows what the file holds.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "codec_test_util.h"
#include "core/core_internal.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

cv::Mat Drawn(int width, int height, int type) {
    cv::Mat m(height, width, type);
    const int channels = m.channels();
    const double scale = m.depth() == CV_16U ? 257.0 : 1.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int v = (x * 5 + y * 3 + c * 60 + ((x / 4 + y / 4) % 2) * 90) % 256;
                if (m.depth() == CV_16U) {
                    m.ptr<unsigned short>(y)[x * channels + c] =
                        static_cast<unsigned short>(v * scale + (x % 7));
                } else {
                    m.ptr<unsigned char>(y)[x * channels + c] = static_cast<unsigned char>(v);
                }
            }
        }
    }
    return m;
}

// Compares an 8u object with a decoded matrix of the same size.
void ExpectSamePixels(const CKivImgBase& image, const cv::Mat& peer) {
    ASSERT_EQ(image.GetXSize(), peer.cols);
    ASSERT_EQ(image.GetYSize(), peer.rows);
    ASSERT_EQ(image.GetCSize(), peer.channels());
    const size_t rowBytes = static_cast<size_t>(peer.cols) * peer.channels();
    for (int y = 0; y < peer.rows; ++y) {
        ASSERT_EQ(std::memcmp(image.GetBufferConst(0, y), peer.ptr(y), rowBytes), 0) << "row " << y;
    }
}

class Peer : public ScratchTest {};

TEST_F(Peer, LoadedPixelsEqualOpenCVDecoding) {
    const struct {
        const char* extension;
        int type;
    } cases[] = {
        {"bmp", CV_8UC3}, {"bmp", CV_8UC1}, {"bmp", CV_8UC4}, {"jpg", CV_8UC3},  {"jpg", CV_8UC1},
        {"ras", CV_8UC3}, {"ppm", CV_8UC3}, {"pgm", CV_8UC1}, {"pgm", CV_16UC1}, {"ppm", CV_16UC3},
        {"tif", CV_8UC3}, {"tif", CV_8UC1}, {"tif", CV_8UC4}, {"tif", CV_16UC1}, {"tif", CV_16UC3},
    };
    for (const auto& c : cases) {
        const cv::Mat source = Drawn(45, 31, c.type);
        SCOPED_TRACE(std::string(c.extension) + " type " + std::to_string(c.type));
        std::vector<unsigned char> file;
        ASSERT_TRUE(cv::imencode(std::string(".") + c.extension, source, file));
        const std::string path = Path("peer." + std::string(c.extension));
        WriteBytes(path, file);

        Image8u loaded;
        ASSERT_TRUE(loaded.LoadImage("%s", path.c_str()));
        // Grey files stay grey; colour files, with or without alpha, arrive as 3 channels.
        const int held = cv::imdecode(file, cv::IMREAD_UNCHANGED).channels();
        EXPECT_EQ(loaded.GetCSize(), held == 1 ? 1 : 3);
        EXPECT_EQ(loaded.GetDepth(), KIV_DEPTH_8U);
        const int flags = (loaded.GetCSize() == 3 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) |
                          cv::IMREAD_IGNORE_ORIENTATION;
        ExpectSamePixels(loaded, cv::imdecode(file, flags));
        // Asked for grey or for colour, the codec converts.
        for (int color = 0; color <= 1; ++color) {
            SCOPED_TRACE(color == 0 ? "asked for grey" : "asked for colour");
            Image8u asked;
            IplImage* header = kivLoadImage(path.c_str(), color);
            ASSERT_NE(header, nullptr);
            asked.Attach(header);
            ExpectSamePixels(
                asked, cv::imdecode(file, (color == 0 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR) |
                                              cv::IMREAD_IGNORE_ORIENTATION));
        }

        // Other element types hold the same values.
        CKivImgTempl<float, 32> floats;
        ASSERT_TRUE(floats.LoadImage("%s", path.c_str()));
        EXPECT_EQ(MaxDifference(floats, loaded), 0);
        CKivImgBase shorts(eIpl16s);
        ASSERT_TRUE(shorts.LoadImage("%s", path.c_str()));
        EXPECT_EQ(MaxDifference(shorts, loaded), 0);
    }
}

// An 8-bit bitmap with a colour table: grey when every entry is grey, colour otherwise.
std::vector<unsigned char> PalettedBitmap(int width, int height, bool colourTable) {
    const int step = (width + 3) & ~3;
    const int table = 256 * 4;
    const int offset = 14 + 40 + table;
    std::vector<unsigned char> b(static_cast<size_t>(offset + step * height), 0);
    auto put16 = [&](size_t at, unsigned v) {
        b[at] = v & 0xFF;
        b[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](size_t at, unsigned v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<unsigned>(b.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    put16(26, 1);
    put16(28, 8);
    put32(34, static_cast<unsigned>(step * height));
    for (int i = 0; i < 256; ++i) {
        b[54 + 4 * i] = static_cast<unsigned char>(i);                              // blue
        b[54 + 4 * i + 1] = static_cast<unsigned char>(colourTable ? 255 - i : i);  // green
        b[54 + 4 * i + 2] = static_cast<unsigned char>(colourTable ? i / 2 : i);    // red
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            b[offset + y * step + x] = static_cast<unsigned char>(x * 20 + y);
    }
    return b;
}

TEST_F(Peer, PalettedBitmapsFollowTheirColourTable) {
    for (bool colourTable : {false, true}) {
        SCOPED_TRACE(colourTable ? "colour table" : "grey table");
        const std::vector<unsigned char> file = PalettedBitmap(7, 5, colourTable);
        WriteBytes(Path("paletted.bmp"), file);
        Image8u loaded;
        ASSERT_TRUE(loaded.LoadImage("%s", Path("paletted.bmp").c_str()));
        EXPECT_EQ(loaded.GetCSize(), colourTable ? 3 : 1);
        EXPECT_EQ(cv::imdecode(file, cv::IMREAD_ANYCOLOR).channels(), loaded.GetCSize());
        ExpectSamePixels(loaded,
                         cv::imdecode(file, colourTable ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE));
    }
}

// OpenCV's own 8-bit grey Sun raster has no colour map; such a file is read as the greys it
// holds.
TEST_F(Peer, SunRasterWithoutColourMapReadsAsGrey) {
    const cv::Mat source = Drawn(33, 9, CV_8UC1);
    std::vector<unsigned char> file;
    ASSERT_TRUE(cv::imencode(".ras", source, file));
    ASSERT_EQ(file[27], 0);  // no colour map
    WriteBytes(Path("mapless.ras"), file);
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", Path("mapless.ras").c_str()));
    ExpectSamePixels(loaded, source);
    // Asked for colour, each grey becomes three equal bytes.
    IplImage* three = kivLoadImage(Path("mapless.ras").c_str(), 1);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->nChannels, 3);
    bool equal = three->nChannels == 3;
    for (int y = 0; y < 9 && equal; ++y) {
        const unsigned char* row =
            reinterpret_cast<const unsigned char*>(three->imageData) + y * three->widthStep;
        for (int i = 0; i < 3 * 33; ++i)
            equal = equal && row[i] == source.at<unsigned char>(y, i / 3);
    }
    EXPECT_TRUE(equal);
    kivDeallocate(three, KIV_FREE_ALL);
}

}  // namespace
}  // namespace codec_test
