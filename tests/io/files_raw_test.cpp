// Raw pixel files: rows without padding, nothing else.
#include <gtest/gtest.h>
#include <kiv/image.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "files_util.h"

namespace {

using files_test::AllTypes;
using files_test::ReadBytes;
using files_test::TempPath;

// The bytes of the rows without their padding, as a raw file holds them.
std::vector<unsigned char> RowBytes(const CKivImgBase& image) {
    // An image without rows skips the loop and gives an empty vector, which matches an empty file.
    std::vector<unsigned char> bytes;
    const int rowBytes = image.GetXSize() * image.GetCSize() * image.GetSizeofPixel();
    for (int y = 0; y < image.GetYSize(); ++y) {
        // The step between rows is counted in bytes, so the buffer is addressed as bytes whatever
        // the pixel type; only the first rowBytes of each step are copied.
        const unsigned char* row = reinterpret_cast<const unsigned char*>(image.GetBufferConst()) +
                                   static_cast<size_t>(y) * image.GetWidthStep();
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

TEST(RawFile, WritesRowsWithoutPaddingAndReadsThemBack) {
    CKivImgBase image(10, 3, 3, eIpl8u);
    // The pixels of a row take 10 * 3 = 30 bytes, so a step of 32 proves there is padding to leave
    // out; without it the test would show nothing.
    ASSERT_EQ(image.GetWidthStep(), 32);
    files_test::FillBytes(image, 1);
    const std::string path = TempPath("rgb.raw");
    ASSERT_TRUE(image.SaveRawFile("%s", path.c_str()));
    const std::vector<unsigned char> file = ReadBytes(path);
    // 3 rows of 30 bytes; with the padding written it would be 96.
    ASSERT_EQ(file.size(), 90u);
    EXPECT_EQ(file, RowBytes(image));

    CKivImgBase loaded(eIpl8u);
    ASSERT_TRUE(loaded.LoadRawFile(10, 3, 3, "%s", path.c_str()));
    ASSERT_EQ(loaded.GetXSize(), 10);
    ASSERT_EQ(loaded.GetYSize(), 3);
    ASSERT_EQ(loaded.GetCSize(), 3);
    EXPECT_EQ(RowBytes(loaded), file);
    // The padding of the loaded rows stays zero.
    for (int y = 0; y < 3; ++y) {
        // Bytes 30 and 31 of each 32-byte row lie behind the last pixel, where nothing from the
        // file may land.
        for (int x = 30; x < 32; ++x) EXPECT_EQ(loaded.GetBufferConst()[y * 32 + x], 0);
    }
}

TEST(RawFile, RoundTripsEveryTypeAndChannelCount) {
    uint32_t seed = 7;
    for (const files_test::TypeInfo& t : AllTypes()) {
        for (int channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(std::string(t.name) + " x" + std::to_string(channels));
            // With one channel, a width of 7 gives rows of 7 or 14 bytes for the one- and two-byte
            // types, so row lengths are not all multiples of four.
            CKivImgBase image(7, 5, channels, t.type);
            files_test::FillBytes(image, ++seed);
            const std::string path = TempPath(std::string(t.name) + std::to_string(channels));
            ASSERT_TRUE(image.SaveRawFile("%s", path.c_str()));
            const std::vector<unsigned char> file = ReadBytes(path);
            EXPECT_EQ(file.size(), static_cast<size_t>(7 * 5 * channels * image.GetSizeofPixel()));
            EXPECT_EQ(file, RowBytes(image));

            // A raw file carries no header: the pixel type comes from the object and the sizes
            // from the arguments of the load.
            CKivImgBase loaded(t.type);
            ASSERT_TRUE(loaded.LoadRawFile(7, 5, channels, "%s", path.c_str()));
            EXPECT_EQ(loaded.GetDepth(), t.depth);
            EXPECT_EQ(loaded.GetWidthStep(), image.GetWidthStep());
            EXPECT_EQ(RowBytes(loaded), file);
        }
    }
}

TEST(RawFile, IgnoresTheRegionOfInterest) {
    CKivImgBase image(6, 4, 1, eIpl16s);
    files_test::FillBytes(image, 3);
    // If the save followed this 2 x 2 region, the file would hold 2 * 2 * 2 = 8 bytes instead of
    // 48.
    image.SetROI(1, 1, 2, 2, 0);
    ASSERT_TRUE(image.HasROI());
    const std::string path = TempPath("roi.raw");
    ASSERT_TRUE(image.SaveRawFile("%s", path.c_str()));
    EXPECT_EQ(ReadBytes(path), RowBytes(image));
    // The size is spelled out from the full 6 x 4 image, so this check does not depend on what
    // RowBytes takes for the width and height.
    EXPECT_EQ(ReadBytes(path).size(), 6u * 4u * 2u);
}

TEST(RawFile, FileSizeAgainstRequestedSize) {
    // The file holds 12 bytes; loads of various sizes read what is there row by row.
    const std::string path = TempPath("twelve.raw");
    std::vector<unsigned char> bytes(12);
    // The values run from 1 to 12 and are never 0, so a zero in the image marks a byte that did
    // not come from the file.
    for (int i = 0; i < 12; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    files_test::WriteBytes(path, bytes.data(), bytes.size());

    // The flag complete is the expected result of the load: true when the file has at least width
    // * height * channels bytes.
    struct Case {
        int width, height, channels;
        bool complete;
    };
    const Case cases[] = {
        {4, 3, 1, true},                     // exactly the file
        {2, 3, 1, true},                     // fewer bytes than the file: the rest is ignored
        {6, 1, 2, true},  {5, 3, 1, false},  // 15 bytes needed: the last 3 stay zero
        {4, 4, 1, false}, {0, 0, 1, true},   // nothing to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.channels));
        // The old pixels are 99, so any that survive the load show up where a file value or a zero
        // is expected.
        CKivImgBase image(3, 3, 1, eIpl8u);
        image.Assign(99);
        // A short file makes the load return false, yet the new size and the bytes that were read
        // stay, which the checks below rely on.
        EXPECT_EQ(image.LoadRawFile(c.width, c.height, c.channels, "%s", path.c_str()), c.complete);
        ASSERT_EQ(image.GetXSize(), c.width);
        ASSERT_EQ(image.GetYSize(), c.height);
        // For the 0 x 0 case this is 0, but the loop bound is then 0 too, so the divisions by
        // rowBytes are never reached.
        const int rowBytes = c.width * c.channels;
        for (int k = 0; k < rowBytes * c.height; ++k) {
            const int y = k / rowBytes;
            const int x = k % rowBytes;
            // For 5 x 3, k = 11 is row 2, column 1 and expects 12, while k = 12 is the next column
            // and expects 0: a partly read row keeps its beginning.
            const int expected = k < 12 ? k + 1 : 0;
            EXPECT_EQ(
                static_cast<unsigned char>(image.GetBufferConst()[y * image.GetWidthStep() + x]),
                expected)
                << "byte " << k;
        }
    }
}

TEST(RawFile, MissingFileLeavesAZeroImageOfTheRequestedSize) {
    CKivImgBase image(3, 3, 1, eIpl32f);
    image.Assign(5.0f);
    // The folder does not exist, so the open fails; the object still takes the requested size and
    // loses its old pixels.
    EXPECT_FALSE(
        image.LoadRawFile(4, 2, 2, "%s/no/such/dir/x.raw", files_test::ScratchDir().c_str()));
    ASSERT_EQ(image.GetXSize(), 4);
    ASSERT_EQ(image.GetYSize(), 2);
    ASSERT_EQ(image.GetCSize(), 2);
    const std::vector<char> bytes = files_test::BufferBytes(image);
    for (char b : bytes) EXPECT_EQ(b, 0);
}

TEST(RawFile, SizesThatCannotBeAllocatedLeaveTheObjectAsItWas) {
    CKivImgBase image(3, 3, 1, eIpl16s);
    image.Assign(5);
    const std::vector<char> bytes = files_test::BufferBytes(image);
    // A row table of 2^31 - 1 entries for rows without pixels is refused.
    EXPECT_FALSE(image.LoadRawFile(0, 0x7FFFFFFF, 1, "/dev/null"));
    EXPECT_EQ(image.GetXSize(), 3);
    EXPECT_EQ(files_test::BufferBytes(image), bytes);
}

TEST(RawFile, LoadDoesNotWriteThroughASharedBody) {
    const std::string path = TempPath("shared.raw");
    const unsigned char bytes[4] = {1, 2, 3, 4};
    files_test::WriteBytes(path, bytes, sizeof(bytes));
    CKivImgBase a(2, 2, 1, eIpl8u);
    a.Assign(9);
    CKivImgBase b(a);
    // The size and type equal those b already has, the case where reusing the buffer in place
    // would also change a.
    ASSERT_TRUE(b.LoadRawFile(2, 2, 1, "%s", path.c_str()));
    EXPECT_EQ(a.GetBufferConst()[0], 9);
    EXPECT_EQ(a.GetBufferConst()[a.GetWidthStep() + 1], 9);
    EXPECT_EQ(b.GetBufferConst()[0], 1);
    EXPECT_EQ(b.GetBufferConst()[b.GetWidthStep() + 1], 4);
}

TEST(RawFile, LoadReplacesAnAttachedHeaderOfAnotherDepth) {
    // A float object holding an 8u record of the requested size reads the file as floats.
    CKivImgBase bytes(6, 2, 1, eIpl8u);
    bytes.Assign(200);
    const std::string record = TempPath("u8x6.bin");
    ASSERT_TRUE(bytes.SaveBinary("%s", record.c_str()));
    CKivImgBase floats(6, 2, 1, eIpl32f);
    files_test::FillBytes(floats, 3);
    const std::string path = TempPath("f32x6.raw");
    ASSERT_TRUE(floats.SaveRawFile("%s", path.c_str()));

    CKivImgBase image(eIpl32f);
    ASSERT_TRUE(image.LoadBinary("%s", record.c_str()));
    // The loaded record has replaced the header, so the object made for floats now describes 8-bit
    // pixels.
    ASSERT_EQ(image.GetDepth(), 8);
    // Width, height and channels already match, so comparing sizes alone would keep a buffer with
    // 12 pixel bytes for the 48 bytes in the file.
    ASSERT_TRUE(image.LoadRawFile(6, 2, 1, "%s", path.c_str()));
    EXPECT_EQ(image.GetDepth(), 32);
    EXPECT_EQ(RowBytes(image), RowBytes(floats));
}

TEST(RawFile, ReadOnlyFileLoads) {
    CKivImgBase image(5, 2, 1, eIpl16u);
    files_test::FillBytes(image, 11);
    const std::string path = TempPath("readonly.raw");
    // A read-only file left by an earlier run could make the save fail.
    std::remove(path.c_str());
    ASSERT_TRUE(image.SaveRawFile("%s", path.c_str()));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    CKivImgBase loaded(eIpl16u);
    // This is an EXPECT so that a failed load still reaches the chmod that makes the file writable
    // again.
    EXPECT_TRUE(loaded.LoadRawFile(5, 2, 1, "%s", path.c_str()));
    EXPECT_EQ(RowBytes(loaded), RowBytes(image));
    chmod(path.c_str(), 0644);
}

TEST(RawFile, EmptyImageGivesAnEmptyFile) {
    CKivImgBase image(eIpl8u);
    const std::string path = TempPath("empty.raw");
    // The old text has to go: a save that skipped opening the file because there are no pixels
    // would leave 12 bytes.
    files_test::WriteText(path, "old contents");
    ASSERT_TRUE(image.SaveRawFile("%s", path.c_str()));
    EXPECT_TRUE(files_test::Exists(path));
    EXPECT_EQ(ReadBytes(path).size(), 0u);
}

TEST(RawFile, FailedWritesAndBadNamesReturnFalse) {
    CKivImgBase image(64, 64, 1, eIpl8u);
    files_test::FillBytes(image, 5);
    // /dev/full can be opened but has no space for data, so the failure has to be noticed while
    // writing or closing, not at the open.
    EXPECT_FALSE(image.SaveRawFile("/dev/full"));
    EXPECT_FALSE(image.SaveRawFile("%s/no/such/dir/x.raw", files_test::ScratchDir().c_str()));
    EXPECT_FALSE(image.SaveRawFile(nullptr));
}

TEST(RawFile, NameLongerThan259CharactersTouchesNothing) {
    // The formatted name is 260 characters; its first 259 would name a creatable file.
    const std::string dir = files_test::ScratchDir() + "/";
    // The length 260 - dir.size() is unsigned and would wrap around for a path longer than 260.
    if (dir.size() > 200) GTEST_SKIP() << "scratch folder path too long";
    const std::string leaf(260 - dir.size(), 'r');
    const std::string full = dir + leaf;
    ASSERT_EQ(full.size(), 260u);
    const std::string cut = full.substr(0, 259);
    // A file left under the shortened name would make the Exists check below fail.
    std::remove(cut.c_str());

    CKivImgBase image(3, 2, 1, eIpl8u);
    image.Assign(42);
    const char* before = image.GetBufferConst();
    EXPECT_FALSE(image.SaveRawFile("%s", full.c_str()));
    EXPECT_FALSE(files_test::Exists(cut));

    // These 6 bytes are just enough for a 2 x 3 image, so a load that cut the name to 259
    // characters would succeed and change the shape from 3 x 2.
    files_test::WriteText(cut, "abcdef");
    EXPECT_FALSE(image.LoadRawFile(2, 3, 1, "%s", full.c_str()));
    EXPECT_EQ(image.GetXSize(), 3);
    EXPECT_EQ(image.GetYSize(), 2);
    // The same pointer shows that the name is refused before the image is reallocated, whereas a
    // file that cannot be opened gives a zero image.
    EXPECT_EQ(image.GetBufferConst(), before);
    EXPECT_EQ(image.GetBufferConst()[0], 42);
    std::remove(cut.c_str());
}

}  // namespace
