// The reason of every failed load and save: its code, errno and one line naming the file; and
// the writers' files against the ones the library saved before its codecs changed.
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "codec_test_util.h"

namespace codec_test {
namespace {

// Adds nothing to the scratch fixture but a suite name. The tests below make their files under
// Path() and then read the reason that a failed call leaves in kivLastError, kivLastErrno and
// kivLastErrorMessage.
class Reasons : public ScratchTest {};

// Names a reference file in the test data folder, which is read and not written here; Path() names
// the files made during the run.
std::string Saved(const std::string& leaf) {
    return std::string(KIV_TEST_DATA_DIR) + "/saved/" + leaf;
}

TEST_F(Reasons, EveryFailedLoadNamesItsFileAndCause) {
    const Image8u colour = DrawPicture(64, 48, 3);
    ASSERT_TRUE(colour.SaveImage("%s", Path("whole.jpg").c_str()));
    const std::vector<unsigned char> jpeg = ReadBytes(Path("whole.jpg"));
    // Dropping the last 200 bytes leaves the frame header whole, so kivReadPictureInfo still
    // succeeds and the load fails later, in the picture's data. That is why this case sets
    // inHeader to false.
    WriteBytes(Path("cut.jpg"), std::vector<unsigned char>(jpeg.begin(), jpeg.end() - 200));
    // A frame header announcing 14390 x 12152 pixels in a file of 250 bytes.
    std::vector<unsigned char> big(jpeg.begin(), jpeg.begin() + 250);
    // The search starts past the two-byte start marker and looks for FF C0, the baseline frame
    // header. The bound i + 8 < big.size() keeps the last byte patched, at i + 8, inside the 250
    // bytes.
    for (size_t i = 2; i + 8 < big.size(); ++i) {
        if (big[i] == 0xFF && big[i + 1] == 0xC0) {
            // Two length bytes and a precision byte follow the marker, then height and width, high
            // byte first: 12152 is stored as 47, 120 and 14390 as 56, 54. Height comes first in
            // the file, while the message gives width first.
            big[i + 5] = 12152 >> 8, big[i + 6] = 12152 & 255;
            big[i + 7] = 14390 >> 8, big[i + 8] = 14390 & 255;
            break;
        }
    }
    WriteBytes(Path("big.jpg"), big);
    // The explicit lengths, 16 here and 18 below, are needed because the literals contain zero
    // bytes, at which a string built from the bare literal would end.
    WriteText(Path("x.webp"), std::string("RIFF\x24\0\0\0WEBPVP8 ", 16));
    // The four bytes at offset 14 hold the size of the bitmap's info header, low byte first, so 07
    // 00 00 00 is the 7 that the message reports.
    WriteText(Path("bad.bmp"), std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x07\0\0\0", 18));
    const struct {
        std::string name;
        eKivError error;
        // ENOENT where the system refused to open the file, 0 where the file opened and its
        // contents are at fault.
        int errorNumber;
        std::string message;
        bool inHeader = true;  // kivReadPictureInfo sees it too
    } cases[] = {
        {"a.jpg", kivErrorOpen, ENOENT,
         "cannot open '" + Path("a.jpg") + "': No such file or directory"},
        {"x.webp", kivErrorNoReader, 0,
         "'" + Path("x.webp") + "': no reader recognises the file's first bytes"},
        {"cut.jpg", kivErrorTruncated, 0,
         "'" + Path("cut.jpg") + "': the file ends inside the picture's data", false},
        {"big.jpg", kivErrorTooLarge, 0,
         "'" + Path("big.jpg") +
             "': the header announces 14390 \u00d7 12152 pixels, more than "
             "the file's 250 bytes can hold"},
        {"bad.bmp", kivErrorHeader, 0, "'" + Path("bad.bmp") + "': the bitmap header has 7 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reason must not depend on the depth of the image loaded into, so each file is tried
        // with 8-bit and with float pixels.
        for (eIplBase_Type type : {eIpl8u, eIpl32f}) {
            CKivImgBase image(type);
            EXPECT_FALSE(image.LoadImage("%s", Path(c.name).c_str()));
            EXPECT_EQ(kivLastError(), c.error);
            EXPECT_EQ(kivLastErrno(), c.errorNumber);
            EXPECT_EQ(std::string(kivLastErrorMessage()), c.message);
            tKivPictureInfo info;
            // This call can replace the reason left by LoadImage, so the checks of that reason
            // have to come before it.
            EXPECT_EQ(kivReadPictureInfo(Path(c.name).c_str(), &info), !c.inHeader);
            if (c.inHeader) EXPECT_EQ(kivLastError(), c.error);
        }
    }
    // A success keeps the last failure's reason, as errno is kept.
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", Path("whole.jpg").c_str()));
    // The expected code is the one left by bad.bmp, the last row of the table; a row added after
    // it changes the value to expect here.
    EXPECT_EQ(kivLastError(), kivErrorHeader);
}

TEST_F(Reasons, EveryFailedSaveNamesItsFileAndCause) {
    const Image8u grey = DrawPicture(9, 5, 1);
    const Image8u two(100, 3, 2);
    // On Linux /dev/full can be opened but refuses data with ENOSPC, so this save gets past the
    // opening and fails while writing.
    symlink("/dev/full", Path("full.bmp").c_str());
    const struct {
        const Image8u* image;
        std::string name;
        eKivError error;
        int errorNumber;
        std::string says;
    } cases[] = {
        {&grey, "out.webp", kivErrorNoWriter, 0, "': no writer takes the extension 'webp'"},
        // The extension follows the name's last dot, so the case puts one in the file's own
        // name: a dot in a folder above (a scratch folder such as /tmp/tmp.x1Y2) would count.
        {&grey, "out.", kivErrorNoWriter, 0, "': the name has no extension to choose a writer"},
        {&grey, "out.ppm", kivErrorNotTaken, 0, "': the format takes 3 channels, the image has 1"},
        {&two, "a.png", kivErrorNotTaken, 0,
         "': the format takes 1 or 3 channels, the image has 2"},
        {&grey, "no/such/out.bmp", kivErrorOpen, ENOENT, "': No such file or directory"},
        {&grey, "full.bmp", kivErrorWrite, ENOSPC, "': write failed: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.image->SaveImage("%s", Path(c.name).c_str()));
        EXPECT_EQ(kivLastError(), c.error);
        EXPECT_EQ(kivLastErrno(), c.errorNumber);
        const std::string message = kivLastErrorMessage();
        // The path and the text after it are matched as one piece; the words before the name are
        // left open.
        EXPECT_NE(message.find("'" + Path(c.name) + c.says), std::string::npos) << message;
        // A save refused before writing must leave no file behind. The write failure is left out
        // because full.bmp was already there as a link before the save.
        if (c.error != kivErrorWrite) {
            EXPECT_FALSE(FileExists(Path(c.name)));
        }
    }
}

// Raw, binary and text files report through the same pair.
TEST_F(Reasons, RawBinaryAndTextFilesToo) {
    CKivImgTempl<float, 32> image(4, 3, 1);
    ASSERT_TRUE(image.SaveBinary("%s", Path("whole.kiv").c_str()));
    const std::vector<unsigned char> record = ReadBytes(Path("whole.kiv"));
    // Eight bytes short, the header is intact but announces more pixels than the file holds, which
    // is reported as kivErrorTooLarge. The 50-byte file below ends inside the header and gives
    // kivErrorTruncated instead.
    WriteBytes(Path("cut.kiv"), std::vector<unsigned char>(record.begin(), record.end() - 8));
    WriteBytes(Path("short.kiv"), std::vector<unsigned char>(record.begin(), record.begin() + 50));
    std::vector<unsigned char> bad = record;
    bad[16] = 0x7F;  // the depth: 0x7F is none
    WriteBytes(Path("bad.kiv"), bad);
    WriteText(Path("ragged.txt"), "1 2 3\n4 5\n");
    WriteText(Path("raw.bin"), "abc");
    symlink("/dev/full", Path("full.txt").c_str());
    // With its extension the name has 304 characters, over the 255 that Linux file systems
    // commonly allow, so opening it fails with ENAMETOOLONG.
    const std::string longName = Path(std::string(300, 'n') + ".txt");
    CKivImgTempl<float, 32>* const im = &image;
    const auto at = [this](const std::string& leaf) { return Path(leaf); };
    // The calls are stored as functions and run in the loop below, so that each reason is read
    // right after its own call. The rows share one image: the saves work on what the failed loads
    // before them left of it.
    const struct {
        const char* what;
        std::function<bool()> call;
        eKivError error;
        int errorNumber;
    } cases[] = {
        {"missing raw file", [&] { return im->LoadRawFile(4, 3, 1, "%s", at("none").c_str()); },
         kivErrorOpen, ENOENT},
        {"short raw file", [&] { return im->LoadRawFile(4, 3, 1, "%s", at("raw.bin").c_str()); },
         kivErrorTruncated, 0},
        {"missing record", [&] { return im->LoadBinary("%s", at("none").c_str()); }, kivErrorOpen,
         ENOENT},
        {"record cut in its pixels", [&] { return im->LoadBinary("%s", at("cut.kiv").c_str()); },
         kivErrorTooLarge, 0},
        {"record cut in its header", [&] { return im->LoadBinary("%s", at("short.kiv").c_str()); },
         kivErrorTruncated, 0},
        {"record of an unknown depth", [&] { return im->LoadBinary("%s", at("bad.kiv").c_str()); },
         kivErrorHeader, 0},
        {"missing text", [&] { return im->LoadFromText("%s", at("none").c_str()); }, kivErrorOpen,
         ENOENT},
        {"ragged text", [&] { return im->LoadFromText("%s", at("ragged.txt").c_str()); },
         kivErrorData, 0},
        {"text name without extension", [&] { return im->SaveToText("%s", at("noext").c_str()); },
         kivErrorNoWriter, 0},
        {"text on a full disk", [&] { return im->SaveToText("%s", at("full.txt").c_str()); },
         kivErrorWrite, ENOSPC},
        {"raw file on a full disk", [&] { return im->SaveRawFile("%s", at("full.txt").c_str()); },
         kivErrorWrite, ENOSPC},
        {"record on a full disk", [&] { return im->SaveBinary("%s", at("full.txt").c_str()); },
         kivErrorWrite, ENOSPC},
        {"name of 300 characters", [&] { return im->SaveToText("%s", longName.c_str()); },
         kivErrorOpen, ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(kivLastError(), c.error) << kivLastErrorMessage();
        EXPECT_EQ(kivLastErrno(), c.errorNumber) << kivLastErrorMessage();
        EXPECT_EQ(std::string(kivLastErrorMessage()).find('\n'), std::string::npos);
    }
}

// A name is quoted with its control characters escaped, so that a message is one line.
TEST_F(Reasons, MessagesAreOneLine) {
    Image8u image;
    EXPECT_FALSE(image.LoadImage("%s", Path("a\nb\tc\x01.jpg").c_str()));
    // The doubled backslashes stand for the visible text \n, \t and \x01 in the message, where the
    // name itself holds the single bytes 10, 9 and 1.
    EXPECT_EQ(std::string(kivLastErrorMessage()),
              "cannot open '" + Path("a\\nb\\tc\\x01.jpg") + "': No such file or directory");
}

// Each thread keeps its own reason; a new thread has none.
TEST_F(Reasons, EachThreadHasItsOwn) {
    Image8u image;
    EXPECT_FALSE(image.LoadImage("%s", Path("missing.jpg").c_str()));
    // Both variables start with values that differ from the expected ones, so the checks pass only
    // if the new thread has replaced them. A reason shared between threads would show up as
    // kivErrorOpen again.
    eKivError other = kivErrorOpen;
    std::string otherMessage = "x";
    // The thread writes to these locals by reference; join() ends it before they are read.
    std::thread([&] {
        other = kivLastError();
        otherMessage = kivLastErrorMessage();
    }).join();
    EXPECT_EQ(other, kivErrorNone);
    EXPECT_EQ(otherMessage, "");
    EXPECT_EQ(kivLastError(), kivErrorOpen);
}

// Bitmaps, Sun rasters and PxM files are written byte for byte as the library wrote them with
// OpenCV's encoders, JPEG files too (libjpeg-turbo at quality 95 with its default sampling, as
// OpenCV wrote them); TIFF files decode to the same pixels.
TEST_F(Reasons, WritersGiveTheFilesSavedBefore) {
    const struct {
        const char* leaf;
        // True compares the files byte for byte; false compares the decoded pixels, since two TIFF
        // files can differ in bytes and hold the same picture.
        bool bytes;
    } cases[] = {
        {"saved_grey.bmp", true},   {"saved_colour.bmp", true},  {"saved_grey.ras", true},
        {"saved_colour.ras", true}, {"saved_grey.pgm", true},    {"saved_colour.ppm", true},
        {"saved_grey.pbm", true},   {"saved_grey.jpg", true},    {"saved_colour.jpg", true},
        {"saved_grey.tif", false},  {"saved_colour.tif", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const bool grey = std::string(c.leaf).find("grey") != std::string::npos;
        // The size and the drawing must stay those of the reference files, or the comparisons
        // fail. Width 37 also exercises row padding: a bitmap row of 37 grey bytes is stored as
        // 40, one of 111 colour bytes as 112.
        const Image8u picture = DrawPicture(37, 23, grey ? 1 : 3);
        ASSERT_TRUE(picture.SaveImage("%s", Path(c.leaf).c_str()));
        if (c.bytes) {
            EXPECT_EQ(ReadBytes(Path(c.leaf)), ReadBytes(Saved(c.leaf)));
            continue;
        }
        // Both files go through the same reader, so a difference in pixels comes from what the
        // files hold.
        Image8u now, before;
        ASSERT_TRUE(now.LoadImage("%s", Path(c.leaf).c_str()));
        ASSERT_TRUE(before.LoadImage("%s", Saved(c.leaf).c_str()));
        EXPECT_EQ(MaxDifference(now, before), 0);
    }
}

}  // namespace
}  // namespace codec_test
