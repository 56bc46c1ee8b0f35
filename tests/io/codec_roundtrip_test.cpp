// Save and load through every picture format, colour and grey, for every element type.
#include "codec_test_util.h"

namespace codec_test {
namespace {

struct TypeCase {
    eIplBase_Type type;
    int depth;
    const char* name;
};

const TypeCase kTypes[] = {
    {eIpl8u, KIV_DEPTH_8U, "8u"},           {eIpl8s, KIV_DEPTH_8S, "8s"},
    {eIpl16u, KIV_DEPTH_16U, "16u"},        {eIpl16s, KIV_DEPTH_16S, "16s"},
    {eIpl32s, KIV_DEPTH_32S, "32s"},        {eIpl32f, KIV_DEPTH_32F, "32f"},
    {eIpl32fPacked, KIV_DEPTH_32F, "32fp"}, {eIpl32sPacked, KIV_DEPTH_32S, "32sp"},
};

struct FormatCase {
    const char* extension;
    int channels;
    double maxError;   // largest element error of the round trip
    double meanError;  // mean element error
};

// Every extension of the list, each with the channel counts its writer takes. JPEG is lossy;
// its colour bounds are wide because the sharp colour edges of the small picture lose detail
// to chroma subsampling (OpenCV alone gives the same errors).
const FormatCase kFormats[] = {
    {"bmp", 3, 0, 0},    {"bmp", 1, 0, 0},    {"dib", 3, 0, 0},     {"dib", 1, 0, 0},
    {"jpg", 3, 170, 10}, {"jpg", 1, 12, 1.5}, {"jpeg", 3, 170, 10}, {"jpe", 1, 12, 1.5},
    {"sr", 3, 0, 0},     {"sr", 1, 0, 0},     {"ras", 3, 0, 0},     {"ras", 1, 0, 0},
    {"pgm", 1, 0, 0},    {"ppm", 3, 0, 0},    {"tif", 3, 0, 0},     {"tif", 1, 0, 0},
    {"tiff", 3, 0, 0},   {"tiff", 1, 0, 0},
};

class RoundTrip : public ScratchTest {};

TEST_F(RoundTrip, EveryFormatAndElementType) {
    for (const FormatCase& f : kFormats) {
        // An odd width, so that rows are padded in memory.
        const Image8u picture = DrawPicture(37, 23, f.channels);
        for (const TypeCase& t : kTypes) {
            SCOPED_TRACE(std::string(f.extension) + " " + std::to_string(f.channels) +
                         " channels, " + t.name);
            CKivImgBase saved(t.type);
            saved = picture;  // converted to the element type (8s keeps 0 ... 127)
            const std::string path = Path(std::string("picture_") + t.name + "." + f.extension);
            ASSERT_TRUE(saved.SaveImage("%s", path.c_str()));

            CKivImgBase loaded(t.type);
            ASSERT_TRUE(loaded.LoadImage("%s", path.c_str()));
            EXPECT_EQ(loaded.GetType(), t.type);
            EXPECT_EQ(loaded.GetDepth(), t.depth);
            EXPECT_EQ(loaded.GetXSize(), 37);
            EXPECT_EQ(loaded.GetYSize(), 23);
            EXPECT_EQ(loaded.GetCSize(), f.channels);
            EXPECT_FALSE(loaded.HasROI());
            EXPECT_LE(MaxDifference(loaded, saved), f.maxError);
            EXPECT_LE(MeanDifference(loaded, saved), f.meanError);
        }
    }
}

TEST_F(RoundTrip, BinaryPictureThroughBitmapFormat) {
    Image8u picture(29, 11, 1);
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 29; ++x) *picture.Pixel(x, y, 0) = (x * y + x) % 3 == 0 ? 255 : 0;
    }
    ASSERT_TRUE(picture.SaveImage("%s", Path("bits.pbm").c_str()));
    EXPECT_EQ(ReadBytes(Path("bits.pbm"))[1], '4');  // packed bits
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", Path("bits.pbm").c_str()));
    EXPECT_EQ(loaded.GetCSize(), 1);
    EXPECT_EQ(MaxDifference(loaded, picture), 0);
}

// OpenCV writes an 8-bit grey Sun raster without a colour map and reads such files as black.
// A grey raster written here must read back as written, here and in OpenCV itself.
// Writers of one kind of rows refuse the other kind rather than converting.
TEST_F(RoundTrip, PortableFormatsRefuseTheOtherKindOfRows) {
    const struct {
        const char* extension;
        int channels;
    } cases[] = {{"pgm", 3}, {"pbm", 3}, {"ppm", 1}, {"PGM", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const Image8u picture = DrawPicture(8, 8, c.channels);
        const std::string path = Path(std::string("refused.") + c.extension);
        EXPECT_FALSE(picture.SaveImage("%s", path.c_str()));
        EXPECT_FALSE(FileExists(path));
    }
}

TEST_F(RoundTrip, FloatsAreRoundedAndSaturatedWhenSaved) {
    CKivImgTempl<float, 32> floats(3, 1, 1);
    *floats.Pixel(0, 0, 0) = -3.2f;
    *floats.Pixel(1, 0, 0) = 0.5f;
    *floats.Pixel(2, 0, 0) = 300.0f;
    ASSERT_TRUE(floats.SaveImage("%s", Path("floats.bmp").c_str()));
    Image8u written;
    ASSERT_TRUE(written.LoadImage("%s", Path("floats.bmp").c_str()));
    ASSERT_EQ(written.GetCSize(), 1);
    ASSERT_EQ(written.GetXSize(), 3);
    EXPECT_EQ(*written.Pixel(0, 0, 0), 0);
    EXPECT_EQ(*written.Pixel(1, 0, 0), 1);
    EXPECT_EQ(*written.Pixel(2, 0, 0), 255);
}

// Images of other channel counts go to the writer as colour rows when those fit the row step.
TEST_F(RoundTrip, OtherChannelCountsAreWrittenAsColourRows) {
    Image8u four(10, 4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 10; ++x) {
            for (int c = 0; c < 4; ++c)
                *four.Pixel(x, y, c) = static_cast<unsigned char>(x * 16 + y * 4 + c);
        }
    }
    ASSERT_TRUE(four.SaveImage("%s", Path("four.bmp").c_str()));
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", Path("four.bmp").c_str()));
    ASSERT_EQ(loaded.GetCSize(), 3);
    ASSERT_EQ(loaded.GetXSize(), 10);
    for (int y = 0; y < 4; ++y) {
        const unsigned char* row =
            reinterpret_cast<const unsigned char*>(four.GetBufferConst(0, y));
        const unsigned char* back =
            reinterpret_cast<const unsigned char*>(loaded.GetBufferConst(0, y));
        for (int i = 0; i < 30; ++i) ASSERT_EQ(back[i], row[i]) << "row " << y << " byte " << i;
    }

    // Two channels: 10 pixels take 20 bytes in a 32-byte row, room for 10 colour pixels; 100
    // pixels take 200 bytes in a 224-byte row, too short for 300.
    Image8u narrow(10, 3, 2), wide(100, 3, 2);
    EXPECT_TRUE(narrow.SaveImage("%s", Path("narrow.bmp").c_str()));
    EXPECT_FALSE(wide.SaveImage("%s", Path("wide.bmp").c_str()));
    EXPECT_FALSE(FileExists(Path("wide.bmp")));
}

}  // namespace
}  // namespace codec_test
