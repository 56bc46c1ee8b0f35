// The fallback reader of binary greymaps, alone and behind LoadImage.
#include "codec_test_util.h"
#include "core/core_internal.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

class Greymap : public ScratchTest {
protected:
    // Loads the text as a file with the given name; empty pixels when refused.
    std::vector<int> Load(const std::string& name, const std::string& content, int* width,
                          int* height) {
        WriteText(Path(name), content);
        IplImage* image = kivLoadPGM(Path(name).c_str());
        std::vector<int> pixels;
        if (image == nullptr) return pixels;
        EXPECT_EQ(image->depth, KIV_DEPTH_8U);
        EXPECT_EQ(image->nChannels, 1);
        *width = image->width;
        *height = image->height;
        for (int y = 0; y < image->height; ++y) {
            const unsigned char* row =
                reinterpret_cast<const unsigned char*>(image->imageData) + y * image->widthStep;
            for (int x = 0; x < image->width; ++x) pixels.push_back(row[x]);
        }
        kivDeallocate(image, KIV_FREE_ALL);
        return pixels;
    }
};

TEST_F(Greymap, HeadersAndPixels) {
    const std::string six("\x01\x02\x03\xFD\xFE\xFF", 6);
    const struct {
        const char* what;
        std::string content;
        int width, height;
        std::vector<int> pixels;  // empty: refused
    } cases[] = {
        {"plain", "P5 3 2 255\n" + six, 3, 2, {1, 2, 3, 253, 254, 255}},
        {"comments between the numbers",
         "P5\n# made by hand\n3\n#w\n 2 # h\n255\t" + six,
         3,
         2,
         {1, 2, 3, 253, 254, 255}},
        {"comment right after the magic", "P5# c\n3 2 255\n" + six, 3, 2, {1, 2, 3, 253, 254, 255}},
        {"maximum below 255 keeps the bytes", "P5 3 2 15\n" + six, 3, 2, {1, 2, 3, 253, 254, 255}},
        {"missing bytes are white", "P5 3 2 255\n\x07\x08\x09\x0A", 3, 2, {7, 8, 9, 10, 255, 255}},
        {"no pixel bytes at all", "P5 2 2 255\n", 2, 2, {255, 255, 255, 255}},
        {"extra bytes are ignored", "P5 2 1 255\n\x05\x06\x07\x08", 2, 1, {5, 6}},
        {"the separator is one byte", "P5 2 1 255\n\n\x05", 2, 1, {10, 5}},
        {"maximum 256", "P5 3 2 256\n" + six, 0, 0, {}},
        {"text greymap", "P2 3 2 255\n1 2 3 4 5 6\n", 0, 0, {}},
        {"pixmap", "P6 1 2 255\n" + six, 0, 0, {}},
        {"lower-case magic", "p5 3 2 255\n" + six, 0, 0, {}},
        {"missing maximum", "P5 3 2", 0, 0, {}},
        {"not a number", "P5 3 x 255\n" + six, 0, 0, {}},
        {"zero width", "P5 0 2 255\n" + six, 0, 0, {}},
        {"zero height", "P5 3 0 255\n" + six, 0, 0, {}},
        {"negative width", "P5 -3 2 255\n" + six, 0, 0, {}},
        {"buffer beyond an int", "P5 65536 65536 255\n", 0, 0, {}},
        {"width beyond an int", "P5 99999999999 1 255\n", 0, 0, {}},
        {"empty file", "", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0, height = 0;
        const std::vector<int> pixels = Load("case.pgm", c.content, &width, &height);
        EXPECT_EQ(pixels, c.pixels);
        if (c.pixels.empty()) continue;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(Greymap, OnlyNamesEndingInPgm) {
    const std::string content = std::string("P5 1 1 255\n\x2A", 12);
    const struct {
        const char* name;
        bool read;
    } cases[] =
        {
            {"a.pgm", true},    {"a.PGM", true},   {"a.Pgm", true}, {"a.ppm", false},
            {"a.pgm.x", false}, {"a.pgmx", false}, {"a.", false},   {"a.b.pgm", true},
            {".pgm", true},  // the dot is not the first character of the whole path
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int width = 0, height = 0;
        EXPECT_EQ(!Load(c.name, content, &width, &height).empty(), c.read);
    }
    EXPECT_EQ(kivLoadPGM(Path("missing.pgm").c_str()), nullptr);

    // Names without a folder: the whole name is the extension when it has no dot, and a name
    // whose only dot comes first has none.
    WriteText(Path("pgm"), content);
    WriteText(Path(".pgm"), content);
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    IplImage* bare = kivLoadPGM("pgm");
    IplImage* hidden = kivLoadPGM(".pgm");
    std::filesystem::current_path(here);
    EXPECT_NE(bare, nullptr);
    EXPECT_EQ(hidden, nullptr);
    kivDeallocate(bare, KIV_FREE_ALL);
    kivDeallocate(hidden, KIV_FREE_ALL);
}

// The fallback runs when the codec's reader was chosen but failed.
TEST_F(Greymap, BehindLoadImage) {
    // Truncated data: the codec fails, the fallback fills the rest with white.
    WriteText(Path("short.pgm"), "P5 4 2 255\n\x01\x02\x03");
    Image8u image;
    ASSERT_TRUE(image.LoadImage("%s", Path("short.pgm").c_str()));
    ASSERT_EQ(image.GetXSize(), 4);
    ASSERT_EQ(image.GetYSize(), 2);
    const int expected[] = {1, 2, 3, 255, 255, 255, 255, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(*image.Pixel(i % 4, i / 4, 0), expected[i]) << i;
    CKivImgTempl<float, 32> floats;
    ASSERT_TRUE(floats.LoadImage("%s", Path("short.pgm").c_str()));
    EXPECT_EQ(MaxDifference(floats, image), 0);

    // The same bytes under another name: no fallback.
    WriteText(Path("short.ppm"), "P5 4 2 255\n\x01\x02\x03");
    EXPECT_FALSE(image.LoadImage("%s", Path("short.ppm").c_str()));
    // No reader at all (no white space after the magic): the fallback is not tried.
    WriteText(Path("nospace.pgm"), std::string("P5#\n4 2 255\n\x01\x02\x03\x04\x05\x06\x07\x08"));
    EXPECT_FALSE(image.LoadImage("%s", Path("nospace.pgm").c_str()));
    EXPECT_EQ(image.GetXSize(), 4);
}

}  // namespace
}  // namespace codec_test
