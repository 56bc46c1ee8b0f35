// The direct PNG path (8-bit, non-interlaced pictures inflated at once) against libpng's own
// decoding of the same bytes: PNGs built here chunk by chunk, of every kind, width, filter type
// and split of the image data, give the same pixels both ways; damaged or unusual files make
// the direct path step aside, so that the load ends as libpng ends it, with the same reason.
#include <gtest/gtest.h>
#include <kiv/kiv.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "io/io_internal.h"
#include "io/png_rows.h"

namespace {

using codec_test::Image8u;
using codec_test::ReadBytes;
using codec_test::WriteBytes;

typedef std::vector<unsigned char> tBytes;

void Put32(tBytes& out, unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void AddChunk(tBytes& out, const char* type, const tBytes& data) {
    Put32(out, data.size());
    tBytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, crc32(0, body.data(), static_cast<uInt>(body.size())));
}

// zlib's stream of the bytes with a 32 KiB window.
tBytes Deflate(const tBytes& raw, int level = 6) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    tBytes out(deflateBound(&z, raw.size()));
    z.next_in = const_cast<unsigned char*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

int Channels(int colorType) {
    switch (colorType) {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        default:
            return 4;
    }
}

int PaethOf(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The rows of samples filtered as PNG stores them: each row led by its filter type.
tBytes Filter(const tBytes& samples, size_t rowBytes, int height, int pixelBytes,
              const std::vector<int>& filters) {
    tBytes out;
    for (int y = 0; y < height; ++y) {
        const int f = filters[static_cast<size_t>(y) % filters.size()];
        out.push_back(static_cast<unsigned char>(f));
        const unsigned char* row = samples.data() + y * rowBytes;
        const unsigned char* up = y > 0 ? row - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= static_cast<size_t>(pixelBytes) ? row[i - pixelBytes] : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c =
                up != nullptr && i >= static_cast<size_t>(pixelBytes) ? up[i - pixelBytes] : 0;
            const int predictor = f == 1   ? a
                                  : f == 2 ? b
                                  : f == 3 ? (a + b) / 2
                                  : f == 4 ? PaethOf(a, b, c)
                                           : 0;
            out.push_back(static_cast<unsigned char>(row[i] - predictor));
        }
    }
    return out;
}

// A PNG file assembled chunk by chunk.
struct tPng {
    int width = 1;
    int height = 1;
    int colorType = 2;
    tBytes palette;  // red, green, blue triples for colour type 3
    tBytes before;   // whole chunks between the header (and palette) and the image data
    tBytes stream;   // the zlib stream of the image data
    // Sizes of the image data chunks the stream is cut into; the last takes the rest, and a
    // zero makes an empty chunk.
    std::vector<size_t> cuts;
    tBytes after;  // whole chunks between the image data and the end chunk
    tBytes tail;   // bytes after the end chunk

    tBytes Bytes() const {
        tBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        tBytes header;
        Put32(header, static_cast<unsigned long>(width));
        Put32(header, static_cast<unsigned long>(height));
        header.insert(header.end(), {8, static_cast<unsigned char>(colorType), 0, 0, 0});
        AddChunk(out, "IHDR", header);
        if (!palette.empty()) AddChunk(out, "PLTE", palette);
        out.insert(out.end(), before.begin(), before.end());
        size_t at = 0;
        for (size_t cut : cuts) {
            const size_t n = std::min(cut, stream.size() - at);
            AddChunk(out, "IDAT", tBytes(stream.begin() + at, stream.begin() + at + n));
            at += n;
        }
        AddChunk(out, "IDAT", tBytes(stream.begin() + at, stream.end()));
        out.insert(out.end(), after.begin(), after.end());
        AddChunk(out, "IEND", {});
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }
};

// Samples with every value in every channel: a pseudo-random texture over gradients.
tBytes Samples(size_t count, unsigned seed, int limit = 256) {
    tBytes out(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int v = static_cast<int>((seed >> 16) & 63) + static_cast<int>(i % 193);
        out[i] = static_cast<unsigned char>(v % limit);
    }
    return out;
}

tPng MakePng(int width, int height, int colorType, const std::vector<int>& filters,
             unsigned seed = 7, int entries = 256) {
    tPng png;
    png.width = width;
    png.height = height;
    png.colorType = colorType;
    const int pixelBytes = Channels(colorType);
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    if (colorType == 3) png.palette = Samples(3 * static_cast<size_t>(entries), seed + 1);
    const tBytes samples = Samples(rowBytes * height, seed, colorType == 3 ? entries : 256);
    png.stream = Deflate(Filter(samples, rowBytes, height, pixelBytes, filters));
    return png;
}

// One load's outcome: the pixels, or the reason of the failure.
struct tOutcome {
    bool loaded = false;
    Image8u image;
    eKivError error = kivErrorNone;
    std::string message;
};

class PngDirect : public codec_test::ScratchTest {
protected:
    void TearDown() override {
        kivPngSetDirect(true);
        codec_test::ScratchTest::TearDown();
    }

    // Loads the bytes with the direct path allowed or not. A failure of a missing file comes
    // first, so that a reason left by a successful load shows.
    tOutcome Load(const tBytes& bytes, int color, bool direct, bool* tookDirect = nullptr) {
        const std::string path = Path("p.png");
        WriteBytes(path, bytes);
        Image8u stale;
        EXPECT_FALSE(stale.LoadImage("%s", Path("missing.png").c_str()));
        kivPngSetDirect(direct);
        const unsigned long before = kivPngDirectLoads();
        tOutcome out;
        IplImage* header = kivLoadImage(path.c_str(), color);
        out.loaded = header != nullptr;
        if (header != nullptr) out.image.Attach(header);
        if (tookDirect != nullptr) *tookDirect = kivPngDirectLoads() != before;
        out.error = kivLastError();
        out.message = kivLastErrorMessage();
        kivPngSetDirect(true);
        return out;
    }

    // The same outcome with and without the direct path; whether it was taken.
    bool ExpectSameAsLibpng(const tBytes& bytes, int color) {
        bool took = false;
        const tOutcome direct = Load(bytes, color, true, &took);
        const tOutcome libpng = Load(bytes, color, false);
        EXPECT_EQ(direct.loaded, libpng.loaded) << libpng.message;
        EXPECT_EQ(direct.error, libpng.error);
        EXPECT_EQ(direct.message, libpng.message);
        if (direct.loaded && libpng.loaded) {
            EXPECT_EQ(direct.image.GetCSize(), libpng.image.GetCSize());
            EXPECT_EQ(codec_test::MaxDifference(direct.image, libpng.image), 0);
        }
        return took;
    }
};

// Every kind at widths that are not multiples of 16 (one pixel among them), each filter type
// on the first row and on the rows after, asked for grey, colour and its own layout.
TEST_F(PngDirect, EveryKindWidthAndFilterGivesLibpngsPixels) {
    struct tKind {
        const char* name;
        int colorType;
        int entries;
    } kinds[] = {{"grey", 0, 256}, {"grey and alpha", 4, 256}, {"RGB", 2, 256},
                 {"RGBA", 6, 256}, {"palette", 3, 256},        {"short palette", 3, 7}};
    const std::vector<std::vector<int>> filterRuns = {
        {0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}, {2, 0, 1, 4, 3}};
    for (const tKind& kind : kinds) {
        for (int width : {1, 2, 5, 17, 33, 70}) {
            for (const std::vector<int>& filters : filterRuns) {
                SCOPED_TRACE(std::string(kind.name) + ", width " + std::to_string(width) +
                             ", first filter " + std::to_string(filters[0]));
                const tPng png = MakePng(width, 9, kind.colorType, filters,
                                         static_cast<unsigned>(width), kind.entries);
                for (int color : {-1, 0, 1}) {
                    EXPECT_TRUE(ExpectSameAsLibpng(png.Bytes(), color)) << "color " << color;
                }
            }
        }
    }
}

// A palette of greys gives a grey picture both ways.
TEST_F(PngDirect, GreyPaletteGivesAGreyPicture) {
    tPng png = MakePng(23, 6, 3, {1, 4}, 3, 16);
    png.palette.clear();
    for (int i = 0; i < 16; ++i)
        png.palette.insert(png.palette.end(), 3, static_cast<unsigned char>(i * 17));
    bool took = false;
    const tOutcome direct = Load(png.Bytes(), -1, true, &took);
    EXPECT_TRUE(took);
    ASSERT_TRUE(direct.loaded);
    EXPECT_EQ(direct.image.GetCSize(), 1);
    EXPECT_TRUE(ExpectSameAsLibpng(png.Bytes(), -1));
}

// The colour-to-grey weights over a million colours, a fault in any weight shows.
TEST_F(PngDirect, ColourAskedAsGreyMatchesLibpngsWeights) {
    tPng png;
    png.width = 1024;
    png.height = 1024;
    png.colorType = 2;
    tBytes rows;
    unsigned seed = 99;
    for (int y = 0; y < png.height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 3 * png.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            rows.push_back(static_cast<unsigned char>(seed >> 24));
        }
    }
    png.stream = Deflate(rows, 1);
    EXPECT_TRUE(ExpectSameAsLibpng(png.Bytes(), 0));
}

// The image data cut into many chunks, empty ones among them (first, between, last).
TEST_F(PngDirect, ImageDataInManyChunks) {
    const std::vector<std::vector<size_t>> cutsList = {
        {}, {0}, {1}, {1, 1, 1}, {7, 0, 7, 0, 0, 7}, {2, 5, 1, 3, 1000}};
    for (int colorType : {0, 2, 3, 6}) {
        for (size_t c = 0; c < cutsList.size(); ++c) {
            SCOPED_TRACE("colour type " + std::to_string(colorType) + ", cuts " +
                         std::to_string(c));
            tPng png = MakePng(31, 13, colorType, {1, 2, 3, 4});
            png.cuts = cutsList[c];
            EXPECT_TRUE(ExpectSameAsLibpng(png.Bytes(), -1));
            // An empty image data chunk after the whole stream.
            png.cuts.push_back(png.stream.size());
            EXPECT_TRUE(ExpectSameAsLibpng(png.Bytes(), 1));
        }
    }
}

// A zlib stream of count empty stored blocks, then the bytes (at most 65535) in a final stored
// block: a valid stream that is larger than the bytes.
tBytes StoredPadded(const tBytes& raw, size_t count) {
    tBytes out = {0x78, 0x01};
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    const size_t n = raw.size();
    out.insert(out.end(),
               {0x01, static_cast<unsigned char>(n & 255), static_cast<unsigned char>(n >> 8),
                static_cast<unsigned char>(~n & 255), static_cast<unsigned char>((~n >> 8) & 255)});
    out.insert(out.end(), raw.begin(), raw.end());
    Put32(out, adler32(1, raw.data(), static_cast<uInt>(n)));
    return out;
}

// One image data chunk much larger than the rows it unpacks to, which libpng reads: up to
// libpng's limit of other chunks (8 MB) the direct path takes it, beyond it leaves it to libpng.
TEST_F(PngDirect, ImageDataChunkLargerThanTheRows) {
    tPng png;
    png.width = 10;
    png.height = 10;
    png.colorType = 0;
    const tBytes rows = Filter(Samples(100, 3), 10, 10, 1, {1});
    for (size_t blocks : {size_t{100}, size_t{10000}, size_t{1700000}}) {
        SCOPED_TRACE(std::to_string(blocks) + " empty blocks");
        png.stream = StoredPadded(rows, blocks);
        const tBytes bytes = png.Bytes();
        EXPECT_EQ(ExpectSameAsLibpng(bytes, 0), bytes.size() < 8000000);
        EXPECT_TRUE(Load(bytes, 0, false).loaded);
    }
}

// Files the library writes, and files with ancillary chunks before the image data, take the
// direct path.
TEST_F(PngDirect, SavedFilesAndAncillaryChunksBeforeTheData) {
    for (int channels : {1, 3}) {
        const Image8u picture = codec_test::DrawPicture(300, 200, channels);
        ASSERT_TRUE(picture.SaveImage("%s", Path("saved.png").c_str()));
        for (int color : {-1, 0, 1}) {
            EXPECT_TRUE(ExpectSameAsLibpng(ReadBytes(Path("saved.png")), color));
        }
    }
    tPng png = MakePng(40, 10, 2, {1});
    AddChunk(png.before, "pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1});
    AddChunk(png.before, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
    EXPECT_TRUE(ExpectSameAsLibpng(png.Bytes(), 1));
    // Transparency is dropped with the alpha it would give.
    tPng keyed = MakePng(40, 10, 2, {4});
    AddChunk(keyed.before, "tRNS", {0, 10, 0, 20, 0, 30});
    tPng greyKeyed = MakePng(40, 10, 0, {3});
    AddChunk(greyKeyed.before, "tRNS", {0, 10});
    tPng indexed = MakePng(40, 10, 3, {1, 2}, 5, 32);
    AddChunk(indexed.before, "tRNS", {0, 128, 255, 7});
    for (const tPng* t : {&keyed, &greyKeyed, &indexed}) {
        for (int color : {-1, 0, 1}) EXPECT_TRUE(ExpectSameAsLibpng(t->Bytes(), color));
    }
    // libpng's colour-to-grey conversion follows a gamma chunk: left to libpng.
    AddChunk(png.before, "gAMA", {0, 0, 0xB1, 0x8F});
    EXPECT_TRUE(ExpectSameAsLibpng(png.Bytes(), 1));
    EXPECT_FALSE(ExpectSameAsLibpng(png.Bytes(), 0));
}

// Damaged or unusual files: the direct path steps aside, and the load succeeds or fails as
// libpng decides, with libpng's reason.
TEST_F(PngDirect, IrregularFilesEndAsLibpngEndsThem) {
    const tPng good = MakePng(37, 11, 2, {1, 4, 2});
    const tBytes goodBytes = good.Bytes();
    struct tCase {
        const char* name;
        tBytes bytes;
        bool loads;  // what libpng makes of it
    };
    std::vector<tCase> cases;

    tPng p = good;
    tBytes b = goodBytes;
    // The first image data chunk's check sum is the four bytes before the end chunk.
    b[b.size() - 12 - 1] ^= 0x01;
    cases.push_back({"image data check sum", b, false});

    p = good;
    p.stream[p.stream.size() - 1] ^= 0x40;  // the adler-32 trailer
    cases.push_back({"adler-32", p.Bytes(), false});

    b = goodBytes;
    b.resize(b.size() - 12 - 4 - 10);
    cases.push_back({"cut inside the image data", b, false});

    p = good;
    p.tail = {'j', 'u', 'n', 'k'};
    cases.push_back({"bytes after the end chunk", p.Bytes(), true});

    p = good;
    AddChunk(p.tail, "tEXt", {'a', 0, 'b'});
    cases.push_back({"a chunk after the end chunk", p.Bytes(), true});

    p = good;
    AddChunk(p.after, "tEXt", {'a', 0, 'b'});
    cases.push_back({"text between image data and end", p.Bytes(), true});

    p = good;
    AddChunk(p.after, "tEXt", {'a', 0, 'b'});
    AddChunk(p.after, "IDAT", {});
    cases.push_back({"image data after a text chunk", p.Bytes(), true});

    p = good;
    p.after = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0};
    cases.push_back({"end chunk with a wrong check sum", p.Bytes(), false});

    b = goodBytes;
    b[b.size() - 1] ^= 0x01;
    cases.push_back({"end chunk's own check sum", b, false});

    p = good;
    p.stream = Deflate(Filter(Samples(37 * 3 * 10, 1), 37 * 3, 10, 3, {1}));
    cases.push_back({"one row short", p.Bytes(), false});

    p = good;
    p.stream = Deflate(Filter(Samples(37 * 3 * 12, 1), 37 * 3, 12, 3, {1}));
    cases.push_back({"one row too many", p.Bytes(), true});

    p = good;
    p.stream.insert(p.stream.end(), {1, 2, 3});
    cases.push_back({"bytes after the stream", p.Bytes(), true});

    p = good;
    p.stream = Deflate(Filter(Samples(37 * 3 * 11, 1), 37 * 3, 11, 3, {1, 5}));
    cases.push_back({"filter type 5", p.Bytes(), false});

    p = MakePng(700, 4, 0, {2});
    {
        // A stream that reaches back further than the window its header declares (512 bytes).
        tBytes rows;
        const tBytes block = Samples(600, 5);
        for (int y = 0; y < 4; ++y) {
            rows.push_back(0);
            rows.insert(rows.end(), block.begin(), block.begin() + 600);
            rows.insert(rows.end(), 100, 0);
        }
        p.stream = Deflate(rows);
        p.stream[0] = static_cast<unsigned char>((1 << 4) | 8);
        p.stream[1] = static_cast<unsigned char>(31 - ((p.stream[0] << 8) % 31));
        if (p.stream[1] == 31) p.stream[1] = 0;
    }
    cases.push_back({"distance beyond the declared window", p.Bytes(), false});

    p = MakePng(40, 5, 3, {1}, 7, 9);
    p.palette.resize(3 * 8);
    cases.push_back({"palette index beyond the palette", p.Bytes(), true});

    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int color : {0, 1}) {
            EXPECT_FALSE(ExpectSameAsLibpng(c.bytes, color));
            EXPECT_EQ(Load(c.bytes, color, false).loaded, c.loads);
        }
    }
}

}  // namespace

namespace {

// Pictures whose rows pass 64 MiB are saved and loaded a row at a time through libpng, so that
// the rows and their packed form are never held whole; they read back exactly.
TEST_F(PngDirect, LargePicturesGoThroughLibpngARowAtATime) {
    const int side = 8200;  // 8201 x 8200 bytes of rows, just past 64 MiB
    Image8u picture(side, side, 1);
    for (int y = 0; y < side; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(picture.GetBuffer(0, y));
        for (int x = 0; x < side; ++x) row[x] = static_cast<unsigned char>((x / 7 + y / 5) & 0xFF);
    }
    const std::string path = Path("large.png");
    ASSERT_TRUE(picture.SaveImage("%s", path.c_str())) << kivLastErrorMessage();
    const unsigned long before = kivPngDirectLoads();
    Image8u loaded;
    ASSERT_TRUE(loaded.LoadImage("%s", path.c_str())) << kivLastErrorMessage();
    EXPECT_EQ(kivPngDirectLoads(), before);
    EXPECT_EQ(codec_test::MaxDifference(loaded, picture), 0);
}

}  // namespace
