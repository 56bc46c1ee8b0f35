// Every parallel operation gives, at 2, 3, 7 and every thread, the bytes it gives on one
// thread: on sizes that do not divide evenly, on regions at the image's edges, on planes
// walked as one long row, and where destination and source overlap. (ctest also runs these
// tests with KIV_CPU=scalar and KIV_CPU=sse2, so that every processor path is compared.)
#include <gtest/gtest.h>
#include <kiv/kiv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/core_internal.h"
#include "geometry/geometry_internal.h"
#include "parallel_util.h"

namespace parallel_test {
namespace {

struct HeaderDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};
typedef std::unique_ptr<IplImage, HeaderDeleter> Header;

const int kDepths[] = {KIV_DEPTH_8U,  KIV_DEPTH_8S,  KIV_DEPTH_16U,
                       KIV_DEPTH_16S, KIV_DEPTH_32S, KIV_DEPTH_32F};

std::string HeaderContent(const IplImage* h) {
    std::string s;
    const size_t row = static_cast<size_t>(h->width) * h->nChannels * ((h->depth & 0xFF) / 8);
    for (int y = 0; y < h->height; ++y) {
        s.append(h->imageData + static_cast<ptrdiff_t>(y) * h->widthStep, row);
    }
    return s;
}

// A header of the depth whose elements spread over (and past) the depth's range: halves,
// negatives, large values, and NaN and infinities for floats.
Header Filled(int depth, int width, int height, int channels, unsigned seed,
              eIplBase_Type type = eIpl8u) {
    const eIplBase_Type t = type != eIpl8u ? type : static_cast<eIplBase_Type>(depth);
    Header h(kivCreateImage(t, width, height, channels, true, nullptr, nullptr));
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        char* row = h->imageData + static_cast<ptrdiff_t>(y) * h->widthStep;
        for (int i = 0; i < width * channels; ++i) {
            const unsigned v = random();
            const int small = static_cast<int>(v % 601) - 300;
            switch (depth) {
                case KIV_DEPTH_8U:
                case KIV_DEPTH_8S:
                    row[i] = static_cast<char>(v);
                    break;
                case KIV_DEPTH_16U:
                case KIV_DEPTH_16S: {
                    const uint16_t e = static_cast<uint16_t>(v >> 3);
                    std::memcpy(row + 2 * i, &e, 2);
                    break;
                }
                case KIV_DEPTH_32S: {
                    const int32_t e = (v & 1) ? small : static_cast<int32_t>(v);
                    std::memcpy(row + 4 * i, &e, 4);
                    break;
                }
                default: {
                    float e = (v & 1) ? small * 0.5f : static_cast<int32_t>(v) * 1e-3f;
                    if (v % 997 == 0) e = std::numeric_limits<float>::quiet_NaN();
                    if (v % 991 == 0) e = -std::numeric_limits<float>::infinity();
                    std::memcpy(row + 4 * i, &e, 4);
                    break;
                }
            }
        }
    }
    return h;
}

void SetRoi(IplImage* image, int x, int y, int width, int height) {
    if (image->roi != nullptr) kivDeleteROI(image->roi);
    image->roi = kivCreateROI(0, x, y, width, height);
}

// Conversions between every pair of depths: padded rows, rows that adjoin (walked as one long
// row, in blocks), and an image large enough to stream its stores.
TEST(ThreadCount, ConversionsBetweenEveryPairOfDepths) {
    struct Shape {
        int width, height, channels;
    };
    const Shape shapes[] = {{1031, 517, 1}, {1024, 129, 3}, {257, 1, 1}};
    for (const Shape& shape : shapes) {
        for (int from : kDepths) {
            const Header source = Filled(from, shape.width, shape.height, shape.channels, 7);
            for (int to : kDepths) {
                SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " at " +
                             std::to_string(shape.width) + "x" + std::to_string(shape.height));
                ExpectSameAtEveryCount([&] {
                    Header d(kivCreateImage(static_cast<eIplBase_Type>(to), shape.width,
                                            shape.height, shape.channels, true, nullptr, nullptr));
                    kivConvert(d.get(), source.get());
                    return HeaderContent(d.get());
                });
            }
        }
    }
    const Header big = Filled(KIV_DEPTH_8U, 4096, 2048, 1, 3);
    const Header floats = Filled(KIV_DEPTH_32F, 4096, 1031, 1, 5);
    ExpectSameAtEveryCount([&] {
        Header d(kivCreateImage(eIpl32f, 4096, 2048, 1, false, nullptr, nullptr));
        kivConvert(d.get(), big.get());
        Header e(kivCreateImage(eIpl8u, 4096, 1031, 1, false, nullptr, nullptr));
        kivConvert(e.get(), floats.get());
        return HeaderContent(d.get()) + HeaderContent(e.get());
    });
}

// Copies within a type and across types through the image object, whole and padded.
TEST(ThreadCount, CopiesThroughTheImageObject) {
    const Bytes picture = Noise(1031, 777, 3, 11);
    ExpectSameAtEveryCount([&] {
        Floats floats;
        floats = picture;
        Bytes back;
        back = floats;
        Bytes deep;
        deep.AssignCopy(picture);
        CKivImgTempl<int, -2147483616> ints;
        ints.AssignCopy(floats);
        return Content(floats) + Content(back) + Content(deep) + Content(ints);
    });
}

// Division and power of every depth over regions that reach the right and bottom edges, in
// place, and over rows that overlap a row further on (which must keep their order).
TEST(ThreadCount, ArithmeticOverEdgeRegionsAndInPlace) {
    for (int depth : kDepths) {
        SCOPED_TRACE(depth);
        const Header a = Filled(depth, 1031, 517, 1, 21);
        const Header b = Filled(depth, 1031, 517, 1, 22);
        SetRoi(a.get(), 31, 17, 1000, 500);
        SetRoi(b.get(), 0, 0, 1000, 500);
        ExpectSameAtEveryCount([&] {
            std::string out;
            auto run = [&](auto op) {
                Header d = Filled(depth, 1031, 517, 1, 23);
                SetRoi(d.get(), 30, 16, 1000, 500);
                op(d.get());
                out += HeaderContent(d.get());
            };
            run([&](IplImage* d) { kivDivide(a.get(), b.get(), d); });
            run([&](IplImage* d) { kivDivideS(a.get(), d, 7, false); });
            run([&](IplImage* d) { kivDivideS(a.get(), d, -1000, true); });
            run([&](IplImage* d) { kivDivideSFP(a.get(), d, 3.0f, true); });
            run([&](IplImage* d) { kivPow(a.get(), b.get(), d); });
            run([&](IplImage* d) { kivPowS(a.get(), d, 2, false); });
            run([&](IplImage* d) { kivPowS(a.get(), d, 3, true); });
            run([&](IplImage* d) { kivPowSFP(a.get(), d, 0.5f, false); });
            // In place, and onto itself one row and one element further on.
            Header c = Filled(depth, 1024, 300, 1, 24);
            kivDivideS(c.get(), c.get(), 3, false);
            kivPowS(c.get(), c.get(), 2, false);
            out += HeaderContent(c.get());
            Header e = Filled(depth, 1031, 300, 1, 25);
            IplImage f = *e;
            IplROI region{0, 0, 0, 1030, 299};
            f.roi = &region;
            f.height = 299;
            f.imageSize = e->imageSize - e->widthStep;
            f.imageData = e->imageData + e->widthStep + (depth & 0xFF) / 8;
            SetRoi(e.get(), 0, 0, 1030, 299);
            kivDivideS(e.get(), &f, 2, false);
            out += HeaderContent(e.get());
            return out;
        });
    }
}

// Transforms of real and complex images, padded and not, both directions, and their
// magnitude, phase and padding.
TEST(ThreadCount, TransformsMagnitudePhaseAndPadding) {
    Floats real;
    real = Noise(1000, 500, 1, 31);
    Floats tall;
    tall = Noise(64, 2048, 1, 32);
    ExpectSameAtEveryCount([&] {
        const Floats spectrum = FFT(real, 1024, 512);
        const Floats back = IFFT(spectrum);
        const Floats narrow = FFT(tall);
        return Content(spectrum) + Content(back) + Content(narrow) + Content(IFFT(narrow)) +
               Content(Magnitude(spectrum)) + Content(Phase(spectrum)) +
               Content(ZeroPad(real, 1031, 777, 2)) + Content(ZeroPad(real, 1000, 500, 3));
    });
}

// Labelling at both connectivities of noise near the percolation threshold and of discs and a
// comb whose regions cross every strip border, with regions at the image's edges, on
// narrow and on short images.
TEST(ThreadCount, LabellingOfNoiseDiscsAndEdgeRegions) {
    std::vector<Bytes> pictures = {Mask(1031, 777, 0.45, 41), Mask(1031, 777, 0.6, 42),
                                   Discs(1031, 777, 43),      Mask(3, 5000, 0.5, 44),
                                   Mask(2000, 2, 0.5, 45),    Mask(333, 4001, 0.7, 46)};
    Bytes edge = Discs(1031, 777, 47);
    edge.SetROI(500, 300, 531, 477, 0);
    pictures.push_back(edge);
    Bytes empty(1031, 777, 1);
    pictures.push_back(empty);
    for (size_t p = 0; p < pictures.size(); ++p) {
        for (bool cross : {true, false}) {
            SCOPED_TRACE("picture " + std::to_string(p) + (cross ? ", 4" : ", 8"));
            ExpectSameAtEveryCount([&] {
                Labels labels;
                const int n = Labelling(pictures[p], labels, cross);
                return std::to_string(n) + Content(labels);
            });
        }
    }
}

// The colour conversions, raw buffers with padded rows and in place, and the image forms.
TEST(ThreadCount, ColourConversions) {
    const Bytes colour = Noise(1031, 777, 3, 51);
    const Bytes grey = Noise(1031, 777, 1, 52);
    ExpectSameAtEveryCount([&] {
        std::string out = Content(ColorToGray(colour)) + Content(GrayToColor(grey));
        const int w = 1031, h = 777, step = 3 * w + 5;
        std::vector<unsigned char> buffer(static_cast<size_t>(step) * h);
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 7);
        std::vector<unsigned char> out1(static_cast<size_t>(w + 3) * h, 1);
        kivRGBToGray(buffer.data(), step, out1.data(), w + 3, w, h);
        kivGrayToRGB(out1.data(), w + 3, buffer.data(), step, w, h);
        // In place, row on row, and onto the next row (which keeps the rows' order).
        kivRGBToGray(buffer.data(), step, buffer.data(), step, w, h);
        kivGrayToRGB(buffer.data(), step, buffer.data() + step, step, w / 3, h - 1);
        out.append(reinterpret_cast<const char*>(out1.data()), out1.size());
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        return out;
    });
}

// Grey to colour large enough to stream on several threads, with rows that follow one another
// without a gap: from every kind of offset in a cache line, the colour bytes are the grey ones
// and the bytes around the rows keep theirs.
TEST(ThreadCount, ColourConversionsLargeEnoughToStream) {
    const int w = 1999, h = 1100;
    const Bytes grey = Noise(w, h, 1, 53);
    std::vector<unsigned char> source(static_cast<size_t>(w) * h + 8);
    for (int r = 0; r < h; ++r) {
        std::memcpy(&source[static_cast<size_t>(r) * w + 3], grey.GetBufferConst(0, r), w);
    }
    std::vector<unsigned char> want(3ull * w * h);
    for (size_t i = 0; i < want.size(); ++i) want[i] = source[3 + i / 3];
    ExpectSameAtEveryCount([&] {
        std::string out;
        for (const int offset : {0, 1, 16, 32, 47}) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            std::vector<unsigned char> colour(want.size() + 128, 0xC3);
            unsigned char* d = colour.data() + offset;
            kivGrayToRGB(&source[3], w, d, 3 * w, w, h);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), d));
            EXPECT_TRUE(std::all_of(colour.data(), d, [](unsigned char b) { return b == 0xC3; }));
            EXPECT_TRUE(std::all_of(d + want.size(), colour.data() + colour.size(),
                                    [](unsigned char b) { return b == 0xC3; }));
            out.append(reinterpret_cast<const char*>(colour.data()), colour.size());
        }
        return out + Content(GrayToColor(Noise(2048, 1100, 1, 54)));
    });
}

CMatrix<float> Homography() {
    const float m[9] = {0.9f, 0.31f, 12.0f, -0.27f, 1.05f, -7.5f, 0.00021f, -0.00034f, 1.0f};
    CMatrix<float> M(3, 3);
    M._CopyBeforeWrite();
    for (int i = 0; i < 9; ++i) M.rowPtr[i / 3][i % 3] = m[i];
    return M;
}

// Warps, tables and the remap primitive, at every interpolation, on sizes that do not divide.
TEST(ThreadCount, WarpsTablesAndRemap) {
    const Bytes source = Noise(1031, 777, 1, 61);
    const CMatrix<float> M = Homography();
    const Tmpl2DPoint<float> origin{515.0f, 388.0f}, shifted{500.5f, 380.25f};
    const Tmpl2DPoint<int> size{1013, 769};
    ExpectSameAtEveryCount([&] {
        std::string out;
        for (int interpolation : {0, 1, 2}) {
            out += Content(TransferImage(M, source, origin, shifted, size, interpolation));
            out += Content(TransferImageInv(M, source, shifted, origin, size, interpolation));
        }
        out += Content(TransferImage(M, source));
        CRemapLUT table = MakeTransferTable(M, origin, shifted, size);
        out += Content(table.xMap) + Content(table.yMap);
        CRemapLUT into;
        into.xMap = Floats(1100, 800, 1);
        into.yMap = Floats(1100, 800, 1);
        MakeTransferTable(M, origin, shifted, size, into);
        out += Content(into.xMap) + Content(into.yMap);
        const CRemapLUT polar = MakePolarTable(515.5, 388.25, 3.0, 380.0, 401, 1031);
        const CRemapLUT logPolar = MakeLogPolarTable(515.5, 388.25, 0.5, 300.0, 401, 1031);
        Floats px, py;
        MakeLogPolarTable(515.5, 388.25, 0.5, 300.0, 401, 1031, px, py);
        out += Content(polar.xMap) + Content(polar.yMap) + Content(logPolar.xMap) +
               Content(logPolar.yMap) + Content(px) + Content(py);
        for (int interpolation : {0, 1, 2}) {
            Bytes d(1031, 401, 1);
            kivRemap(source.GetIplImageConst(), polar.xMap.GetIplImageConst(),
                     polar.yMap.GetIplImageConst(), d.GetIplImage(), interpolation);
            out += Content(d);
        }
        return out;
    });
}

}  // namespace
}  // namespace parallel_test
