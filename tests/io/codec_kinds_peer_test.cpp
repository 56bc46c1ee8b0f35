// Every kind of file the codec libraries write, loaded and compared with OpenCV's decoding of the
// same bytes (OpenCV decodes them with the same libjpeg-turbo, libtiff and libpng): grey and
// colour JPEG, progressive, with restart markers, CMYK; TIFF of every compression; PNG of every
// colour type. Also every fixture under tests/data that OpenCV decodes, and the header query.
#include <dirent.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>

#include "codec_test_util.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

cv::Mat Textured(int width, int height, int type) {
    cv::Mat m(height, width, type);
    const int channels = m.channels();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int v = (x * 7 + y * 5 + c * 70 + ((x / 5 + y / 3) % 2) * 80) % 256;
                if (m.depth() == CV_16U) {
                    m.ptr<unsigned short>(y)[x * channels + c] =
                        static_cast<unsigned short>(v * 257 + (x * 31 + y) % 257);
                } else {
                    m.ptr(y)[x * channels + c] = static_cast<unsigned char>(v);
                }
            }
        }
    }
    return m;
}

// Loads the bytes as a file and compares with OpenCV's reading of them, asked for the channels
// the library loads; 16-bit files within 1 (the library rounds, OpenCV drops grey low bytes).
void ExpectAsOpenCvReads(const std::string& path, const std::vector<unsigned char>& bytes,
                         double tolerance) {
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", path.c_str())) << kivLastErrorMessage();
    const int flags = (loaded.GetCSize() == 3 ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE) |
                      cv::IMREAD_IGNORE_ORIENTATION;
    const cv::Mat peer = cv::imdecode(bytes, flags);
    ASSERT_FALSE(peer.empty());
    ASSERT_EQ(loaded.GetXSize(), peer.cols);
    ASSERT_EQ(loaded.GetYSize(), peer.rows);
    ASSERT_EQ(loaded.GetCSize(), peer.channels());
    double worst = 0;
    for (int y = 0; y < peer.rows; ++y) {
        const unsigned char* a =
            reinterpret_cast<const unsigned char*>(loaded.GetBufferConst(0, y));
        for (int i = 0; i < peer.cols * peer.channels(); ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(a[i]) - peer.ptr(y)[i]));
        }
    }
    EXPECT_LE(worst, tolerance);
    // The header query agrees with the load.
    tKivPictureInfo info;
    ASSERT_TRUE(kivReadPictureInfo(path.c_str(), &info));
    EXPECT_EQ(info.width, loaded.GetXSize());
    EXPECT_EQ(info.height, loaded.GetYSize());
    EXPECT_EQ(info.channels, loaded.GetCSize());
}

class Kinds : public ScratchTest {};

TEST_F(Kinds, EveryWrittenKindLoadsAsOpenCVDecodesIt) {
    const struct {
        const char* what;
        const char* extension;
        int type;
        std::vector<int> parameters;
        double tolerance;
    } cases[] = {
        {"grey JPEG", ".jpg", CV_8UC1, {}, 0},
        {"colour JPEG", ".jpg", CV_8UC3, {}, 0},
        {"progressive JPEG", ".jpg", CV_8UC3, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}, 0},
        {"JPEG with restart markers", ".jpg", CV_8UC3, {cv::IMWRITE_JPEG_RST_INTERVAL, 3}, 0},
        {"optimised grey JPEG", ".jpg", CV_8UC1, {cv::IMWRITE_JPEG_OPTIMIZE, 1}, 0},
        {"TIFF, no compression", ".tif", CV_8UC3, {cv::IMWRITE_TIFF_COMPRESSION, 1}, 0},
        {"TIFF, LZW", ".tif", CV_8UC1, {cv::IMWRITE_TIFF_COMPRESSION, 5}, 0},
        {"TIFF, deflate", ".tif", CV_8UC3, {cv::IMWRITE_TIFF_COMPRESSION, 8}, 0},
        {"TIFF, Adobe deflate", ".tif", CV_8UC1, {cv::IMWRITE_TIFF_COMPRESSION, 32946}, 0},
        {"TIFF, PackBits", ".tif", CV_8UC3, {cv::IMWRITE_TIFF_COMPRESSION, 32773}, 0},
        {"TIFF with alpha", ".tif", CV_8UC4, {}, 0},
        {"16-bit grey TIFF", ".tif", CV_16UC1, {}, 1},
        {"16-bit colour TIFF", ".tif", CV_16UC3, {}, 1},
        {"grey PNG", ".png", CV_8UC1, {}, 0},
        {"colour PNG", ".png", CV_8UC3, {}, 0},
        {"PNG with alpha", ".png", CV_8UC4, {}, 0},
        {"16-bit grey PNG", ".png", CV_16UC1, {}, 1},
        {"16-bit colour PNG", ".png", CV_16UC3, {}, 1},
        {"1-bit PNG", ".png", CV_8UC1, {cv::IMWRITE_PNG_BILEVEL, 1}, 0},
        {"16-bit grey PxM", ".pgm", CV_16UC1, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat source = Textured(45, 31, c.type);
        if (c.parameters.size() == 2 && c.parameters[0] == cv::IMWRITE_PNG_BILEVEL) {
            source = source > 127;
        }
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(cv::imencode(c.extension, source, bytes, c.parameters));
        const std::string path = Path(std::string("kind") + c.extension);
        WriteBytes(path, bytes);
        ExpectAsOpenCvReads(path, bytes, c.tolerance);
    }
}

// Every committed fixture OpenCV decodes loads to OpenCV's pixels, except those OpenCV misreads
// (compared with their encoders' own readings in own_decoders_test.cpp): 16-bit bitmaps whose
// masks OpenCV ignores, PxM maximum values OpenCV does not scale, and 1-bit Sun rasters without
// a map, whose bit 1 is black.
TEST_F(Kinds, EveryFixtureOpenCVDecodesLoadsAsItDoes) {
    const std::set<std::string> misread = {"bmp555_rgb.bmp",     "bmp565_v3_masks.bmp",
                                           "color100_plain.ppm", "color1023.ppm",
                                           "grey15.pgm",         "sun1_std.ras"};
    const std::string folder = std::string(KIV_TEST_DATA_DIR) + "/pictures";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    std::set<std::string> decoded;
    for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const std::string leaf = e->d_name;
        if (leaf[0] == '.' || leaf == "MAKE.sh" || leaf.find(".ref.") != std::string::npos)
            continue;
        SCOPED_TRACE(leaf);
        const std::vector<unsigned char> bytes = ReadBytes(folder + "/" + leaf);
        if (cv::imdecode(bytes, cv::IMREAD_COLOR).empty()) continue;
        decoded.insert(leaf);
        if (misread.count(leaf) != 0) {
            Image8u loaded;
            EXPECT_TRUE(loaded.LoadImage("%s", (folder + "/" + leaf).c_str()));
        } else {
            ExpectAsOpenCvReads(folder + "/" + leaf, bytes, 0);
        }
    }
    closedir(dir);
    for (const std::string& leaf : misread) EXPECT_EQ(decoded.count(leaf), 1u) << leaf;
}

// Files larger than the leading bytes read at first: the header is parsed from those and the
// rest read on demand, also when the header itself reaches past them (two comment segments of
// 40 KB before the frame), and a cut in the data is still seen.
TEST_F(Kinds, LargeFilesAndHeadersPastTheFirstBytes) {
    cv::Mat noise(300, 400, CV_8UC3);
    cv::randu(noise, 0, 256);
    for (const char* extension : {".jpg", ".png"}) {
        SCOPED_TRACE(extension);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(cv::imencode(extension, noise, bytes));
        ASSERT_GT(bytes.size(), 1u << 16);
        if (std::string(extension) == ".jpg") {
            std::vector<unsigned char> comments;
            for (int k = 0; k < 2; ++k) {
                const unsigned length = 40000;
                comments.insert(comments.end(),
                                {0xFF, 0xFE, static_cast<unsigned char>(length >> 8),
                                 static_cast<unsigned char>(length & 255)});
                comments.insert(comments.end(), length - 2, 'c');
            }
            bytes.insert(bytes.begin() + 2, comments.begin(), comments.end());
        }
        const std::string path = Path(std::string("large") + extension);
        WriteBytes(path, bytes);
        ExpectAsOpenCvReads(path, bytes, 0);
        WriteBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end() - bytes.size() / 3));
        Image8u cut;
        EXPECT_FALSE(cut.LoadImage("%s", path.c_str()));
        EXPECT_EQ(kivLastError(), kivErrorTruncated) << kivLastErrorMessage();
    }
}

// A CMYK JPEG (ImageMagick's, Adobe's inverted values) converts as OpenCV converts it.
TEST_F(Kinds, CmykJpegAsOpenCVConvertsIt) {
    const std::string path = std::string(KIV_TEST_DATA_DIR) + "/pictures/jpeg_cmyk.jpg";
    ExpectAsOpenCvReads(path, ReadBytes(path), 0);
    Image8u grey;
    IplImage* header = kivLoadImage(path.c_str(), 0);
    ASSERT_NE(header, nullptr);
    grey.Attach(header);
    const cv::Mat peer = cv::imdecode(ReadBytes(path), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(grey.GetXSize(), peer.cols);
    for (int y = 0; y < peer.rows; ++y) {
        EXPECT_EQ(std::memcmp(grey.GetBufferConst(0, y), peer.ptr(y), peer.cols), 0) << y;
    }
}

// The header query names the format and checks the same bounds as a load, without decoding.
TEST_F(Kinds, HeaderQueryOfEveryFormat) {
    const struct {
        const char* leaf;
        int channels;
        const char* format;
    } cases[] = {
        {"q.bmp", 3, "Windows bitmap"},
        {"q.jpg", 1, "JPEG"},
        {"q.ras", 3, "Sun raster"},
        {"q.pgm", 1, "PGM"},
        {"q.ppm", 3, "PPM"},
        {"q.pbm", 1, "PBM"},
        {"q.tif", 3, "TIFF"},
        {"q.png", 1, "PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        ASSERT_TRUE(DrawPicture(13, 7, c.channels).SaveImage("%s", Path(c.leaf).c_str()));
        tKivPictureInfo info = {0, 0, 0, nullptr};
        ASSERT_TRUE(kivReadPictureInfo(Path(c.leaf).c_str(), &info));
        EXPECT_EQ(info.width, 13);
        EXPECT_EQ(info.height, 7);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_STREQ(info.format, c.format);
    }
    // Only the header: a picture whose data is cut is described all the same.
    const std::vector<unsigned char> png = ReadBytes(Path("q.png"));
    WriteBytes(Path("cut.png"), std::vector<unsigned char>(png.begin(), png.end() - 16));
    tKivPictureInfo info;
    EXPECT_TRUE(kivReadPictureInfo(Path("cut.png").c_str(), &info));
    Image8u image;
    EXPECT_FALSE(image.LoadImage("%s", Path("cut.png").c_str()));
    EXPECT_EQ(kivLastError(), kivErrorTruncated);
}

}  // namespace
}  // namespace codec_test
