// Loads that must fail: pictures the codec refuses before decoding anything, files that announce
// far more than they hold, cut scans; and loading and saving from many threads at once.
#include <sys/inotify.h>
#include <unistd.h>

#include <iostream>
#include <random>
#include <thread>

#include "codec_test_util.h"
#include "core/core_internal.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

// A picture of noise as the library's writer for the extension encodes it.
std::vector<unsigned char> Encode(const std::string& extension, int channels, int width = 40,
                                  int height = 30) {
    Image8u picture(width, height, channels);
    // The seed depends only on the size and channel count, so a repeated call encodes the same
    // noise: 40 x 30 with three channels gives 40 * 131 + 30 * 7 + 3 = 5453.
    std::mt19937 random(static_cast<unsigned>(width * 131 + height * 7 + channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                *picture.Pixel(x, y, c) = static_cast<unsigned char>(random() & 0xFF);
            }
        }
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kiv_encoded_" + std::to_string(getpid()) + extension))
                                 .string();
    EXPECT_TRUE(picture.SaveImage("%s", path.c_str())) << extension;
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::remove(path.c_str());
    return bytes;
}

// Offset of the first occurrence of the marker 0xFF m, or the size.
size_t FindMarker(const std::vector<unsigned char>& jpeg, unsigned char m) {
    // The search starts behind the two-byte start marker and goes byte by byte without following
    // segment lengths, so a matching pair inside an earlier segment would be found first.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == m) return i;
    }
    return jpeg.size();
}

std::vector<unsigned char> Cut(const std::vector<unsigned char>& bytes, size_t size) {
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}

void PutLe(std::vector<unsigned char>* b, size_t at, unsigned long v, int n) {
    // The lowest byte goes first: 42 in two bytes becomes 2A 00. The vector is not grown, so it
    // must already hold at + n bytes.
    for (int i = 0; i < n; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// An uncompressed little-endian TIFF of one strip with the given samples.
std::vector<unsigned char> Tiff(int width, int height, int bits, int photometric,
                                const std::vector<unsigned char>& strip, bool palette) {
    // In the file an entry takes 12 bytes: two each for tag and kind, four each for count and
    // value. Kind 3 is a 16-bit number, kind 4 a 32-bit one.
    struct Entry {
        unsigned tag, kind;
        unsigned long count, value;
    };
    const unsigned long colorMapSize = palette ? 3UL << bits : 0;
    // TIFF wants ascending tags. The strip offset (273) starts as 0, because it depends on how
    // many entries the directory ends up with.
    std::vector<Entry> entries = {{256, 3, 1, static_cast<unsigned long>(width)},
                                  {257, 3, 1, static_cast<unsigned long>(height)},
                                  {258, 3, 1, static_cast<unsigned long>(bits)},
                                  {259, 3, 1, 1},
                                  {262, 3, 1, static_cast<unsigned long>(photometric)},
                                  {273, 4, 1, 0},
                                  {277, 3, 1, 1},
                                  {278, 3, 1, static_cast<unsigned long>(height)},
                                  {279, 4, 1, static_cast<unsigned long>(strip.size())}};
    if (palette) entries.push_back({320, 3, colorMapSize, 0});
    const size_t directory = 8;
    // The directory is a two-byte count, the entries and a four-byte link to the next directory.
    // Without a palette, nine entries put the strip at 8 + 2 + 108 + 4 = 122. An 8-bit palette
    // adds an entry and 3 * 256 numbers of two bytes, so the map starts at 134 and the strip at
    // 1670.
    const size_t after = directory + 2 + 12 * entries.size() + 4;
    const size_t mapAt = after;
    const size_t stripAt = mapAt + 2 * colorMapSize;
    // The zero fill leaves the link to the next directory at 0, which ends the chain, and clears
    // the unused half of two-byte values.
    std::vector<unsigned char> b(stripAt + strip.size(), 0);
    b[0] = 'I';
    b[1] = 'I';
    PutLe(&b, 2, 42, 2);
    PutLe(&b, 4, directory, 4);
    PutLe(&b, directory, entries.size(), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry e = entries[i];
        if (e.tag == 273) e.value = stripAt;
        if (e.tag == 320) e.value = mapAt;
        const size_t at = directory + 2 + 12 * i;
        PutLe(&b, at, e.tag, 2);
        PutLe(&b, at + 2, e.kind, 2);
        PutLe(&b, at + 4, e.count, 4);
        // A single 16-bit value sits in the first two bytes of the four-byte field. The other
        // values take all four, among them the colour map's offset, whose kind is 3 but whose
        // count is above 1.
        PutLe(&b, at + 8, e.value, e.kind == 3 && e.count == 1 ? 2 : 4);
    }
    for (unsigned long i = 0; i < colorMapSize; ++i) PutLe(&b, mapAt + 2 * i, i * 4099 % 65536, 2);
    std::copy(strip.begin(), strip.end(), b.begin() + static_cast<ptrdiff_t>(stripAt));
    return b;
}

class Safety : public ScratchTest {
protected:
    // Loads the bytes into pre-filled images of three element types; each load must fail and
    // leave its image as it was.
    void ExpectRefused(const std::string& what, const std::vector<unsigned char>& bytes,
                       const std::string& extension) {
        SCOPED_TRACE(what);
        const std::string name = Path("file." + extension);
        WriteBytes(name, bytes);
        // The images hold a known picture beforehand, so that a failed load which resized, cleared
        // or partly filled them shows up as a difference.
        const Image8u keep = DrawPicture(7, 5, 3);
        Image8u bytes8(keep);
        CKivImgBase words(eIpl16u);
        words = keep;
        CKivImgTempl<float, 32> floats;
        floats = keep;
        EXPECT_FALSE(bytes8.LoadImage("%s", name.c_str()));
        EXPECT_FALSE(words.LoadImage("%s", name.c_str()));
        EXPECT_FALSE(floats.LoadImage("%s", name.c_str()));
        EXPECT_EQ(MaxDifference(bytes8, keep), 0);
        EXPECT_EQ(words.GetXSize(), 7);
        EXPECT_EQ(MaxDifference(words, keep), 0);
        EXPECT_EQ(MaxDifference(floats, keep), 0);
        for (int color = -1; color <= 1; ++color) {
            EXPECT_EQ(kivLoadImage(name.c_str(), color), nullptr) << color;
        }
    }
};

TEST_F(Safety, FilesTheDecoderCannotFillAreRefused) {
    const std::vector<unsigned char> jpeg = Encode(".jpg", 3, 64, 48);
    const size_t frame = FindMarker(jpeg, 0xC0);
    const size_t scan = FindMarker(jpeg, 0xDA);
    // 0xC0 marks a baseline frame header, 0xDA the scan. With three components the frame header
    // takes 2 marker bytes and 8 + 3 * 3 = 17 more, so it ends at frame + 19. A frame marker that
    // was not found yields the file's size, and the assertion fails then too.
    ASSERT_LT(frame + 19, scan);
    std::vector<unsigned char> paletted = Encode(".bmp", 1);
    // Headers of 14 + 40 = 54 bytes come before a colour table of 256 four-byte entries. The cut
    // at 54 + 500 below thus leaves 125 of them.
    ASSERT_GT(paletted.size(), 54u + 1024);
    ASSERT_GE(paletted[10] | (paletted[11] << 8), 54 + 1024);  // rows after the colour table
    std::vector<unsigned char> tiff = Encode(".tif", 3);
    // Bytes 4 to 7 hold the offset of the first directory, read as little-endian. The top byte is
    // widened first, since 128 or more shifted by 24 does not fit an int.
    const unsigned long tiffDirectory =
        tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (static_cast<unsigned long>(tiff[7]) << 24);
    const unsigned entries = tiff[tiffDirectory] | (tiff[tiffDirectory + 1] << 8);
    // A scan header for three components is 14 bytes long, so scan + 6 falls inside it. The last
    // JPEG case loses only the two-byte end marker. The TIFF keeps its directory and link but
    // nothing behind them.
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* extension;
    } cases[] = {
        {"jpeg cut after its frame header", Cut(jpeg, frame + 19), "jpg"},
        {"jpeg cut before its scan", Cut(jpeg, scan), "jpg"},
        {"jpeg cut inside the scan header", Cut(jpeg, scan + 6), "jpg"},
        {"jpeg cut at a tenth of its scan", Cut(jpeg, scan + (jpeg.size() - scan) / 10), "jpg"},
        {"jpeg cut just before its end", Cut(jpeg, jpeg.size() - 2), "jpg"},
        {"paletted bitmap cut inside its colour table", Cut(paletted, 54 + 500), "bmp"},
        {"bitmap cut inside its rows", Cut(paletted, paletted.size() - 7), "bmp"},
        {"tiff cut after its first directory", Cut(tiff, tiffDirectory + 2 + 12 * entries + 4),
         "tif"},
    };
    for (const auto& c : cases) ExpectRefused(c.what, c.bytes, c.extension);
}

// Tiny files whose headers announce huge pictures fail before anything is allocated for them.
TEST_F(Safety, HeadersWithoutTheirPicturesAreRefused) {
    std::vector<unsigned char> jpeg = Encode(".jpg", 3, 16, 16);
    const size_t frame = FindMarker(jpeg, 0xC0);
    // Marker, length and precision take five bytes; then come height and width, high byte first.
    // 14152 is stored as 55, 72, since 55 * 256 + 72 = 14152. The header now announces about 204
    // million pixels over a scan coded for 16 x 16.
    jpeg[frame + 5] = 14152 >> 8;  // height
    jpeg[frame + 6] = 14152 & 0xFF;
    jpeg[frame + 7] = 14390 >> 8;  // width
    jpeg[frame + 8] = 14390 & 0xFF;
    std::vector<unsigned char> bitmap = Encode(".bmp", 3, 4, 4);
    // Width and height are four-byte little-endian fields at offsets 18 and 22. At three bytes a
    // pixel the rows would take 2.7 billion bytes, more than a signed 32-bit size can express.
    PutLe(&bitmap, 18, 30000, 4);
    PutLe(&bitmap, 22, 30000, 4);
    std::vector<unsigned char> sun = Encode(".ras", 3, 4, 4);
    for (int i = 0; i < 4; ++i) sun[4 + i] = sun[8 + i] = i == 1 ? 0x70 : 0;  // 28672 x 28672
    // 46000 * 46000 = 2116000000 still fits a signed 32-bit integer, so a check for overflow alone
    // would not refuse this file.
    const std::string greymap = "P5 46000 46000 255\n";
    const std::string pixmap = "P6 20000 20000 255\n" + std::string(1000, 'x');
    const std::string text = "P2 20000 20000 255\n1 2 3\n";
    // The strip's byte count says 4, while the announced picture needs 900 million bytes.
    const std::vector<unsigned char> tiff = Tiff(30000, 30000, 8, 1, {1, 2, 3, 4}, false);
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* extension;
    } cases[] = {
        {"jpeg", jpeg, "jpg"},
        {"bitmap", bitmap, "bmp"},
        {"sun raster", sun, "ras"},
        {"binary greymap", std::vector<unsigned char>(greymap.begin(), greymap.end()), "pgm"},
        {"binary pixmap", std::vector<unsigned char>(pixmap.begin(), pixmap.end()), "ppm"},
        {"text greymap", std::vector<unsigned char>(text.begin(), text.end()), "pgm"},
        {"tiff", tiff, "tif"},
    };
    for (const auto& c : cases) ExpectRefused(c.what, c.bytes, c.extension);

    // A damaged greymap still loads through the fallback, its missing bytes white.
    WriteText(Path("half.pgm"), "P5 2000 1000 255\n" + std::string(1100000, '\x07'));
    // The header asks for 2000 * 1000 bytes and 1100000 are there, so the data ends after row 549.
    // The first pixel checked comes from the file, the last one from the fill.
    Image8u half;
    ASSERT_TRUE(half.LoadImage("%s", Path("half.pgm").c_str()));
    EXPECT_EQ(*half.Pixel(0, 0, 0), 7);
    EXPECT_EQ(*half.Pixel(1999, 999, 0), 255);
}

// How often the file was opened while load ran.
template <class Load>
int OpensDuring(const std::string& name, Load load) {
    // Non-blocking mode lets the loop below end when the queue is empty; a blocking read would
    // hang there. The failure value -1 never equals the 1 that the callers expect, so a missing
    // watcher fails the test.
    const int watcher = inotify_init1(IN_NONBLOCK);
    if (watcher < 0) return -1;
    inotify_add_watch(watcher, name.c_str(), IN_OPEN);
    load();
    int opens = 0;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(watcher, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_OPEN) != 0) ++opens;
            // Events vary in length: a name of e->len bytes may follow the fixed part, and the
            // next event starts behind it.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    close(watcher);
    return opens;
}

// A load opens its file once, whether it succeeds, fails, or falls back to the greymap reader.
TEST_F(Safety, ALoadOpensItsFileOnce) {
    std::vector<std::string> names;
    for (const char* e : {"bmp", "jpg", "ras", "pgm", "tif"}) {
        names.push_back(Path(std::string("picture.") + e));
        ASSERT_TRUE(DrawPicture(40, 30, 1).SaveImage("%s", names.back().c_str()));
    }
    names.push_back(Path("short.pgm"));
    // The header asks for 4 * 2 = 8 samples and three follow, which sends this file to the
    // fallback reader.
    WriteText(names.back(), "P5 4 2 255\n\x01\x02\x03");
    names.push_back(Path("broken.jpg"));
    // names[1] is picture.jpg, so the order of the extensions above matters.
    WriteBytes(names.back(), Cut(ReadBytes(names[1]), 200));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Image8u bytes;
        CKivImgTempl<float, 32> floats;
        EXPECT_EQ(OpensDuring(name, [&] { bytes.LoadImage("%s", name.c_str()); }), 1);
        EXPECT_EQ(OpensDuring(name, [&] { floats.LoadImage("%s", name.c_str()); }), 1);
    }
}

// Odd rows of a Sun raster are padded to 16 bits; the pad bytes of a saved file are zero.
TEST_F(Safety, SavedSunRasterRowsArePaddedWithZeros) {
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const std::string name = Path("odd.ras");
        ASSERT_TRUE(DrawPicture(45, 9, channels).SaveImage("%s", name.c_str()));
        const std::vector<unsigned char> file = ReadBytes(name);
        ASSERT_GE(file.size(), 32u);
        const size_t map = (static_cast<size_t>(file[30]) << 8) | file[31];
        // 45 or 135 bytes are odd, so each row carries one pad byte and takes 46 or 136. The pad
        // of row y follows its used bytes, behind the 32-byte header and a colour map whose length
        // is read from the header's last two bytes.
        const size_t used = 45 * static_cast<size_t>(channels);
        const size_t row = used + 1;
        ASSERT_GE(file.size(), 32 + map + row * 9);
        for (int y = 0; y < 9; ++y) EXPECT_EQ(file[32 + map + row * y + used], 0) << y;
    }
}

// Loads and saves of good and damaged pictures on eight threads, each on its own objects, give
// what one thread gives, and leave the process's streams as they were.
TEST_F(Safety, ManyThreadsLoadAndSaveAtOnce) {
    const char* extensions[] = {"bmp", "jpg", "ras", "ppm", "tif"};
    std::vector<std::string> names;
    for (const char* e : extensions) {
        const std::string good = Path(std::string("good.") + e);
        ASSERT_TRUE(DrawPicture(96, 64, 3).SaveImage("%s", good.c_str()));
        names.push_back(good);
        const std::vector<unsigned char> bytes = ReadBytes(good);
        const std::string cut = Path(std::string("cut.") + e);
        WriteBytes(cut, Cut(bytes, bytes.size() / 3));
        names.push_back(cut);
    }
    std::vector<int> expected;
    for (const std::string& name : names) {
        Image8u image;
        // The single-threaded result is the width, 96, or -1 for a refusal. It comes from byte
        // images while the threads load floats, so both element types have to agree on every file.
        expected.push_back(image.LoadImage("%s", name.c_str()) ? image.GetXSize() : -1);
    }
    std::streambuf* const cerrBuffer = std::cerr.rdbuf();
    std::FILE* const stderrFile = stderr;

    constexpr int kThreads = 8;
    // Each thread writes only its own element, so the counters need no lock; they are read after
    // the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable is captured by value because it moves on while the thread runs.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                for (size_t i = 0; i < names.size(); ++i) {
                    CKivImgTempl<float, 32> image;
                    const int got = image.LoadImage("%s", names[i].c_str()) ? image.GetXSize() : -1;
                    if (got != expected[i]) ++mismatches[static_cast<size_t>(t)];
                    if (got > 0) {
                        // Thread and file number in the name keep two threads from writing one
                        // file. Good and cut files alternate in names, so i / 2 gives the
                        // extension: files 4 and 5 are both "ras".
                        const std::string out = Path("out_" + std::to_string(t) + "_" +
                                                     std::to_string(i) + "." + extensions[i / 2]);
                        if (!image.SaveImage("%s", out.c_str()))
                            ++mismatches[static_cast<size_t>(t)];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
    EXPECT_EQ(std::cerr.rdbuf(), cerrBuffer);
    EXPECT_EQ(stderr, stderrFile);
}

}  // namespace
}  // namespace codec_test
