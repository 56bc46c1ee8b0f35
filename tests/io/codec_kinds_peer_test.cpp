// Every kind of file the codec libraries write, loaded and compared with OpenCV's decoding of the
// same bytes (OpenCV decodes them with the same libjpeg-turbo, libtiff and libpng): grey and
// colour JPEG, progressive, with restart markers, CMYK; TIFF of every compression; PNG of every
// colour type. Also every fixture under tests/data that OpenCV decodes, and the header query.
#include <dirent.h>
#include <tiffio.h>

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

// A codec's warnings do not fail a load: bytes before a JPEG marker, a TIFF tag libtiff does not
// know, a PNG text chunk whose check sum is wrong. Each loads as OpenCV loads it.
TEST_F(Kinds, WarningsDoNotFailALoad) {
    const cv::Mat picture = Textured(45, 31, CV_8UC3);
    std::vector<unsigned char> jpeg, tiff, png;
    ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
    ASSERT_TRUE(cv::imencode(".tif", picture, tiff));
    ASSERT_TRUE(cv::imencode(".png", picture, png));
    // Three stray bytes before the second marker.
    const size_t marker = 2 + 2 + ((jpeg[4] << 8) | jpeg[5]);
    ASSERT_EQ(jpeg[marker], 0xFF);
    jpeg.insert(jpeg.begin() + static_cast<ptrdiff_t>(marker), {0x01, 0x02, 0x03});
    // The last tag of the first directory renamed to one libtiff does not know.
    const size_t directory = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (size_t{tiff[7]} << 24);
    const size_t entries = tiff[directory] | (tiff[directory + 1] << 8);
    const size_t last = directory + 2 + 12 * (entries - 1);
    tiff[last] = 0xE8;
    tiff[last + 1] = 0xFD;  // tag 65000
    // A text chunk with a wrong check sum, after the header chunk.
    const unsigned char text[] = {0, 0,   0,   5,   't', 'E', 'X', 't', 'a',
                                  0, 'b', 'c', 'd', 1,   2,   3,   4};
    png.insert(png.begin() + 33, text, text + sizeof text);
    const struct {
        const char* leaf;
        const std::vector<unsigned char>* bytes;
    } cases[] = {{"warned.jpg", &jpeg}, {"warned.tif", &tiff}, {"warned.png", &png}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        WriteBytes(Path(c.leaf), *c.bytes);
        ExpectAsOpenCvReads(Path(c.leaf), *c.bytes, 0);
    }
}

// 16-bit TIFFs of every layout libtiff writes follow the one rule, (v * 255 + 32767) / 65535:
// strips and tiles, one plane or one per sample, rows from the top or from the bottom.
TEST_F(Kinds, SixteenBitTiffOfEveryLayoutRoundsItsSamples) {
    const struct {
        const char* what;
        int samples;
        bool tiles, planes, bottomUp;
    } cases[] = {
        {"grey strips", 1, false, false, false},
        {"grey tiles", 1, true, false, false},
        {"grey strips from the bottom", 1, false, false, true},
        {"RGB tiles", 3, true, false, false},
        {"RGB planes in strips", 3, false, true, false},
        {"RGB planes in tiles", 3, true, true, false},
    };
    const uint32_t w = 80, h = 40;
    // Sample c of pixel i: every value of the 16-bit range is met across the cases.
    const auto value = [](uint32_t i, int c) {
        return static_cast<uint16_t>((i * 821u + static_cast<uint32_t>(c) * 21841u) & 0xFFFF);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("wide.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                     c.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        if (c.bottomUp) TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
        const int planes = c.planes ? c.samples : 1;
        const int perPixel = c.planes ? 1 : c.samples;
        // Stored row r holds picture row r, or row h - 1 - r from the bottom.
        const auto stored = [&](uint32_t r, uint32_t x, int p, int k) {
            const uint32_t y = c.bottomUp ? h - 1 - r : r;
            return value(y * w + x, c.planes ? p : k);
        };
        if (c.tiles) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 32);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            std::vector<uint16_t> tile(32 * 16 * perPixel);
            for (int p = 0; p < planes; ++p) {
                for (uint32_t ty = 0; ty < h; ty += 16) {
                    for (uint32_t tx = 0; tx < w; tx += 32) {
                        for (uint32_t r = 0; r < 16; ++r) {
                            for (uint32_t x = 0; x < 32; ++x) {
                                for (int k = 0; k < perPixel; ++k) {
                                    const bool inside = ty + r < h && tx + x < w;
                                    tile[(r * 32 + x) * perPixel + k] =
                                        inside ? stored(ty + r, tx + x, p, k) : 0;
                                }
                            }
                        }
                        ASSERT_GE(
                            TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)),
                            0);
                    }
                }
            }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
            std::vector<uint16_t> row(w * perPixel);
            for (int p = 0; p < planes; ++p) {
                for (uint32_t r = 0; r < h; ++r) {
                    for (uint32_t x = 0; x < w; ++x) {
                        for (int k = 0; k < perPixel; ++k)
                            row[x * perPixel + k] = stored(r, x, p, k);
                    }
                    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), r, static_cast<uint16_t>(p)), 1);
                }
            }
        }
        TIFFClose(tif);
        Image8u loaded;
        ASSERT_TRUE(loaded.LoadImage("%s", path.c_str())) << kivLastErrorMessage();
        ASSERT_EQ(loaded.GetCSize(), c.samples);
        int wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                for (int k = 0; k < c.samples; ++k) {
                    // Blue, green, red from red, green, blue.
                    const int channel = c.samples == 3 ? 2 - k : 0;
                    const unsigned v = value(y * w + x, k);
                    if (*loaded.Pixel(static_cast<int>(x), static_cast<int>(y), channel) !=
                        (v * 255 + 32767) / 65535) {
                        ++wrong;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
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
