// The format list, reader choice by the file's leading bytes, writer choice by extension.
#include <memory>

#include "codec_test_util.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

// Checks how a file is matched to a format: the ordered list of six formats, the writer picked
// from the name's extension, and the reader picked from the leading bytes. The later tests save
// pictures or write raw bytes into scratch paths, then look at what was written, which reader
// kivFindReader returns, and what a load leaves behind. Refused files matter as much as accepted
// ones: a failed load must keep the old image and record an error.
TEST(FormatList, FormatsDescriptionsAndExtensionsInOrder) {
    const struct {
        const char* description;
        std::vector<std::string> extensions;
    } expected[] = {
        {"Windows bitmap (*.bmp;*.dib)", {"bmp", "dib"}},
        {"JPEG files (*.jpeg;*.jpg;*.jpe)", {"jpeg", "jpg", "jpe"}},
        {"Sun raster files (*.sr;*.ras)", {"sr", "ras"}},
        {"Portable image format (*.pbm;*.pgm;*.ppm)", {"pbm", "pgm", "ppm"}},
        {"TIFF Files (*.tiff;*.tif)", {"tiff", "tif"}},
        {"PNG files (*.png)", {"png"}},
    };
    ASSERT_EQ(kivFormatCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const CKivImageFormat* format = kivGetFormat(i);
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->GetDescription(), expected[i].description);
        EXPECT_EQ(format->GetExtensions(), expected[i].extensions);
    }
    // An index just past the end gives null instead of an entry.
    EXPECT_EQ(kivGetFormat(6), nullptr);
}

TEST(FormatList, WriterExtensionIsTheAlphanumericRunAfterTheLastDot) {
    // In a.jpg~ the tilde ends the run, and in dir.d/file the last dot belongs to the folder, so
    // the slash ends it after d. Letter case is kept, as TIF shows.
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"a.bmp", "bmp"},     {"a.b.TIF", "TIF"},  {"a.jpg~", "jpg"}, {"a.", ""},
        {"noextension", ""},  {"dir.d/file", "d"}, {".ras", "ras"},   {"x.p2m", "p2m"},
        {"a.tif.bak", "bak"}, {"a.bmp;1", "bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kivWriterExtension(c.name), c.extension) << c.name;
    }
}

class Choice : public ScratchTest {};

// The writer is chosen by extension without regard to case; the file it writes carries the
// signature of that format.
TEST_F(Choice, WriterByExtension) {
    // Only the last extension counts: p.bmp.txt is refused, while q.txt.bmp becomes a bitmap. The
    // grey pictures go to .pgm and .pbm, the colour ones to .ppm.
    const struct {
        const char* name;
        const char* signature;  // leading bytes of the file, empty when no file is written
        int channels;
    } cases[] = {
        {"a.bmp", "BM", 3},
        {"b.DIB", "BM", 1},
        {"c.Jpeg", "\xFF\xD8\xFF", 3},
        {"d.JPG", "\xFF\xD8\xFF", 1},
        {"e.jpe", "\xFF\xD8\xFF", 3},
        {"f.SR", "\x59\xA6\x6A\x95", 1},
        {"g.ras", "\x59\xA6\x6A\x95", 3},
        {"h.PPM", "P6", 3},
        {"i.pgm", "P5", 1},
        {"j.Pbm", "P4", 1},
        {"k.TIFF", "MM", 3},
        {"l.tif", "II", 1},
        {"m.png", "\x89PNG", 3},
        {"m.PNG", "\x89PNG", 1},
        {"m.webp", "", 3},
        {"n", "", 3},
        {"o.", "", 1},
        {"p.bmp.txt", "", 3},
        {"q.txt.bmp", "BM", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image8u picture = DrawPicture(9, 5, c.channels);
        const std::string path = Path(c.name);
        const bool expected = c.signature[0] != '\0';
        // The first argument is a format string, so the path goes through %s and a percent sign in
        // it stays plain text.
        EXPECT_EQ(picture.SaveImage("%s", path.c_str()), expected);
        // A refused save must not leave an empty file behind.
        EXPECT_EQ(FileExists(path), expected);
        if (!expected) continue;
        const std::vector<unsigned char> bytes = ReadBytes(path);
        const std::string signature(c.signature);
        // Guards the byte accesses below against a file shorter than its signature.
        ASSERT_GE(bytes.size(), signature.size());
        // TIFF may be written in either byte order.
        if (signature == "MM" || signature == "II") {
            // The two letters must agree with each other, but not with the table entry.
            EXPECT_TRUE((bytes[0] == 'I' && bytes[1] == 'I') ||
                        (bytes[0] == 'M' && bytes[1] == 'M'));
        } else {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + signature.size()), signature);
        }
    }
}

// The reader is chosen by content: the extension does not matter.
TEST_F(Choice, ReaderByContentWhateverTheExtension) {
    const Image8u picture = DrawPicture(16, 12, 3);
    ASSERT_TRUE(picture.SaveImage("%s", Path("true.jpg").c_str()));
    ASSERT_TRUE(picture.SaveImage("%s", Path("true.bmp").c_str()));
    std::filesystem::copy_file(Path("true.jpg"), Path("jpeg_named.bmp"));
    std::filesystem::copy_file(Path("true.bmp"), Path("bitmap_named.tif"));
    std::filesystem::copy_file(Path("true.bmp"), Path("bitmap_without_extension"));

    // JPEG is lossy, so the renamed copy is compared with a decoding of the same bytes. The bitmap
    // keeps its pixels and is compared with the picture itself.
    Image8u reference;
    ASSERT_TRUE(reference.LoadImage("%s", Path("true.jpg").c_str()));
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", Path("jpeg_named.bmp").c_str()));
    EXPECT_EQ(MaxDifference(loaded, reference), 0);
    ASSERT_TRUE(loaded.LoadImage("%s", Path("bitmap_named.tif").c_str()));
    EXPECT_EQ(MaxDifference(loaded, picture), 0);
    ASSERT_TRUE(loaded.LoadImage("%s", Path("bitmap_without_extension").c_str()));
    EXPECT_EQ(MaxDifference(loaded, picture), 0);
}

// Files whose leading bytes match no signature are refused, and the object keeps its image.
TEST_F(Choice, UnknownContentIsRefusedAndTheObjectKept) {
    const Image8u picture = DrawPicture(20, 10, 3);
    // The length is given because of the embedded zero bytes. Without it the string would end
    // after 5 characters.
    const std::string webp("RIFF\x24\0\0\0WEBPVP8 ", 16);
    WriteText(Path("real.webp"), webp);
    WriteText(Path("webp_named.bmp"), webp);
    WriteText(Path("text.pgm"), "hello, world\n");
    WriteText(Path("empty.bmp"), "");
    // A directory carries a valid extension but cannot be read as a file, which gives an open
    // error with EISDIR.
    std::filesystem::create_directory(Path("folder.bmp"));
    const struct {
        const char* name;
        eKivError error;
        // The system's errno, or 0 when the file was read and just matched no signature.
        int errorNumber;
    } cases[] = {
        {"real.webp", kivErrorNoReader, 0},   {"webp_named.bmp", kivErrorNoReader, 0},
        {"text.pgm", kivErrorNoReader, 0},    {"empty.bmp", kivErrorNoReader, 0},
        {"folder.bmp", kivErrorOpen, EISDIR}, {"missing.bmp", kivErrorOpen, ENOENT},
    };
    for (const auto& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        // The unique_ptr owns whatever is returned, so an unexpected reader is freed as well.
        EXPECT_EQ(std::unique_ptr<CKivImageReader>(kivFindReader(Path(name).c_str())), nullptr);
        Image8u bytes = picture;  // shares the picture's body
        CKivImgTempl<float, 32> floats;
        floats = picture;
        // Taken by read access, which leaves the body shared. An equal address afterwards shows
        // that the failed load did not swap the buffer.
        const char* before = bytes.GetBufferConst();
        EXPECT_FALSE(bytes.LoadImage("%s", Path(name).c_str()));
        EXPECT_FALSE(floats.LoadImage("%s", Path(name).c_str()));
        EXPECT_EQ(bytes.GetBufferConst(), before);
        EXPECT_EQ(MaxDifference(bytes, picture), 0);
        EXPECT_EQ(MaxDifference(floats, picture), 0);
        // This is the error of the second load, the one into floats. The comparisons in between
        // must not reset it.
        EXPECT_EQ(kivLastError(), c.error);
        EXPECT_EQ(kivLastErrno(), c.errorNumber);
    }
}

// A format takes part only when at least its signature's length was read.
TEST_F(Choice, SignaturesNeedTheirWholeLength) {
    // Each format has its own length: 2 bytes do for BM, JPEG needs 3, Sun raster and TIFF 4. The
    // P formats need a digit from 1 to 6 and then white space, so P5 alone or P5# is refused.
    // Strings with a zero byte are given their length, or they would be cut short.
    const struct {
        const char* name;
        std::string bytes;
        bool reader;
    } cases[] = {
        {"bm", "BM", true},
        {"b", "B", false},
        {"jpeg3", "\xFF\xD8\xFF", true},
        {"jpeg2", "\xFF\xD8", false},
        {"sun3", "\x59\xA6\x6A", false},
        {"sun4", "\x59\xA6\x6A\x95", true},
        {"p5", "P5\n", true},
        {"p6tab", "P6\t", true},
        {"p1", "P1 ", true},
        {"p5comment", "P5#", false},
        {"p7", "P7 ", false},
        {"p0", "P0 ", false},
        {"p5short", "P5", false},
        {"intel3", std::string("II*", 3), false},
        {"intel4", std::string("II*\0", 4), true},
        {"motorola", std::string("MM\0*", 4), true},
        {"mixed", std::string("IM*\0", 4), false},
        {"bigtiff", std::string("II+\0", 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(Path(c.name), c.bytes);
        // The names have no extension, so the content alone decides. The reader already knows its
        // file, which is why ReadHeader takes no path.
        std::unique_ptr<CKivImageReader> reader(kivFindReader(Path(c.name).c_str()));
        EXPECT_EQ(reader != nullptr, c.reader);
        // Only a signature: the header step fails.
        if (reader) EXPECT_FALSE(reader->ReadHeader());
    }
}

}  // namespace
}  // namespace codec_test
