// LoadImage and SaveImage as members: what a load does to the object, file-name formatting and
// failures of the file system.
#include <unistd.h>

#include "codec_test_util.h"

namespace codec_test {
namespace {

class Members : public ScratchTest {};

TEST_F(Members, LoadedImageIsPrivateWithDefaultStringsAndNoROI) {
    ASSERT_TRUE(DrawPicture(24, 16, 3).SaveImage("%s", Path("colour.jpg").c_str()));
    ASSERT_TRUE(DrawPicture(24, 16, 1).SaveImage("%s", Path("grey.bmp").c_str()));
    const struct {
        const char* file;
        int channels;
        const char* model;
        const char* sequence;
    } cases[] = {{"colour.jpg", 3, "RGB", "BGR"}, {"grey.bmp", 1, "GRAY", "GRAY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The object already holds an image of the file's size, with a ROI and other strings,
        // and shares it with another object.
        Image8u image(24, 16, c.channels);
        image.SetColorModel("HSV\0", "VSH\0");
        image.SetROI(1, 2, 3, 4, 0);
        Image8u other = image;
        ASSERT_TRUE(image.LoadImage("%s", Path(c.file).c_str()));
        EXPECT_EQ(image.GetCSize(), c.channels);
        EXPECT_EQ(ModelOf(image), std::string(c.model).append(4 - std::strlen(c.model), '\0'));
        EXPECT_EQ(SequenceOf(image),
                  std::string(c.sequence).append(4 - std::strlen(c.sequence), '\0'));
        EXPECT_FALSE(image.HasROI());
        EXPECT_NE(image.GetBufferConst(), other.GetBufferConst());
        // The other holder keeps the old image.
        EXPECT_TRUE(other.HasROI());
        EXPECT_EQ(*other.Pixel(5, 5, 0), 0);
    }
}

// Rows are padded to 32 bytes; a loaded image has no stale bytes in the padding.
TEST_F(Members, LoadedRowsHaveClearedPadding) {
    const char* extensions[] = {"bmp", "jpg", "ras", "pgm", "tif"};
    for (const char* extension : extensions) {
        SCOPED_TRACE(extension);
        const std::string path = Path(std::string("padded.") + extension);
        ASSERT_TRUE(DrawPicture(37, 23, 1).SaveImage("%s", path.c_str()));
        {
            Image8u dirty(37, 23, 1);  // leaves a block of that size full of 0xFF to the heap
            dirty.Assign(255);
        }
        Image8u loaded;
        ASSERT_TRUE(loaded.LoadImage("%s", path.c_str()));
        ASSERT_EQ(loaded.GetWidthStep(), 64);
        for (int y = 0; y < 23; ++y) {
            for (int i = 37; i < 64; ++i)
                ASSERT_EQ(loaded.GetBufferConst(0, y)[i], 0) << y << "," << i;
        }
    }
}

// A failed load changes nothing: not the header, not the buffer, not the pixels; also when the
// header step succeeds and the data step fails.
TEST_F(Members, FailedLoadLeavesTheObjectAsItWas) {
    ASSERT_TRUE(DrawPicture(40, 30, 3).SaveImage("%s", Path("full.bmp").c_str()));
    const std::vector<unsigned char> full = ReadBytes(Path("full.bmp"));
    WriteBytes(Path("truncated.bmp"), std::vector<unsigned char>(full.begin(), full.begin() + 200));
    WriteText(Path("text.bmp"), "just text");
    const char* files[] = {"truncated.bmp", "text.bmp", "missing.bmp"};
    const eIplBase_Type types[] = {eIpl8u, eIpl16u, eIpl32f};
    const Image8u picture = DrawPicture(11, 7, 1);
    for (const char* file : files) {
        for (eIplBase_Type type : types) {
            SCOPED_TRACE(std::string(file) + " type " + std::to_string(type));
            CKivImgBase image(type);
            image = picture;
            image.SetROI(1, 1, 2, 2, 0);
            const char* buffer = image.GetBufferConst();
            EXPECT_FALSE(image.LoadImage("%s", Path(file).c_str()));
            EXPECT_EQ(image.GetBufferConst(), buffer);
            EXPECT_EQ(image.GetXSize(), 11);
            EXPECT_EQ(image.GetCSize(), 1);
            EXPECT_TRUE(image.HasROI());
            EXPECT_EQ(MaxDifference(image, picture), 0);
        }
    }
}

TEST_F(Members, NamesAreFormattedOnce) {
    const Image8u picture = DrawPicture(6, 4, 1);
    ASSERT_TRUE(picture.SaveImage("%s/frame%03d.%s", dir.c_str(), 7, "tif"));
    EXPECT_TRUE(FileExists(Path("frame007.tif")));
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s/frame%03d.tif", dir.c_str(), 7));
    EXPECT_EQ(MaxDifference(loaded, picture), 0);

    // Two percent signs name one, for the direct path and for a converted save alike.
    CKivImgTempl<float, 32> floats;
    floats = picture;
    const std::string pattern = dir + "/100%%_%s.bmp";
    ASSERT_TRUE(picture.SaveImage(pattern.c_str(), "bytes"));
    ASSERT_TRUE(floats.SaveImage(pattern.c_str(), "floats"));
    EXPECT_TRUE(FileExists(Path("100%_bytes.bmp")));
    EXPECT_TRUE(FileExists(Path("100%_floats.bmp")));
    CKivImgTempl<float, 32> back;
    ASSERT_TRUE(back.LoadImage(pattern.c_str(), "floats"));
    EXPECT_EQ(MaxDifference(back, picture), 0);
}

// At most 259 characters after formatting; a longer name touches nothing.
TEST_F(Members, NamesOfMoreThan259CharactersAreRefused) {
    const Image8u picture = DrawPicture(6, 4, 3);
    const std::string head = dir + "/";
    ASSERT_LT(head.size() + 4, 200u);
    const std::string longest = head + std::string(259 - head.size() - 4, 'n') + ".bmp";
    const std::string tooLong = head + std::string(260 - head.size() - 4, 'n') + ".bmp";
    ASSERT_EQ(longest.size(), 259u);
    ASSERT_EQ(tooLong.size(), 260u);
    EXPECT_TRUE(picture.SaveImage("%s", longest.c_str()));
    Image8u image;
    EXPECT_TRUE(image.LoadImage("%s", longest.c_str()));
    EXPECT_EQ(MaxDifference(image, picture), 0);

    const size_t files = std::distance(std::filesystem::directory_iterator(dir),
                                       std::filesystem::directory_iterator());
    CKivImgTempl<float, 32> floats;
    floats = picture;
    EXPECT_FALSE(picture.SaveImage("%s", tooLong.c_str()));
    EXPECT_FALSE(floats.SaveImage("%s", tooLong.c_str()));
    // The same length reached through the arguments.
    EXPECT_FALSE(picture.SaveImage("%s%s", head.c_str(), tooLong.c_str() + head.size()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(files));
    // Cut to 259 characters, these names would be that of the existing file.
    const std::vector<unsigned char> before = ReadBytes(longest);
    EXPECT_FALSE(DrawPicture(6, 4, 1).SaveImage("%sx", longest.c_str()));
    EXPECT_EQ(ReadBytes(longest), before);
    Image8u other(3, 3, 1);
    const char* buffer = other.GetBufferConst();
    EXPECT_FALSE(other.LoadImage("%sx", longest.c_str()));
    EXPECT_EQ(other.GetBufferConst(), buffer);
    EXPECT_EQ(other.GetXSize(), 3);
    EXPECT_FALSE(image.LoadImage(nullptr));
    EXPECT_FALSE(picture.SaveImage(nullptr));
}

TEST_F(Members, SaveFailsWhenTheFileCannotBeWritten) {
    const Image8u small = DrawPicture(4, 4, 1);
    const Image8u large = DrawPicture(400, 300, 3);
    // A full device: small files fail at the flush, large ones at the write.
    std::filesystem::create_symlink("/dev/full", Path("full.bmp"));
    std::filesystem::create_symlink("/dev/full", Path("full.tif"));
    EXPECT_FALSE(small.SaveImage("%s", Path("full.bmp").c_str()));
    EXPECT_FALSE(large.SaveImage("%s", Path("full.tif").c_str()));
    EXPECT_FALSE(small.SaveImage("%s", Path("no/such/folder/a.bmp").c_str()));
    // Nothing to write.
    EXPECT_FALSE(Image8u().SaveImage("%s", Path("empty.bmp").c_str()));
    EXPECT_FALSE((CKivImgTempl<float, 32>().SaveImage("%s", Path("empty.tif").c_str())));
    EXPECT_FALSE(FileExists(Path("empty.bmp")));
    EXPECT_FALSE(FileExists(Path("empty.tif")));
}

}  // namespace
}  // namespace codec_test
