// The header query reads the header, not the picture: on a file grown past the size the library
// reads whole, it still names the picture's size.
#include <unistd.h>

#include "codec_test_util.h"

namespace codec_test {
namespace {

class HeaderQuery : public ScratchTest {};

TEST_F(HeaderQuery, ReadsOnlyTheHeaderOfEveryFormat) {
    // Past the 2^31 - 1 bytes a load reads; the file system keeps the growth sparse.
    const off_t grown = off_t{3} << 30;
    const Image8u colour = DrawPicture(100, 80, 3);
    for (const char* ext : {"bmp", "ras", "ppm", "tif", "png", "jpg"}) {
        const std::string path = Path(std::string("grown.") + ext);
        ASSERT_TRUE(colour.SaveImage("%s", path.c_str())) << ext;
        ASSERT_EQ(truncate(path.c_str(), grown), 0) << ext;
        tKivPictureInfo info = {};
        ASSERT_TRUE(kivReadPictureInfo(path.c_str(), &info)) << ext << ": " << kivLastErrorMessage();
        EXPECT_EQ(info.width, 100) << ext;
        EXPECT_EQ(info.height, 80) << ext;
        EXPECT_EQ(info.channels, 3) << ext;
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace codec_test
