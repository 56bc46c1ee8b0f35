// Files written by OpenCV itself, loaded here: the pixels equal OpenCV's own decoding of the
// same file, and the channel count follows what the file holds.
#include <algorithm>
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
                        static_cast<unsigned short>(std::min(65535.0, v * scale + (x % 7)));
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

// A 16-bit matrix reduced to 8 bits with rounding, alpha dropped.
cv::Mat Reduced(const cv::Mat& wide) {
    const int channels = wide.channels() == 1 ? 1 : 3;
    cv::Mat out(wide.rows, wide.cols, channels == 1 ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < wide.rows; ++y) {
        for (int x = 0; x < wide.cols; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = wide.ptr<unsigned short>(y)[x * wide.channels() + c];
                out.ptr(y)[x * channels + c] =
                    static_cast<unsigned char>((v * 255 + 32767) / 65535);
            }
        }
    }
    return out;
}

// Largest difference between an 8u object and a decoded matrix of its size.
double PeerDifference(const CKivImgBase& image, const cv::Mat& peer) {
    if (image.GetXSize() != peer.cols || image.GetYSize() != peer.rows ||
        image.GetCSize() != peer.channels()) {
        return 1e30;
    }
    double worst = 0;
    for (int y = 0; y < peer.rows; ++y) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(image.GetBufferConst(0, y));
        for (int i = 0; i < peer.cols * peer.channels(); ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(a[i]) - peer.ptr(y)[i]));
        }
    }
    return worst;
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
        const cv::Mat stored = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        const int held = stored.channels();
        EXPECT_EQ(loaded.GetCSize(), held == 1 ? 1 : 3);
        EXPECT_EQ(loaded.GetDepth(), KIV_DEPTH_8U);
        const int flags = (loaded.GetCSize() == 3 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) |
                          cv::IMREAD_IGNORE_ORIENTATION;
        const bool wide = stored.depth() == CV_16U;
        // 16-bit samples are reduced with rounding, (v * 255 + 32767) / 65535, in every format
        // (OpenCV drops the low byte of grey ones): within 1 of its reading.
        ExpectSamePixels(loaded, wide ? Reduced(stored) : cv::imdecode(file, flags));
        if (wide) EXPECT_LE(PeerDifference(loaded, cv::imdecode(file, flags)), 1.0);
        // Asked for grey or for colour, the reader converts as the codecs do.
        for (int color = 0; color <= 1; ++color) {
            SCOPED_TRACE(color == 0 ? "asked for grey" : "asked for colour");
            Image8u asked;
            IplImage* header = kivLoadImage(path.c_str(), color);
            ASSERT_NE(header, nullptr);
            asked.Attach(header);
            const cv::Mat peer =
                cv::imdecode(file, (color == 0 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR) |
                                       cv::IMREAD_IGNORE_ORIENTATION);
            if (wide) {
                EXPECT_LE(PeerDifference(asked, peer), 1.0);
            } else {
                ExpectSamePixels(asked, peer);
            }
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

// A bitmap with a colour table of 2, 16 or 256 entries (1, 4 or 8 bits per pixel): grey when
// every entry is grey, colour otherwise. Rows are stored bottom-up unless topDown.
std::vector<unsigned char> PalettedBitmap(int width, int height, bool colourTable, int bits = 8,
                                          bool topDown = false) {
    const int step = ((width * bits + 31) / 32) * 4;
    const int entries = 1 << bits;
    const int offset = 14 + 40 + entries * 4;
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
    put32(22, static_cast<unsigned>(topDown ? -height : height));
    put16(26, 1);
    put16(28, bits);
    put32(34, static_cast<unsigned>(step * height));
    for (int i = 0; i < entries; ++i) {
        const int v = i * 255 / (entries - 1);
        b[54 + 4 * i] = static_cast<unsigned char>(v);                              // blue
        b[54 + 4 * i + 1] = static_cast<unsigned char>(colourTable ? 255 - v : v);  // green
        b[54 + 4 * i + 2] = static_cast<unsigned char>(colourTable ? v / 2 : v);    // red
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned index = static_cast<unsigned>(x * 20 + y * 7 + x / 3) % entries;
            const size_t bit = static_cast<size_t>(x) * bits;
            unsigned char& byte = b[offset + static_cast<size_t>(y) * step + bit / 8];
            byte |= static_cast<unsigned char>(index << (8 - bits - bit % 8));
        }
    }
    return b;
}

// Uncompressed bitmaps are read and decoded in bands of rows; pictures of many bands, of every
// row layout, come out as OpenCV decodes the whole file.
TEST_F(Peer, LargeBitmapsEqualOpenCVDecodingOfTheWholeFile) {
    struct Case {
        const char* name;
        std::vector<unsigned char> file;
    };
    std::vector<Case> cases;
    for (int type : {CV_8UC3, CV_8UC1, CV_8UC4}) {
        std::vector<unsigned char> file;
        ASSERT_TRUE(cv::imencode(".bmp", Drawn(613, 517, type), file));
        cases.push_back(
            {type == CV_8UC3 ? "24 bits" : (type == CV_8UC1 ? "8 bits" : "32 bits"), file});
    }
    cases.push_back({"8 bits, colour table", PalettedBitmap(1003, 611, true)});
    cases.push_back({"8 bits, top-down", PalettedBitmap(1003, 611, false, 8, true)});
    cases.push_back({"4 bits", PalettedBitmap(2001, 409, true, 4)});
    cases.push_back({"1 bit, top-down", PalettedBitmap(4003, 1201, false, 1, true)});
    cases.push_back({"one column", PalettedBitmap(1, 100003, true)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.file.size(), size_t{300} << 10);  // more than one band
        WriteBytes(Path("large.bmp"), c.file);
        Image8u loaded;
        ASSERT_TRUE(loaded.LoadImage("%s", Path("large.bmp").c_str()));
        const int flags = (loaded.GetCSize() == 3 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) |
                          cv::IMREAD_IGNORE_ORIENTATION;
        ExpectSamePixels(loaded, cv::imdecode(c.file, flags));
        for (int color = 0; color <= 1; ++color) {
            IplImage* header = kivLoadImage(Path("large.bmp").c_str(), color);
            ASSERT_NE(header, nullptr);
            Image8u asked;
            asked.Attach(header);
            ExpectSamePixels(
                asked, cv::imdecode(c.file, color == 0 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR));
        }
    }
}

// A bitmap whose rows stop short is decoded whole, as the codec decides: a load succeeds with
// what OpenCV makes of the file, or fails when OpenCV refuses it.
TEST_F(Peer, ShortLargeBitmapsAreDecodedAsOpenCVDecodesThem) {
    std::vector<unsigned char> file;
    ASSERT_TRUE(cv::imencode(".bmp", Drawn(613, 517, CV_8UC3), file));
    for (size_t cut : {file.size() - 1, file.size() / 2, size_t{1000}}) {
        SCOPED_TRACE(testing::Message() << cut << " bytes");
        const std::vector<unsigned char> shortFile(file.begin(), file.begin() + cut);
        WriteBytes(Path("short.bmp"), shortFile);
        Image8u loaded;
        const bool ok = loaded.LoadImage("%s", Path("short.bmp").c_str());
        const cv::Mat peer = cv::imdecode(shortFile, cv::IMREAD_COLOR);
        ASSERT_EQ(ok, !peer.empty());
        if (ok) ExpectSamePixels(loaded, peer);
    }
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
