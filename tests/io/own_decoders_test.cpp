// The library's own readers of bitmaps, Sun rasters and PxM files, on fixtures written by
// ImageMagick and netpbm (tests/data/pictures/MAKE.sh), each compared with the encoder's own
// reading of it; then damaged, truncated and oversized files, read from bytes in memory.
#include <gtest/gtest.h>
#include <kiv/image.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core_internal.h"
#include "io/io_internal.h"

namespace {

// Checks the picture loader from bytes in memory. Decode is the common path: it opens the bytes as
// a picture file, loads them, copies the image into a packed picture and sorts the outcome into
// decoded, refused or not recognised. The fixture tests walk kFixtures and compare against
// reference pixmaps. The later tests mostly build their input with Bitmap, Sun and Text, using
// PutLe and PutBe to patch fields where a header needs it. The loader's last error is shared
// state, so it has to be read before another load can replace it.
typedef std::vector<unsigned char> tBytes;

// The loader returns only an image or null, so a null is split by the last error: kivErrorNoReader
// gives kivOwnNotMine, any other error gives kivOwnRefused.
enum eKivOwnResult { kivOwnNotMine, kivOwnDecoded, kivOwnRefused };

// A loaded picture, rows packed.
struct tKivOwnPicture {
    int width = 0;
    int height = 0;
    bool color = false;
    // Samples in the loader's channel order: blue, green, red for a colour picture, one byte per
    // pixel for a grey one.
    std::vector<unsigned char> pixels;
};

// A file that can't be opened gives an empty vector, not an error, so the tests check the size
// before they use the bytes.
tBytes ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KIV_TEST_DATA_DIR) + "/pictures/" + name, std::ios::binary);
    return tBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A binary pixmap with maximum value 255 (the references): width, height and RGB bytes.
struct tReference {
    int width = 0;
    int height = 0;
    tBytes rgb;
};

// Accepts only the plain form of P6 header: three decimal numbers split by white space. A '#'
// comment stops the parse, because every number must begin with a digit. After a failure, ref may
// already hold a width and height but no pixels.
bool ParseReference(const tBytes& b, tReference* ref) {
    if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return false;
    size_t p = 2;
    long values[3] = {0, 0, 0};
    for (long& v : values) {
        while (p < b.size() && (b[p] == ' ' || b[p] == '\n' || b[p] == '\t' || b[p] == '\r')) ++p;
        if (p >= b.size() || b[p] < '0' || b[p] > '9') return false;
        while (p < b.size() && b[p] >= '0' && b[p] <= '9') v = v * 10 + (b[p++] - '0');
    }
    if (values[2] != 255 || p >= b.size()) return false;
    // Exactly one separator byte follows the maximum value. Skipping white space here as above
    // would swallow first samples that happen to equal 9, 10, 13 or 32.
    ++p;
    ref->width = static_cast<int>(values[0]);
    ref->height = static_cast<int>(values[1]);
    // The raster must fill the rest of the file exactly: a 3 x 2 reference needs 18 bytes, and 17
    // or 19 are both refused. The cast makes the product a size_t from its first factor on.
    if (b.size() - p != static_cast<size_t>(ref->width) * ref->height * 3) return false;
    ref->rgb.assign(b.begin() + static_cast<long>(p), b.end());
    return true;
}

// The bytes loaded as a file holding them would load (no reader: not mine).
eKivOwnResult Decode(const tBytes& bytes, tKivOwnPicture* out) {
    std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
    file->OpenBytes(bytes.data(), bytes.size(), "bytes");
    IplImage* image = kivLoadPicture(file, -1);
    // On failure, out is left as the caller set it; the truncation test relies on this with its
    // width of 99.
    if (image == nullptr) return kivLastError() == kivErrorNoReader ? kivOwnNotMine : kivOwnRefused;
    out->width = image->width;
    out->height = image->height;
    out->color = image->nChannels == 3;
    // Rows of the loaded image start widthStep bytes apart, which can exceed the bytes their
    // pixels take. Copying just this many from each row drops the padding, so pixels can be
    // indexed as one run.
    const size_t row = static_cast<size_t>(image->width) * image->nChannels;
    out->pixels.clear();
    for (int y = 0; y < image->height; ++y) {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(image->imageData) + y * image->widthStep;
        out->pixels.insert(out->pixels.end(), p, p + row);
    }
    // The image belongs to this function once loaded, so it is released after its rows are copied.
    kivDeallocate(image, KIV_FREE_ALL);
    return kivOwnDecoded;
}

// One fixture and what both fixture tests expect of it. The file's reference is found through its
// name, so a new entry needs a matching .ref.ppm beside it.
struct tFixture {
    const char* file;
    // Whether the picture must load with three channels; false expects one, even where the file
    // stores its greys through a palette.
    bool color;
    // Trailing bytes whose loss leaves every pixel in the file: end codes, a final line feed,
    // runs past the end of the last row.
    size_t slack;
};

const tFixture kFixtures[] = {
    {"bmp565_v5.bmp", true, 0},
    {"bmp555_v5.bmp", true, 0},
    {"bmp565_v4.bmp", true, 0},
    {"bmp565_topdown.bmp", true, 0},
    {"bmp565_v3_masks.bmp", true, 0},
    {"bmp555_v3_nomask.bmp", true, 0},
    {"bmp555_rgb.bmp", true, 0},
    {"rle8.bmp", true, 6},
    {"rle8_grey.bmp", false, 6},
    {"rle8_escapes.bmp", true, 2},
    {"rle4_escapes.bmp", true, 2},
    {"sun24_rgb.ras", true, 0},
    {"sun32_rgb.ras", true, 0},
    {"sun24_rle.ras", true, 0},
    {"sun32_rle.ras", true, 0},
    {"sun8_rle_grey.ras", false, 0},
    {"sun8_rle_map.ras", true, 0},
    {"sun1_rle.ras", false, 0},
    {"sun1_std.ras", false, 0},
    {"grey15.pgm", false, 0},
    {"grey15_plain.pgm", false, 4},
    {"color1023.ppm", true, 0},
    {"color100_plain.ppm", true, 5},
    // Read by libtiff and libpng, as ImageMagick reads them. Cuts of the next-directory word
    // that ends a TIFF lose no pixel, nor do cuts of the white point and chromaticities (64
    // bytes) that ImageMagick stores last in its colour TIFFs.
    {"tiff1_grey.tif", false, 4},
    {"tiff2_grey.tif", false, 4},
    {"tiff4_grey.tif", false, 4},
    {"tiff4_palette.tif", true, 64},
    {"tiff_tiled.tif", true, 64},
    {"tiff_planar.tif", true, 64},
    {"tiff16_zip.tif", true, 64},
    {"png_palette.png", true, 0},
    {"png_grey2.png", false, 0},
    {"png48_interlaced.png", true, 0},
    {"png_rgba.png", true, 0},
};

// Swaps the last extension for the reference's: "rle8.bmp" gives "rle8.ref.ppm". Two fixtures that
// differ only in extension would share one reference.
std::string Reference(const std::string& file) {
    return file.substr(0, file.rfind('.')) + ".ref.ppm";
}

TEST(OwnDecoders, FixturesLoadAsTheirEncodersReadThem) {
    for (const tFixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const tBytes bytes = ReadFixture(f.file);
        tReference ref;
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(ParseReference(ReadFixture(Reference(f.file)), &ref));
        tKivOwnPicture picture;
        ASSERT_EQ(kivOwnDecoded, Decode(bytes, &picture));
        ASSERT_EQ(ref.width, picture.width);
        ASSERT_EQ(ref.height, picture.height);
        ASSERT_EQ(f.color, picture.color);
        const size_t channels = picture.color ? 3 : 1;
        // The reference holds three bytes per pixel even for grey pictures, so its 18 bytes for 3
        // x 2 pixels match 18 colour bytes or 6 grey ones. This also keeps the indexing below
        // within picture.pixels.
        ASSERT_EQ(ref.rgb.size() / 3 * channels, picture.pixels.size());
        size_t wrong = 0;
        for (size_t i = 0; i < ref.rgb.size() / 3; ++i) {
            const unsigned char* want = &ref.rgb[3 * i];
            const unsigned char* got = &picture.pixels[channels * i];
            // The reference is red, green, blue and the loaded picture blue, green, red, hence the
            // crossed indices. A grey sample has to equal all three reference samples.
            const bool same = picture.color
                                  ? got[0] == want[2] && got[1] == want[1] && got[2] == want[0]
                                  : got[0] == want[0] && got[0] == want[1] && got[0] == want[2];
            // The counter moves only on a mismatch, so the first three bad pixels are reported by
            // position while the total still counts them all.
            if (!same && wrong++ < 3) {
                ADD_FAILURE() << "pixel " << i % ref.width << "," << i / ref.width;
            }
        }
        EXPECT_EQ(0u, wrong);
    }
}

// Every cut that loses pixel data is refused; no cut and no damaged byte of the headers
// makes a decoder read outside the file (the sanitizer build checks that).
TEST(OwnDecoders, TruncatedAndDamagedFilesAreRefusedSafely) {
    for (const tFixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        const tBytes bytes = ReadFixture(f.file);
        // Keeps the unsigned subtraction in the cut loop from wrapping, and stops at a fixture
        // that could not be read.
        ASSERT_GT(bytes.size(), f.slack);
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            const tBytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            tKivOwnPicture picture;
            // A marker no refused load may change: finding 99 afterwards shows that Decode wrote
            // nothing to the picture.
            picture.width = 99;
            const eKivOwnResult result = Decode(part, &picture);
            // Cuts inside the slack are still decoded, but either outcome is accepted. With a
            // slack of 6, a 100-byte file must fail at lengths 0 to 93 and may load at 94 to 99.
            if (cut < bytes.size() - f.slack) {
                ASSERT_NE(kivOwnDecoded, result) << "cut at " << cut;
                ASSERT_EQ(99, picture.width);
                ASSERT_TRUE(picture.pixels.empty());
            }
        }
        // Each of the first 80 bytes takes five values in turn, always on a fresh copy, so one
        // byte at most differs from the fixture. Any result is allowed here.
        for (size_t at = 0; at < bytes.size() && at < 80; ++at) {
            for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                tBytes damaged = bytes;
                damaged[at] = value;
                tKivOwnPicture picture;
                const eKivOwnResult result = Decode(damaged, &picture);
                if (result == kivOwnDecoded) {
                    // Decode copies as many channels as the image has, but color tells only three
                    // from the rest. An image of, say, four channels would therefore fail this
                    // size check.
                    ASSERT_EQ(static_cast<size_t>(picture.width) * picture.height *
                                  (picture.color ? 3 : 1),
                              picture.pixels.size());
                }
            }
        }
    }
}

// Writes the low n bytes of v, least significant first: 54 in four bytes becomes 36 00 00 00 in
// hex. It overwrites and never grows the vector, so at + n must lie within it.
void PutLe(tBytes* b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// The big-endian counterpart, always four bytes: 3 becomes 00 00 00 03. The bytes must exist
// already.
void PutBe(tBytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// (Through a loop: g++ 12 warns about inserting an empty range.)
void Append(tBytes* b, const tBytes& more) {
    for (unsigned char c : more) b->push_back(c);
}

// A bitmap header (v3, no colour table) with the given size, depth and compression, followed by
// the stream.
tBytes Bitmap(int32_t width, int32_t height, int bits, uint32_t compression, const tBytes& tail,
              uint32_t colours = 0) {
    // 14 bytes of file header and 40 of information header; fields not set below stay zero.
    tBytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Where the pixels start: 54 without a table, 118 with 16 colours. Masks passed at the front
    // of the tail are not counted, so callers that use them set this field to 66 themselves.
    PutLe(&b, 10, 54 + 4 * colours, 4);
    PutLe(&b, 14, 40, 4);
    PutLe(&b, 18, static_cast<uint32_t>(width), 4);
    // A negative height marks a top-down bitmap; the cast keeps its two's complement bits, so -2
    // is stored as FFFFFFFE.
    PutLe(&b, 22, static_cast<uint32_t>(height), 4);
    PutLe(&b, 26, 1, 2);
    PutLe(&b, 28, static_cast<uint32_t>(bits), 2);
    PutLe(&b, 30, compression, 4);
    PutLe(&b, 46, colours, 4);
    for (uint32_t i = 0; i < colours; ++i) {
        // Entries are stored blue, green, red, zero. The product wraps past 255, so entry 7 has
        // 24, not 280, and only indices 0 to 6 can be told apart by dividing by 40. Entry 5 gets
        // red 1, making it 200, 200, 1, so that the palette is not purely grey.
        const unsigned char grey = static_cast<unsigned char>(i * 40);
        b.insert(b.end(), {grey, grey, static_cast<unsigned char>(i == 5 ? 1 : grey), 0});
    }
    Append(&b, tail);
    // The file size is known only once the table and the tail are in place.
    PutLe(&b, 2, static_cast<uint32_t>(b.size()), 4);
    return b;
}

tBytes Sun(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, const tBytes& map,
           const tBytes& raster) {
    // Eight big-endian words, then the map, then the raster. The length word is the size of the
    // raster really passed, so a short raster is announced as short and must be caught from the
    // picture's dimensions.
    tBytes b(32, 0);
    PutBe(&b, 0, 0x59A66A95);
    PutBe(&b, 4, width);
    PutBe(&b, 8, height);
    PutBe(&b, 12, depth);
    PutBe(&b, 16, static_cast<uint32_t>(raster.size()));
    PutBe(&b, 20, type);
    // The map type follows from the map: 0 for none, 1 for one stored as separate planes of red,
    // green and blue.
    PutBe(&b, 24, map.empty() ? 0 : 1);
    PutBe(&b, 28, static_cast<uint32_t>(map.size()));
    Append(&b, map);
    Append(&b, raster);
    return b;
}

// The bytes of a string literal, embedded zeros included.
template <size_t N>
tBytes Text(const char (&s)[N]) {
    // N includes the literal's closing zero, which is left out. Taking the length from the array
    // type, not from a search for a zero, keeps samples such as \x00 in the file.
    return tBytes(s, s + N - 1);
}

// Each header promises far more pixels than its few bytes can supply: 20000 x 20000 in three
// channels would take 1.2 billion bytes. The dimensions use both signs of height and widths up to
// 2^31.
TEST(OwnDecoders, TinyFilesAnnouncingHugePicturesAreRefusedBeforeAllocating) {
    struct tCase {
        const char* what;
        tBytes bytes;
    } cases[] = {
        {"16-bit bitmap", Bitmap(20000, 20000, 16, 0, tBytes(64, 0))},
        {"16-bit bitmap, top-down", Bitmap(20000, -20000, 16, 3, tBytes(64, 0))},
        {"RLE8, end of bitmap at once", Bitmap(20000, 20000, 8, 1, {0, 1}, 16)},
        {"RLE8, one row announced 2^28 wide", Bitmap(1 << 28, 1, 8, 1, {255, 1, 0, 1}, 16)},
        {"RLE4, many rows", Bitmap(8, 1 << 24, 4, 2, {8, 0x11, 0, 0}, 16)},
        {"Sun type 3", Sun(20000, 20000, 24, 3, {}, tBytes(100, 7))},
        {"Sun encoded", Sun(20000, 20000, 8, 2, {}, {0x80, 0xFF, 1, 0x80, 0xFF, 1})},
        {"Sun 1-bit", Sun(40000, 40000, 1, 1, {}, tBytes(16, 0))},
        {"binary greymap", Text("P5 46000 46000 15\n\x01\x02")},
        {"plain pixmap", Text("P3 20000 20000 15\n1 2 3 4 5 6")},
        {"binary pixmap, 2^31 wide", Text("P6 2147483648 1 7\n")},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tKivOwnPicture picture;
        EXPECT_EQ(kivOwnRefused, Decode(c.bytes, &picture));
        // A refusal alone is not enough: the error must be the one for size, not one for a
        // truncated or malformed stream.
        EXPECT_EQ(kivErrorTooLarge, kivLastError()) << kivLastErrorMessage();
    }
}

// The kinds the codecs used to read are the library's own now; what no reader takes is left.
TEST(OwnDecoders, EveryKindOfTheFormatsLoads) {
    // Two entries stored plane by plane: reds 255 and 10, greens 255 and 20, blues 255 and 30. A
    // set bit picks entry 1, which reads as 30, 20, 10 in the picture's order.
    const tBytes map1 = {255, 10, 255, 20, 255, 30};
    tBytes greyMap(768);
    // Three planes of 256 entries, each mapping an index to itself, so index 5 gives the grey 5.
    for (size_t i = 0; i < greyMap.size(); ++i) greyMap[i] = static_cast<unsigned char>(i % 256);
    // Sun rows are padded to an even length: three 24-bit pixels take 9 bytes, stored as 10, hence
    // 20 for two rows. In the 32-bit form the unused byte comes first. The 65535 pixmap's samples
    // 0102, 0304 and 0506 (hex) scale to 1, 3 and 5, and come out blue first. In the bitmap kinds
    // a 1 is black (0) and a 0 is white (255).
    struct tCase {
        const char* what;
        tBytes bytes;
        eKivOwnResult result;
        std::vector<int> first;  // the first pixel's channels (blue, green, red)
    } cases[] = {
        {"24-bit bitmap", Bitmap(3, 2, 24, 0, tBytes(24, 9)), kivOwnDecoded, {9, 9, 9}},
        {"8-bit bitmap", Bitmap(3, 2, 8, 0, tBytes(8, 5), 16), kivOwnDecoded, {200, 200, 1}},
        {"32-bit bitmap", Bitmap(1, 1, 32, 0, {1, 2, 3, 4}), kivOwnDecoded, {1, 2, 3}},
        {"a JPEG cut in its header",
         {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
         kivOwnRefused,
         {}},
        {"nothing", {}, kivOwnNotMine, {}},
        {"Sun standard 24-bit",
         Sun(3, 2, 24, 1, {}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         kivOwnDecoded,
         {1, 2, 3}},
        {"Sun standard 32-bit",
         Sun(3, 2, 32, 1, {},
             {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         kivOwnDecoded,
         {1, 2, 3}},
        {"Sun old 24-bit", Sun(3, 2, 24, 0, {}, tBytes(20, 5)), kivOwnDecoded, {5, 5, 5}},
        {"Sun standard 8-bit, mapped", Sun(3, 2, 8, 1, greyMap, tBytes(8, 5)), kivOwnDecoded, {5}},
        {"Sun standard 8-bit, no map", Sun(3, 2, 8, 1, {}, tBytes(8, 5)), kivOwnDecoded, {5}},
        {"Sun standard 1-bit, mapped",
         Sun(3, 2, 1, 1, map1, tBytes(4, 0x80)),
         kivOwnDecoded,
         {30, 20, 10}},
        {"Sun type 4", Sun(3, 2, 24, 4, {}, tBytes(20, 5)), kivOwnRefused, {}},
        {"binary greymap, 255", Text("P5 2 1 255\n\x01\x02"), kivOwnDecoded, {1}},
        {"binary pixmap, 65535",
         Text("P6 1 1 65535\n\x01\x02\x03\x04\x05\x06"),
         kivOwnDecoded,
         {5, 3, 1}},
        {"plain greymap, 255", Text("P2 2 1 255\n1 2\n"), kivOwnDecoded, {1}},
        {"bitmap", Text("P4 8 1\n\x01"), kivOwnDecoded, {255}},
        {"plain bitmap", Text("P1 2 1\n1 0\n"), kivOwnDecoded, {0}},
        {"plain bitmap without separators", Text("P1 3 1\n011\n"), kivOwnDecoded, {255}},
        {"arbitrary map", Text("P7\nWIDTH 1\n"), kivOwnNotMine, {}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tKivOwnPicture picture;
        EXPECT_EQ(c.result, Decode(c.bytes, &picture)) << kivLastErrorMessage();
        if (c.result != kivOwnDecoded) continue;
        ASSERT_GE(picture.pixels.size(), c.first.size());
        // Compares only as many bytes as the case lists, so a single value checks the first byte
        // and says nothing of the channel count.
        EXPECT_EQ(c.first, std::vector<int>(picture.pixels.begin(),
                                            picture.pixels.begin() + c.first.size()));
    }
}

TEST(OwnDecoders, MalformedFilesOfTheirKindsAreRefused) {
    // Several cases miss by one: index 16 in a palette of 16, index 2 in a map of 6 bytes (two
    // entries), 19 raster bytes where 20 are needed, an odd absolute run without its pad byte. In
    // the short Sun stream, 80 03 7 yields four sevens and two literals follow, six bytes where 4
    // x 2 pixels need eight.
    struct tCase {
        const char* what;
        tBytes bytes;
    } cases[] = {
        {"16-bit bitmap, mask with a gap",
         [] {
             tBytes masks(12, 0);
             // The red mask's set bits form two groups with zeros between them, so they describe
             // no single field.
             PutLe(&masks, 0, 0xF0F0, 4);
             tBytes b = Bitmap(1, 1, 16, 3, masks);
             // The 12 bytes of masks sit between header and pixels, so the pixels start at 54 + 12
             // = 66.
             PutLe(&b, 10, 66, 4);
             b.insert(b.end(), {0, 0, 0, 0});
             return b;
         }()},
        {"16-bit bitmap, zero width", Bitmap(0, 2, 16, 0, tBytes(8, 0))},
        {"16-bit bitmap, RLE compression", Bitmap(2, 2, 16, 1, tBytes(8, 0))},
        {"RLE8 with 4 bits", Bitmap(2, 2, 4, 1, {0, 1}, 16)},
        {"RLE8, index past the palette", Bitmap(2, 1, 8, 1, {2, 16, 0, 1}, 16)},
        {"RLE8, top-down", Bitmap(2, -1, 8, 1, {2, 1, 0, 1}, 16)},
        {"RLE8, cut inside the colour table",
         [] {
             tBytes b = Bitmap(2, 1, 8, 1, {2, 1, 0, 1}, 16);
             // The table of 16 entries runs from 54 to 118; ending the file at 70 leaves four of
             // them.
             b.resize(70);
             return b;
         }()},
        {"RLE8, stream ends mid-picture", Bitmap(3, 2, 8, 1, {3, 1, 0, 0}, 16)},
        {"RLE8, absolute run without its padding", Bitmap(3, 1, 8, 1, {0, 3, 1, 2, 3}, 16)},
        {"RLE4, delta cut short", Bitmap(3, 1, 4, 2, {0, 2, 1}, 16)},
        {"Sun type 3, depth 16", Sun(2, 2, 16, 3, {}, tBytes(8, 0))},
        {"Sun encoded, stream short", Sun(4, 2, 8, 2, {}, {0x80, 0x03, 7, 1, 2})},
        {"Sun encoded, escape cut", Sun(2, 1, 8, 2, {}, {5, 0x80})},
        {"Sun encoded, index past the map", Sun(2, 1, 8, 2, {1, 2, 3, 4, 5, 6}, {0, 2})},
        {"Sun type 3, raster short", Sun(3, 2, 24, 3, {}, tBytes(19, 5))},
        {"Sun type 3, map past the end",
         [] {
             tBytes b = Sun(1, 1, 24, 3, {}, tBytes(4, 0));
             PutBe(&b, 24, 1);
             // Announces a 100-byte map although only 4 bytes follow the 32-byte header.
             PutBe(&b, 28, 100);
             return b;
         }()},
        {"greymap, maxval 0", Text("P5 1 1 0\n\x00")},
        {"greymap, maxval 65536", Text("P5 1 1 65536\n\x00\x00")},
        {"greymap, no separator", Text("P5 1 1 15")},
        {"greymap, zero height", Text("P5 1 0 15\n")},
        {"plain greymap, letter in the raster", Text("P2 3 1 15\n1 x 3\n")},
        {"plain greymap, sample missing", Text("P2 3 1 15\n1 2   \n")},
        {"16-bit pixmap, cut", Text("P6 1 1 1000\n\x01\x02\x03\x04\x05")},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tKivOwnPicture picture;
        // Refused, not kivOwnNotMine: a reader has to recognise the format and then reject the
        // content.
        EXPECT_EQ(kivOwnRefused, Decode(c.bytes, &picture));
        EXPECT_TRUE(picture.pixels.empty());
    }
}

// Scaling and clamping of samples: (v * 255 + maxval / 2) / maxval, and 255 above maxval (as
// ImageMagick reads them; netpbm refuses such files).
TEST(OwnDecoders, GreymapSamplesScaleRoundedAndClampAboveTheMaximum) {
    // With maximum 15, sample 7 gives (1785 + 7) / 15 = 119 and 8 gives 2047 / 15 = 136; 16 clamps
    // to 255. The oversized 99999999999 must clamp as well, not wrap to a small number. Above a
    // maximum of 255, binary samples take two bytes, high byte first: 00 4B is 75, and with
    // maximum 300 it gives 19275 / 300 = 64.
    struct tCase {
        tBytes bytes;
        std::vector<int> want;
    } cases[] = {
        {Text("P2 6 1 15\n0 1 7 8 15 16\n"), {0, 17, 119, 136, 255, 255}},
        {Text("P2 4 1 1\n0 1 2 99999999999\n"), {0, 255, 255, 255}},
        {Text("P2 3 1 # comment\n 7\n# more\n2 4\n6\n"), {73, 146, 219}},
        // Bytes above 127 in comments and samples are bytes, never the end of the file.
        {Text("P2 2 1 # \xFF\xE9t\xE9 \x80\n255 3 9\n"), {3, 9}},
        {Text("P5 2 1 #\xFF\n255\n\xFF\x80"), {255, 128}},
        {Text("P5 3 1 2\n\x00\x01\x02"), {0, 128, 255}},
        {Text("P5 3 1 65534\n\x00\x00\x7F\xFF\xFF\xFF"), {0, 128, 255}},
        {Text("P5 2 1 256\n\x01\x00\x01\x01"), {255, 255}},
        {Text("P5 2 1 300\n\x00\x4B\x01\x2C"), {64, 255}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.bytes.begin(), c.bytes.end()));
        tKivOwnPicture picture;
        ASSERT_EQ(kivOwnDecoded, Decode(c.bytes, &picture));
        EXPECT_FALSE(picture.color);
        EXPECT_EQ(c.want, std::vector<int>(picture.pixels.begin(), picture.pixels.end()));
    }
}

// A v5 header whose masks are all zero reads as one without masks: 555.
TEST(OwnDecoders, EmptyMasksTakeTheDefault) {
    tBytes bytes = ReadFixture("bmp555_v5.bmp");
    // Keeps the writes to bytes 54 to 65 inside the file.
    ASSERT_GT(bytes.size(), 66u);
    tKivOwnPicture withMasks, without;
    ASSERT_EQ(kivOwnDecoded, Decode(bytes, &withMasks));
    // Clears the red, green and blue masks, four bytes each, and leaves the pixels alone, so any
    // difference between the two loads comes from the masks.
    for (size_t i = 54; i < 66; ++i) bytes[i] = 0;
    ASSERT_EQ(kivOwnDecoded, Decode(bytes, &without));
    EXPECT_EQ(withMasks.pixels, without.pixels);
}

// Fields of other widths widen by repeating their bits; fields missing from the masks give 0.
TEST(OwnDecoders, BitfieldMasksOfOtherWidths) {
    tBytes masks(12, 0);
    PutLe(&masks, 0, 0x0F00, 4);  // red, 4 bits
    PutLe(&masks, 4, 0x0080, 4);  // green, 1 bit
    PutLe(&masks, 8, 0x0000, 4);  // no blue
    tBytes b = Bitmap(2, 1, 16, 3, masks);
    PutLe(&b, 10, 66, 4);
    // Little-endian pixels 0580 and 0A00 (hex). The first has red 5, repeated to 55, and its green
    // bit set, giving 255; the second has red A, repeated to AA, and no green. Two 16-bit pixels
    // fill the four-byte row, so no padding follows.
    b.insert(b.end(), {0x80, 0x05, 0x00, 0x0A});
    tKivOwnPicture picture;
    ASSERT_EQ(kivOwnDecoded, Decode(b, &picture));
    EXPECT_EQ(std::vector<int>({0, 255, 0x55, 0, 0, 0xAA}),
              std::vector<int>(picture.pixels.begin(), picture.pixels.end()));
}

// 32-bit fields in any order and of any width: wider ones are scaled with rounding,
// (v * 255 + m / 2) / m for the field's largest value m, as ImageMagick reads them.
TEST(OwnDecoders, ThirtyTwoBitFieldsOfAnyOrderAndWidth) {
    // For 10 bits m is 1023: 512 gives (130560 + 511) / 1023 = 128, while 1 gives 766 / 1023 = 0.
    // For 11 bits m is 2047, and 1024 gives 262143 / 2047 = 128. The 10-bit 341 is exactly a third
    // of its maximum and gives 85.
    struct tCase {
        const char* what;
        uint32_t masks[3];  // red, green, blue
        uint32_t pixel;
        std::vector<int> want;  // blue, green, red
    } cases[] = {
        {"10-bit channels",
         {0x3FF00000, 0x000FFC00, 0x000003FF},
         (1023u << 20) | (512u << 10) | 1u,
         {0, 128, 255}},
        {"blue, green and red reversed",
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         10u | (20u << 8) | (30u << 16),
         {30, 20, 10}},
        {"11, 11 and 10 bits",
         {0xFFE00000, 0x001FFC00, 0x000003FF},
         (2047u << 21) | (1024u << 10) | 341u,
         {85, 128, 255}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBytes masks(12, 0);
        for (int i = 0; i < 3; ++i) PutLe(&masks, 4 * i, c.masks[i], 4);
        tBytes b = Bitmap(1, 1, 32, 3, masks);
        PutLe(&b, 10, 66, 4);
        // Makes room for the pixel first, as PutLe only overwrites; the pixel begins at 66, after
        // header and masks.
        b.insert(b.end(), {0, 0, 0, 0});
        PutLe(&b, 66, c.pixel, 4);
        tKivOwnPicture picture;
        ASSERT_EQ(kivOwnDecoded, Decode(b, &picture)) << kivLastErrorMessage();
        EXPECT_EQ(c.want, std::vector<int>(picture.pixels.begin(), picture.pixels.end()));
    }
}

}  // namespace

// Encoded and absolute runs that pass the end of their row are clipped at it; the next row
// starts only at an end of line. Palette entry i has blue i * 40.
TEST(OwnDecoders, RunsPastTheEndOfTheirRowAreClippedThere) {
    // Streams start with the bottom row, while want lists the top one first. In the first case, a
    // run of five 2s keeps three, and the absolute run 1 3 4 6 4 keeps 1 3 4, though its last two
    // values and its pad byte must still be consumed. In the delta case, a move of two columns
    // leaves one pixel for the run of 6s, and skipped pixels read as index 0. RLE4 runs alternate
    // two nibbles: 5 and 12 (hex) give 1 2 1.
    struct tCase {
        const char* what;
        int width, height, bits;
        tBytes stream;
        std::vector<int> want;  // palette indices, top row first
    } cases[] = {
        {"RLE8", 3, 2, 8, {5, 2, 0, 0, 0, 5, 1, 3, 4, 6, 4, 0, 0, 1}, {1, 3, 4, 2, 2, 2}},
        {"RLE8, delta then a run",
         3,
         2,
         8,
         {0, 2, 2, 0, 4, 6, 0, 0, 1, 1, 0, 1},
         {1, 0, 0, 0, 0, 6}},
        {"RLE4", 3, 2, 4, {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x10, 0, 0, 1}, {3, 4, 5, 1, 2, 1}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tKivOwnPicture picture;
        ASSERT_EQ(
            kivOwnDecoded,
            Decode(Bitmap(c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, c.stream, 16), &picture));
        ASSERT_TRUE(picture.color);
        ASSERT_EQ(c.want.size() * 3, picture.pixels.size());
        std::vector<int> got;
        // Turns each pixel's blue back into its palette index, 80 into 2 for example. This works
        // for indices up to 6, the largest used here.
        for (size_t i = 0; i < picture.pixels.size(); i += 3) got.push_back(picture.pixels[i] / 40);
        EXPECT_EQ(c.want, got);
    }
}
