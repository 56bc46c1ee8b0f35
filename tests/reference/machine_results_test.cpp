// Results that do not depend on the machine, checked against a run on x86-64: where only the
// library's own integer and float arithmetic enters (conversions, arithmetic, labelling, colour,
// warping, the codecs, the numerical routines' own arithmetic), digests of the result bytes;
// where the C library's sin, cos, atan2, exp or pow enter, whose last bit may differ between
// systems, every value within one unit in the last place.
//
// The inputs come from integer arithmetic alone (std::mt19937 is specified to the bit; the
// standard's real distributions are not), and are exactly representable.
//
// KIV_PRINT_REFERENCE=1 prints this machine's digests and values in the form of
// machine_results_digests.inc and machine_results_values.inc, which were made that way on
// x86-64.
#include <gtest/gtest.h>
#include <kiv/kiv.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/core_internal.h"

namespace {

// The second argument is a depth code. -2147483616 is 0x80000020 read as a signed int: a sign flag
// over a width of 32, which the mask 0xFF in AddImage brings out.
typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;
typedef CKivImgTempl<int, -2147483616> Ints;

// An empty value counts as unset, but any other text turns printing on, "0" included.
bool Printing() {
    const char* p = std::getenv("KIV_PRINT_REFERENCE");
    return p != nullptr && *p != '\0';
}

// FNV-1a, 64 bits.
struct Digest {
    // The running state starts at FNV's offset basis and has no closing step, so h may be read at
    // any time. Two Add calls give the same digest as one call over the joined bytes; boundaries
    // between calls leave no trace.
    uint64_t h = 14695981039346656037ULL;
    void Add(const void* data, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            // Unsigned overflow wraps modulo 2^64, which the hash relies on. The xor must come
            // before the multiplication: that order is what makes it 1a.
            h *= 1099511628211ULL;
        }
    }
    // Splits the value by shifts, lowest byte first, so the byte order of the machine does not
    // matter: 258 is hashed as 2, 1, 0, 0.
    void Add(int v) {
        const uint32_t u = static_cast<uint32_t>(v);
        const unsigned char b[4] = {
            static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        Add(b, 4);
    }
};

// The one bit that may differ: a NaN that an invalid operation makes (0 / 0, infinity over
// infinity, infinity minus infinity) is the processor's default NaN, whose sign bit is set on
// x86-64 and clear on ARM. NaNs are hashed without their sign; their payloads still count.
uint32_t WithoutNaNSign(uint32_t u) {
    // An exponent of all ones with a nonzero fraction is a NaN: 0xFFC00000 becomes 0x7FC00000.
    // Infinity has a zero fraction, so 0xFF800000 keeps its sign and a wrong-signed infinity still
    // changes the digest.
    return (u & 0x7F800000u) == 0x7F800000u && (u & 0x7FFFFFu) ? u & 0x7FFFFFFFu : u;
}
uint64_t WithoutNaNSign(uint64_t u) {
    const uint64_t exponent = 0x7FF0000000000000ULL, fraction = 0xFFFFFFFFFFFFFULL;
    return (u & exponent) == exponent && (u & fraction) ? u & ~(1ULL << 63) : u;
}

// The size and the element bytes of every row (row padding left out). Elements are hashed in
// little-endian order whatever the machine's.
void AddImage(Digest* d, const IplImage* image) {
    // The shape goes in first, because the element bytes alone could not tell a 2x3 image from a
    // 3x2 one.
    d->Add(image->width);
    d->Add(image->height);
    d->Add(image->nChannels);
    d->Add(image->depth);
    // The low byte of the depth is the element's width in bits, so 32 gives 4 bytes. The reads
    // below handle elements of 1, 2 or 4 bytes.
    const int size = (image->depth & 0xFF) / 8;
    const size_t n = static_cast<size_t>(image->width) * image->nChannels;
    for (int y = 0; y < image->height; ++y) {
        const unsigned char* row =
            reinterpret_cast<const unsigned char*>(image->imageData) + y * image->widthStep;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char* e = row + i * size;
            uint32_t v = 0;
            if (size == 1) {
                v = *e;
            } else if (size == 2) {
                uint16_t w;
                // memcpy reads the element in the machine's own order without asking for
                // alignment; the shifts below then fix the order that is hashed.
                std::memcpy(&w, e, 2);
                v = w;
            } else {
                std::memcpy(&v, e, 4);
            }
            // Only floats are normalised. An integer element of -1 has the bits 0xFFFFFFFF, which
            // would pass for a NaN and lose its top bit.
            if (image->depth == KIV_DEPTH_32F) v = WithoutNaNSign(v);
            for (int b = 0; b < size; ++b) {
                // Takes the low byte first: a 16-bit 0x1234 is hashed as 0x34, then 0x12.
                const unsigned char byte = static_cast<unsigned char>(v >> (8 * b));
                d->Add(&byte, 1);
            }
        }
    }
}

// Hashes the bits, not the values, so 0.0f and -0.0f differ. The count is not hashed; callers pass
// arrays of fixed length.
void AddFloats(Digest* d, const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, &v[i], 4);
        d->Add(static_cast<int>(WithoutNaNSign(u)));
    }
}

void AddDoubles(Digest* d, const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint64_t u;
        std::memcpy(&u, &v[i], 8);
        u = WithoutNaNSign(u);
        // Low word before high word, so that with Add(int) the eight bytes go in as little-endian
        // on every machine.
        d->Add(static_cast<int>(static_cast<uint32_t>(u)));
        d->Add(static_cast<int>(static_cast<uint32_t>(u >> 32)));
    }
}

// Floats from integers: multiples of 1/64 in [-lo, hi], with the rounding and saturation edges
// of the conversions and a few special values among them.
Floats FloatPicture(int width, int height, int channels, unsigned seed, int lo, int hi) {
    Floats image(width, height, channels);
    std::mt19937 random(seed);
    // Halves show how ties round, and their neighbours 0.49999997f and 255.49998f catch code that
    // adds 0.5 and truncates. 2147483520 is the largest float below 2^31, and 1e-40f is subnormal,
    // so flushing to zero would show.
    const float edges[] = {0.5f,
                           -0.5f,
                           1.5f,
                           2.5f,
                           -1.5f,
                           0.49999997f,
                           254.5f,
                           255.49998f,
                           -128.5f,
                           127.5f,
                           32767.5f,
                           -32768.5f,
                           65535.5f,
                           2147483520.0f,
                           -2147483648.0f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           -0.0f,
                           1e-40f};
    // Counts elements across channels and rows without restarting, so pictures of the same shape
    // have their special values at the same places, whatever the seed.
    int k = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c, ++k) {
                // One draw per element serves both the ordinary value and the choice of an edge,
                // so replacing an element does not shift the random sequence for those after it.
                const uint32_t r = random();
                // With lo = hi = 300 the remainder is 0 to 38400, less 19200, over 64: -300 to 300
                // in steps of 1/64. The numerator must stay within 2^24 to be exact as a float;
                // the largest used here is 64 * 70000 = 4480000.
                float v =
                    static_cast<float>(static_cast<int>(r % (64u * (lo + hi) + 1)) - 64 * lo) /
                    64.0f;
                // Elements 3, 10, 17 and so on become edges, which may lie far outside [-lo, hi]
                // and need not be finite. The index uses the draw's upper 12 bits.
                if (k % 7 == 3) v = edges[(r >> 20) % (sizeof edges / sizeof edges[0])];
                *image.Pixel(x, y, c) = v;
            }
        }
    }
    return image;
}

Bytes BytePicture(int width, int height, int channels, unsigned seed) {
    Bytes image(width, height, channels);
    // A generator of its own makes the picture depend on the arguments alone. The loop order is
    // part of the result too: swapping loops would hand the draws to other pixels and change the
    // recorded digests.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                *image.Pixel(x, y, c) = static_cast<unsigned char>(random() >> 24);
            }
        }
    }
    return image;
}

// A smooth picture (integer arithmetic only), which lossy codecs keep close.
Bytes SmoothPicture(int width, int height, int channels) {
    Bytes image(width, height, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // For 45x23 at x = y = c = 0, dx is -15 and dy is -11, so the pixel is (225 + 121)
                // / 9 = 38, and channel 1 there is 78. Larger sums wrap at 256.
                const int dx = x - width / 3, dy = y - height / 2;
                *image.Pixel(x, y, c) = static_cast<unsigned char>(
                    (x * 5 + y * 3 + c * 40 + (dx * dx + dy * dy) / 9) & 0xFF);
            }
        }
    }
    return image;
}

// The process id keeps test processes that run at once from sharing a file. Within one process the
// names must differ, or the earlier file must be removed first.
std::string Scratch(const std::string& name) {
    const char* root = std::getenv("KIV_TEST_TMP");
    return std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/machine_" +
           std::to_string(getpid()) + "_" + name;
}

std::vector<unsigned char> FileBytes(const std::string& path) {
    // Binary mode keeps line ends as they are. A file that cannot be opened gives an empty vector,
    // not an error, which then shows as a digest mismatch.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// The digests of the exact results, as an x86-64 run printed them.
const std::map<std::string, uint64_t> kDigests = {
#include "machine_results_digests.inc"
};

void ExpectDigest(const std::string& name, const Digest& d) {
    // Prints before the lookup, so a name with no record yet still yields its line for the .inc
    // file. Printing does not switch the checks off.
    if (Printing())
        std::printf("    {\"%s\", 0x%016llxULL},\n", name.c_str(), (unsigned long long)d.h);
    const auto it = kDigests.find(name);
    // ASSERT returns from this function only; the calling test goes on to its other digests.
    ASSERT_TRUE(it != kDigests.end()) << "no recorded digest for " << name;
    EXPECT_EQ(d.h, it->second) << name;
}

TEST(MachineResults, ConversionsAreTheSameBytes) {
    // The range passes both ends of 16s and 16u (-32768 and 65535), so the narrower types receive
    // values they cannot hold.
    const Floats source = FloatPicture(83, 5, 1, 1, 40000, 70000);
    const struct {
        const char* name;
        eIplBase_Type type;
    } cases[] = {{"convert 32f to 8u", eIpl8u},
                 {"convert 32f to 8s", eIpl8s},
                 {"convert 32f to 16u", eIpl16u},
                 {"convert 32f to 16s", eIpl16s},
                 {"convert 32f to 32s", eIpl32s}};
    for (const auto& c : cases) {
        CKivImgBase destination(83, 5, 1, c.type);
        // kivConvert takes its destination first, while kivDivide and the scalar operations take
        // it after the sources.
        kivConvert(destination.GetIplImage(), source.GetIplImageConst());
        Digest d;
        AddImage(&d, destination.GetIplImageConst());
        ExpectDigest(c.name, d);
    }
    // And back: 16s to 32f, 8u to 16s.
    CKivImgBase words(83, 5, 1, eIpl16s);
    // The input of the way back is itself a converted picture, so a change in 32f to 16s shows
    // here as well as in its own digest.
    kivConvert(words.GetIplImage(), source.GetIplImageConst());
    Floats back(83, 5, 1);
    kivConvert(back.GetIplImage(), words.GetIplImageConst());
    Digest d;
    AddImage(&d, back.GetIplImageConst());
    ExpectDigest("convert 16s to 32f", d);
}

TEST(MachineResults, DivisionIsTheSameBytes) {
    const Floats a = FloatPicture(61, 7, 2, 2, 300, 300);
    // Same shape as a, so special values in b fall on special values in a, where pairs such as
    // infinity over infinity can arise. Hence the sign-free hashing of NaNs.
    const Floats b = FloatPicture(61, 7, 2, 3, 50, 50);
    Floats q(61, 7, 2);
    kivDivide(a.GetIplImageConst(), b.GetIplImageConst(), q.GetIplImage());
    Digest d;
    AddImage(&d, q.GetIplImageConst());
    ExpectDigest("divide 32f", d);

    CKivImgBase wa(61, 7, 2, eIpl16s), wb(61, 7, 2, eIpl16s), wq(61, 7, 2, eIpl16s);
    kivConvert(wa.GetIplImage(), a.GetIplImageConst());
    // Small divisors such as 0.25 become 0 as 16s, so integer division by zero can be among the
    // results the digest fixes.
    kivConvert(wb.GetIplImage(), b.GetIplImageConst());
    kivDivide(wa.GetIplImageConst(), wb.GetIplImageConst(), wq.GetIplImage());
    Digest w;
    AddImage(&w, wq.GetIplImageConst());
    ExpectDigest("divide 16s", w);

    Floats s(61, 7, 2);
    kivDivideSFP(a.GetIplImageConst(), s.GetIplImage(), 3.0f, true);
    Digest f;
    AddImage(&f, s.GetIplImageConst());
    ExpectDigest("divide 3 by 32f", f);
}

TEST(MachineResults, LabellingAndColourAreTheSameBytes) {
    Bytes noise = BytePicture(131, 67, 1, 4);
    // Thresholds the noise in place: bytes below 110 become 255, about 43 percent of them, and the
    // rest 0.
    for (int y = 0; y < noise.GetYSize(); ++y) {
        for (int x = 0; x < noise.GetXSize(); ++x) {
            *noise.Pixel(x, y, 0) = *noise.Pixel(x, y, 0) < 110 ? 255 : 0;
        }
    }
    for (const bool cross : {true, false}) {
        Ints labels;
        const int n = Labelling(noise, labels, cross);
        Digest d;
        // The count goes in before the labels. The digest also fixes how regions are numbered: the
        // same regions under other numbers would fail.
        d.Add(n);
        AddImage(&d, labels.GetIplImageConst());
        ExpectDigest(cross ? "labelling cross" : "labelling rect", d);
    }
    const Bytes colour = BytePicture(77, 9, 3, 5);
    Digest g;
    // The returned image is a temporary that lives to the end of the full expression, so the
    // header pointer stays valid throughout AddImage.
    AddImage(&g, ColorToGray(colour).GetIplImageConst());
    AddImage(&g, GrayToColor(BytePicture(77, 9, 1, 6)).GetIplImageConst());
    ExpectDigest("colour and grey", g);
}

TEST(MachineResults, WarpsAreTheSameBytes) {
    const Bytes source = SmoothPicture(64, 48, 1);
    CMatrix<float> m(3, 3);
    // Every entry is a sum of powers of two (0.0009765625 is 1/1024), so the matrix is exact in
    // float and no decimal conversion enters.
    const float values[9] = {0.875f, -0.25f,        3.5f,          0.1875f, 1.0625f,
                             -2.0f,  0.0009765625f, -0.001953125f, 1.0f};
    // Row by row: i = 5 is row 1, column 2, the value -2.
    for (int i = 0; i < 9; ++i) m.rowPtr[i / 3][i % 3] = values[i];
    for (const int interpolation : {0, 1, 2}) {
        Digest d;
        AddImage(&d,
                 TransferImageInv(m, source, Tmpl2DPoint<float>{32, 24}, Tmpl2DPoint<float>{30, 20},
                                  Tmpl2DPoint<int>{60, 40}, interpolation)
                     .GetIplImageConst());
        // This call passes no interpolation, so it adds the same bytes to each of the three
        // digests.
        AddImage(&d, TransferImage(m, source).GetIplImageConst());
        ExpectDigest("warp " + std::to_string(interpolation), d);
    }
}

TEST(MachineResults, SavedFilesAreTheSameBytes) {
    const Bytes colour = SmoothPicture(45, 23, 3);
    const Bytes grey = SmoothPicture(45, 23, 1);
    const char* extensions[] = {"bmp", "ras", "ppm", "pgm", "tif", "png", "jpg"};
    for (const char* ext : extensions) {
        for (const Bytes* picture : {&colour, &grey}) {
            const bool isColour = picture == &colour;
            // ppm is saved only from the colour picture and pgm only from the grey one, which
            // leaves 12 digests from 7 formats and 2 pictures.
            if ((std::strcmp(ext, "ppm") == 0 && !isColour) ||
                (std::strcmp(ext, "pgm") == 0 && isColour)) {
                continue;
            }
            const std::string name = std::string(isColour ? "colour." : "grey.") + ext;
            const std::string path = Scratch(name);
            // The path is an argument to "%s" and not the format itself, so a percent sign in the
            // scratch directory's name is taken literally.
            ASSERT_TRUE(picture->SaveImage("%s", path.c_str())) << name;
            const std::vector<unsigned char> bytes = FileBytes(path);
            Digest d;
            d.Add(bytes.data(), bytes.size());
            // What the library reads back, JPEG's decoding among it.
            Bytes loaded;
            ASSERT_TRUE(loaded.LoadImage("%s", path.c_str())) << name;
            AddImage(&d, loaded.GetIplImageConst());
            // The file must outlast LoadImage above; it goes before the digest check, so a
            // mismatch leaves nothing behind.
            std::remove(path.c_str());
            ExpectDigest("file " + name, d);
        }
    }
    // The binary record and the text files of float pixels.
    const Floats floats = FloatPicture(13, 4, 1, 7, 1000, 1000);
    const std::string record = Scratch("record.bin");
    ASSERT_TRUE(floats.SaveBinary("%s", record.c_str()));
    const std::vector<unsigned char> recordBytes = FileBytes(record);
    std::remove(record.c_str());
    Digest r;
    // File bytes are hashed raw, NaN signs included. That is sound here because the picture's NaNs
    // come from a constant and not from an arithmetic operation.
    r.Add(recordBytes.data(), recordBytes.size());
    ExpectDigest("binary record 32f", r);

    const Floats finite = FloatPicture(13, 4, 1, 8, 1000, 1000);
    Floats clean(13, 4, 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 13; ++x) {
            // The source still holds infinities and NaNs at its edge places; they become 0.
            // Dividing by 3 gives most values no short decimal form, so the text depends on how
            // digits are rounded.
            const float v = *finite.Pixel(x, y, 0);
            *clean.Pixel(x, y, 0) = std::isfinite(v) ? v / 3.0f : 0.0f;
        }
    }
    const std::string text = Scratch("text.txt");
    ASSERT_TRUE(clean.SaveToText("%s", text.c_str()));
    const std::vector<unsigned char> textBytes = FileBytes(text);
    std::remove(text.c_str());
    Digest t;
    t.Add(textBytes.data(), textBytes.size());
    ExpectDigest("text 32f", t);
}

// The two overloads let AddNumerics hash either element type by the same name.
void AddBytes(Digest* d, const std::vector<float>& v) { AddFloats(d, v.data(), v.size()); }
void AddBytes(Digest* d, const std::vector<double>& v) { AddDoubles(d, v.data(), v.size()); }

// Row-pointer matrices a[1..n][1..m] over one block (entry 0 of each row unused).
template <typename T>
struct OneBased {
    // For 7 columns a row takes 8 entries: rows[1] is data + 0, rows[2] is data + 8, so element
    // [2][1] is data[9]. The vectors start zeroed, so the unused entries hash as zeros. The
    // pointers refer to this object's own block, so a copy would still point into the original.
    OneBased(int rows, int cols) : data(static_cast<size_t>(rows) * (cols + 1)), rows(rows + 1) {
        for (int i = 1; i <= rows; ++i) this->rows[i] = data.data() + (i - 1) * (cols + 1);
    }
    // Entry 0 of the pointer table is null; rows are indexed from 1.
    T** get() { return rows.data(); }
    std::vector<T> data;
    std::vector<T*> rows;
};

template <typename T>
void AddNumerics(Digest* d, unsigned seed) {
    const int n = 7;
    std::mt19937 random(seed);
    auto value = [&random] {
        // Multiples of 1/256 from -3.90625 to 3.90625, exact in float and double alike, so both
        // types start from equal matrices.
        return static_cast<T>(static_cast<int>(random() % 2001) - 1000) / 256;
    };
    OneBased<T> a(n, n), b(n, 2), s(n, n), u(n + 2, n), v(n, n);
    // All matrices draw from one generator, so the order of these loops decides which element gets
    // which draw and must stay as it is.
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j)
            a.get()[i][j] = value() + (i == j ? 8 : 0);  // far from singular
        for (int j = 1; j <= 2; ++j) b.get()[i][j] = value();
        // One draw is stored on both sides of the diagonal, as tred2 needs a symmetric matrix.
        for (int j = 1; j <= i; ++j) s.get()[i][j] = s.get()[j][i] = value();
    }
    for (int i = 1; i <= n + 2; ++i) {
        for (int j = 1; j <= n; ++j) u.get()[i][j] = value();
    }

    // Works in place: a becomes its inverse and the columns of b the solutions, so both are hashed
    // afterwards.
    NumericalRecipes::gaussj(a.get(), n, b.get(), 2);
    AddBytes(d, a.data);
    AddBytes(d, b.data);

    std::vector<T> diag(n + 1), off(n + 1);
    // tred2 must run first: it leaves the tridiagonal form in diag and off and the transformation
    // in s, which tqli turns into eigenvalues and eigenvectors. tqli uses off up as it goes, so
    // off is not hashed.
    NumericalRecipes::tred2(s.get(), n, diag.data(), off.data());
    NumericalRecipes::tqli(diag.data(), off.data(), n, s.get());
    AddBytes(d, diag);
    AddBytes(d, s.data);

    std::vector<T> w(n + 1);
    // u is overwritten by the left factor. The order and signs of the singular vectors are hashed
    // as they come, so an equally valid decomposition with other signs would fail.
    NumericalRecipes::svdcmp(u.get(), n + 2, n, w.data(), v.get());
    AddBytes(d, w);
    AddBytes(d, u.data);
    AddBytes(d, v.data);
}

TEST(MachineResults, NumericalRoutinesAreTheSameBytes) {
    Digest f;
    AddNumerics<float>(&f, 9);
    ExpectDigest("numerics float", f);
    Digest d;
    AddNumerics<double>(&d, 9);
    ExpectDigest("numerics double", d);
}

// ---- Results through the C library's mathematics: values within 1 ulp.

// Distance in units in the last place; NaNs equal only to NaNs.
long long UlpDistance(float a, float b) {
    // 2^40 is more than any two numbers can be apart (under 2^32), so a NaN against a number
    // always ranks as the worst.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : 1LL << 40;
    // Maps the sign-and-magnitude bits to integers that rise with the value, so neighbouring
    // floats differ by 1 even across zero. Both zeros map to 0, and the smallest positive and
    // negative subnormals are 2 apart.
    auto ordered = [](float x) {
        int32_t i;
        std::memcpy(&i, &x, 4);
        return i < 0 ? -static_cast<long long>(i & 0x7FFFFFFF) : static_cast<long long>(i);
    };
    // Taken in 64 bits, since values of opposite sign can be further apart than an int holds.
    const long long d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

const std::map<std::string, std::vector<float>> kValues = {
#include "machine_results_values.inc"
};

void ExpectValues(const std::string& name, const std::vector<float>& got) {
    if (Printing()) {
        std::printf("    {\"%s\", {", name.c_str());
        for (size_t i = 0; i < got.size(); ++i) {
            // %a writes the exact value in hexadecimal, so compiling the printed table gives back
            // the same bits; the trailing f makes each a float literal.
            std::printf("%s%af", i == 0 ? "" : (i % 6 == 0 ? ",\n        " : ", "), got[i]);
        }
        std::printf("}},\n");
    }
    const auto it = kValues.find(name);
    ASSERT_TRUE(it != kValues.end()) << "no recorded values for " << name;
    // The loop below indexes the recorded list by got's length, so the sizes must agree first.
    ASSERT_EQ(got.size(), it->second.size()) << name;
    long long worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const long long u = UlpDistance(got[i], it->second[i]);
        // Keeps the first of equally bad values, so a failure reports one place, the worst, and
        // not every value.
        if (u > worst) {
            worst = u;
            at = i;
        }
    }
    EXPECT_LE(worst, 1) << name << ": value " << at << " is " << got[at] << ", recorded "
                        << it->second[at];
}

// Flattens by row, then column, then channel, without row padding. The recorded lists have this
// order, so it must not change.
std::vector<float> Values(const Floats& image) {
    std::vector<float> v;
    for (int y = 0; y < image.GetYSize(); ++y) {
        for (int x = 0; x < image.GetXSize(); ++x) {
            for (int c = 0; c < image.GetCSize(); ++c) v.push_back(*image.Pixel(x, y, c));
        }
    }
    return v;
}

TEST(MachineResults, GaborKernelsWithinAnUlp) {
    ExpectValues("gabor even", Values(MakeGaborKernel(7, 6, 0.8, 0.3, 1, 1.5)));
    ExpectValues("gabor odd", Values(MakeGaborKernel(7, 6, 1.25, 2.0, 0, 2.0)));
}

TEST(MachineResults, PolarTablesWithinAnUlp) {
    const CRemapLUT polar = MakePolarTable(20.5, 14.0, 2.0, 9.5, 4, 7);
    ExpectValues("polar x", Values(polar.xMap));
    ExpectValues("polar y", Values(polar.yMap));
    const CRemapLUT logPolar = MakeLogPolarTable(20.5, 14.0, 0.25, 1.75, 4, 7);
    ExpectValues("log-polar x", Values(logPolar.xMap));
    ExpectValues("log-polar y", Values(logPolar.yMap));
}

TEST(MachineResults, TransformsWithinAnUlp) {
    // Small integers: the transform's sums stay exact enough that its twiddle factors, from
    // the C library's sin and cos, are what a difference could come from.
    Floats picture(8, 4, 1);
    std::mt19937 random(10);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) *picture.Pixel(x, y, 0) = static_cast<float>(random() % 17);
    }
    const Floats spectrum = FFT(picture);
    ExpectValues("fft 8x4", Values(spectrum));
    ExpectValues("phase 8x4", Values(Phase(spectrum)));
    // four1 counts from 1 and takes real and imaginary parts in turn: 16 complex points fill
    // entries 1 to 32, and entry 0 is only a spare.
    std::vector<float> line(2 * 16 + 1);
    // Integers from -4 to 4, drawn from the generator that has already filled the picture, so a
    // change to the picture's size would change this input too.
    for (int i = 1; i <= 32; ++i) line[i] = static_cast<float>(static_cast<int>(random() % 9) - 4);
    NumericalRecipes::four1(line.data(), 16, 1);
    // The transform is in place; entry 0 is left out of the comparison.
    ExpectValues("four1 16", std::vector<float>(line.begin() + 1, line.end()));
}

TEST(MachineResults, PowersWithinAnUlp) {
    Floats base(12, 2, 1);
    // Bases run from 0.125 to 8.75 in exact steps of 0.375. All are positive, so a fractional
    // power is defined for each.
    for (int i = 0; i < 24; ++i) *base.Pixel(i % 12, i / 12, 0) = 0.125f + i * 0.375f;
    Floats p(12, 2, 1), q(12, 2, 1);
    kivPowSFP(base.GetIplImageConst(), p.GetIplImage(), 1.7f, false);
    kivPowSFP(base.GetIplImageConst(), q.GetIplImage(), 0.6f, true);
    ExpectValues("x to 1.7", Values(p));
    ExpectValues("0.6 to x", Values(q));
}

}  // namespace
