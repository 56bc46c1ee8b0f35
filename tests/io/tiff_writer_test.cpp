// The TIFF writer's own LZW coder, read back through libtiff: pictures whose strings fill the
// code table again and again (noise), stay in one long run (a flat picture) or lie between,
// at sizes around the code widths' changes and the strips' ends; every pixel must come back.
#include <tiffio.h>

#include <algorithm>
#include <random>

#include "codec_test_util.h"
#include "io/tiff_lzw.h"

namespace codec_test {
namespace {

class TiffWriter : public ScratchTest {};

Image8u Picture(int width, int height, int channels, int kind, unsigned seed) {
    Image8u image(width, height, channels);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(image.GetBuffer(0, y));
        for (int i = 0; i < width * channels; ++i) {
            switch (kind) {
                case 0:  // noise: no string repeats for long, the table fills every few KB
                    row[i] = static_cast<unsigned char>(random());
                    break;
                case 1:  // flat: strings grow to the longest the table holds
                    row[i] = 77;
                    break;
                default:  // a gradient with a little noise
                    row[i] = static_cast<unsigned char>(i / 5 + y / 3 + (random() & 3));
                    break;
            }
        }
    }
    return image;
}

TEST_F(TiffWriter, EveryPixelComesBackThroughLibtiff) {
    const struct {
        int width, height, channels;
    } sizes[] = {{1, 1, 1}, {1, 1, 3}, {2, 3, 3}, {17, 5, 1}, {170, 3, 3},
                 {5000, 2, 1}, {3, 4000, 3}, {641, 489, 3}, {1000, 700, 1}};
    for (const auto& size : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << " x "
                                            << size.channels << ", kind " << kind);
            const Image8u picture = Picture(size.width, size.height, size.channels, kind,
                                            static_cast<unsigned>(size.width * 31 + kind));
            const std::string path = Path("lzw.tif");
            ASSERT_TRUE(picture.SaveImage("%s", path.c_str()));
            // libtiff's own reading of the file, strip by strip, with its checks.
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            uint16_t compression = 0, predictor = 0;
            TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
            EXPECT_EQ(compression, COMPRESSION_LZW);
            EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);
            std::vector<unsigned char> row(TIFFScanlineSize(tif));
            int wrong = 0;
            for (int y = 0; y < size.height; ++y) {
                ASSERT_EQ(TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 1);
                const unsigned char* want =
                    reinterpret_cast<const unsigned char*>(picture.GetBufferConst(0, y));
                for (int x = 0; x < size.width; ++x) {
                    for (int c = 0; c < size.channels; ++c) {
                        // The file holds red, green, blue; the image blue, green, red.
                        const int from = size.channels == 3 ? 2 - c : c;
                        if (row[size.channels * x + c] != want[size.channels * x + from]) ++wrong;
                    }
                }
            }
            TIFFClose(tif);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A plain reading of the code stream as the TIFF format defines it: codes most significant bit
// first, one bit wider once the next free entry reaches 511, 1023 and 2047, a clear code
// starting the table again, the end code last with only zero padding after it.
struct tDecoded {
    std::vector<unsigned char> bytes;
    bool ended = false;
    bool cleanEnd = false;
};

tDecoded Decode(const std::vector<unsigned char>& code) {
    tDecoded d;
    std::vector<int> prefix(4096, -1);
    std::vector<unsigned char> last(4096), first(4096);
    for (int i = 0; i < 256; ++i) last[i] = first[i] = static_cast<unsigned char>(i);
    size_t bit = 0;
    int bits = 9, next = 258, old = -1;
    const size_t total = code.size() * 8;
    std::vector<unsigned char> string;
    while (bit + bits <= total) {
        int c = 0;
        for (int k = 0; k < bits; ++k, ++bit) c = (c << 1) | ((code[bit / 8] >> (7 - bit % 8)) & 1);
        if (c == 256) {
            next = 258, bits = 9, old = -1;
            continue;
        }
        if (c == 257) {
            d.ended = true;
            d.cleanEnd = total - bit < 8;
            for (; bit < total; ++bit) d.cleanEnd &= ((code[bit / 8] >> (7 - bit % 8)) & 1) == 0;
            break;
        }
        if (c > next || (c == next && old < 0)) return d;
        string.clear();
        const int start = c == next ? old : c;
        for (int e = start; e >= 0; e = prefix[e]) string.push_back(last[e]);
        std::reverse(string.begin(), string.end());
        if (c == next) string.push_back(first[old]);
        d.bytes.insert(d.bytes.end(), string.begin(), string.end());
        if (old >= 0 && next < 4096) {
            prefix[next] = old;
            last[next] = string[0];
            first[next] = first[old];
            ++next;
            if (next >= 2047) {
                bits = 12;
            } else if (next >= 1023) {
                bits = 11;
            } else if (next >= 511) {
                bits = 10;
            }
        }
        old = c;
    }
    return d;
}

// Every length up to 5000 of noise (the table fills, widths change and the code ends at every
// point of them) and longer runs of a four-letter alphabet, whose strings grow long.
TEST(TiffLzw, CodesDecodeToTheirBytesAndEndCleanly) {
    std::mt19937 random(7);
    std::vector<unsigned char> input(60000);
    std::vector<unsigned char> code;
    int wrong = 0;
    auto check = [&](size_t n, const char* kind) {
        kivLzwEncode(input.data(), n, &code);
        const tDecoded d = Decode(code);
        if ((!d.ended || !d.cleanEnd ||
             d.bytes != std::vector<unsigned char>(input.begin(), input.begin() + n)) &&
            ++wrong <= 3) {
            ADD_FAILURE() << kind << ", " << n << " bytes: " << (d.ended ? "" : "no end code, ")
                          << (d.cleanEnd ? "" : "bits after the end code, ") << d.bytes.size()
                          << " bytes decoded";
        }
    };
    for (unsigned char& b : input) b = static_cast<unsigned char>(random());
    for (size_t n = 0; n <= 5000; ++n) check(n, "noise");
    for (unsigned char& b : input) b = static_cast<unsigned char>(random() & 3);
    for (size_t n = 5000; n <= input.size(); n += 997) check(n, "four letters");
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace codec_test
