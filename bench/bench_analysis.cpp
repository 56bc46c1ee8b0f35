// Labelling and grey/colour conversion of 2048 x 2048 images beside OpenCV's
// cv::connectedComponents and cv::cvtColor on the same pixels.
#include <benchmark/benchmark.h>
#include <kiv/analysis.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <random>

#if __has_include(<opencv2/imgproc.hpp>)
#include <opencv2/imgproc.hpp>
// Set only when the imgproc header is found. connectedComponents and cvtColor come from that
// module, so without it the kiv benchmarks still build and run, just with no OpenCV partner.
#define KIV_BENCH_IMGPROC 1
#endif

namespace {

// Side of each image in pixels. Count uses it too, so it must stay the size that the timed calls
// really process.
constexpr int kSide = 2048;

typedef CKivImgTempl<unsigned char, 8> Bytes;
// The depth argument is the sign bit plus 32, read as a signed int: -2147483648 + 32 =
// -2147483616, the IPL depth code for signed 32-bit pixels.
typedef CKivImgTempl<int, -2147483616> Labels;

// Wraps the pixels without copying them. The matrix does not own the memory, so the image must
// outlive it, and because the const is cast away the result may only be used as a source.
cv::Mat MatOf(const CKivImgBase& image, int cvType) {
    // cv::Mat takes rows before columns, hence the Y size first. The width step is passed so that
    // any padding at the end of a row is skipped.
    return cv::Mat(image.GetYSize(), image.GetXSize(), cvType,
                   const_cast<char*>(image.GetBufferConst()),
                   static_cast<size_t>(image.GetWidthStep()));
}

// Uniform noise thresholded at 22 % foreground.
Bytes MakeNoise() {
    Bytes image(kSide, kSide, 1);
    // A fixed seed gives the same mt19937 sequence in every run, so timings from different runs
    // refer to the same picture.
    std::mt19937 random(1);
    for (int y = 0; y < kSide; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(image.GetBuffer(0, y));
        // The remainder is 0 to 99, and the 22 values 0 to 21 become foreground.
        for (int x = 0; x < kSide; ++x) row[x] = random() % 100 < 22 ? 255 : 0;
    }
    return image;
}

// 1500 filled discs of radius 4 to 40 at random places.
Bytes MakeDiscs() {
    Bytes image(kSide, kSide, 1);
    std::mt19937 random(2);
    for (int i = 0; i < 1500; ++i) {
        // The three draws happen in this order because each declarator is evaluated fully before
        // the next. The remainder 0 to 36 gives radii of 4 to 40.
        const int cx = random() % kSide, cy = random() % kSide, r = 4 + random() % 37;
        // Centres may lie near an edge, so discs are clipped: with cy = 10 and r = 40 the loop
        // starts at y = -30, and rows before 0 are skipped.
        for (int y = cy - r; y <= cy + r; ++y) {
            if (y < 0 || y >= kSide) continue;
            unsigned char* row = reinterpret_cast<unsigned char*>(image.GetBuffer(0, y));
            for (int x = cx - r; x <= cx + r; ++x) {
                // The column check comes before the write to row[x]. Discs may overlap, in which
                // case they merge into one component.
                if (x >= 0 && x < kSide && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                    row[x] = 255;
                }
            }
        }
    }
    return image;
}

// Images shared by every benchmark, built on the first call of Get. The callers fetch them before
// their timed loop, so building them is never measured, and repeated runs of a benchmark do not
// build them again.
struct Inputs {
    static Inputs& Get() {
        static Inputs inputs;
        return inputs;
    }
    Bytes noise = MakeNoise();
    Bytes discs = MakeDiscs();
    // Braces are needed here, since a default member initialiser cannot use parentheses.
    Bytes colour{kSide, kSide, 3};
    Bytes grey{kSide, kSide, 1};

private:
    Inputs() {
        std::mt19937 random(3);
        for (int y = 0; y < kSide; ++y) {
            unsigned char* row = reinterpret_cast<unsigned char*>(colour.GetBuffer(0, y));
            // A row holds three interleaved bytes per pixel, 6144 in all. The cast keeps the low 8
            // bits of each draw.
            for (int x = 0; x < 3 * kSide; ++x) row[x] = static_cast<unsigned char>(random());
            unsigned char* g = reinterpret_cast<unsigned char*>(grey.GetBuffer(0, y));
            for (int x = 0; x < kSide; ++x) g[x] = static_cast<unsigned char>(random());
        }
    }
};

// Reports pixels per second, 4194304 pixels per iteration. The product starts with the 64-bit
// iteration count; in 32-bit arithmetic it would overflow from 512 iterations on.
void Count(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kSide * kSide); }

// Times the public call with one labels object kept across iterations. In the pairs below, cross =
// true stands beside OpenCV's connectivity 4 and false beside 8.
void LabelKiv(benchmark::State& state, const Bytes& source, bool cross) {
    Labels labels;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Labelling(source, labels, cross));
        benchmark::ClobberMemory();
    }
    Count(state);
}

// The workers called directly; clearing the label and work images is part of each call.
void LabelWorker(benchmark::State& state, const Bytes& source, bool cross) {
    // The workers are given the source inside a frame one pixel wide, 2050 x 2050 in all, so
    // source pixel (0, 0) lands at (1, 1). Copying goes row by row because the two images differ
    // in width, and it stays outside the timed loop.
    Bytes framed(kSide + 2, kSide + 2, 1);
    for (int y = 0; y < kSide; ++y) {
        std::memcpy(framed.GetBuffer(1, y + 1), source.GetBufferConst(0, y), kSide);
    }
    Labels labels(kSide, kSide, 1);
    Bytes work(kSide, kSide, 1);
    for (auto _ : state) {
        // Both images are reused, so they are reset to give every iteration the same starting
        // state.
        labels.Assign(0);
        work.Assign(0);
        benchmark::DoNotOptimize(cross ? LabellingCross(framed, labels, work)
                                       : LabellingRect(framed, labels, work));
        benchmark::ClobberMemory();
    }
    Count(state);
}

#if defined(KIV_BENCH_IMGPROC)
// CV_32S gives the same 32-bit labels as the kiv side. The labels matrix lives outside the loop,
// so OpenCV allocates it in the first iteration and reuses it afterwards.
void LabelOpenCv(benchmark::State& state, const Bytes& source, int connectivity) {
    const cv::Mat src = MatOf(source, CV_8U);
    cv::Mat labels;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::connectedComponents(src, labels, connectivity, CV_32S));
        benchmark::ClobberMemory();
    }
    Count(state);
}
#endif

void BM_LabellingNoise8_kiv(benchmark::State& s) { LabelKiv(s, Inputs::Get().noise, false); }
void BM_LabellingNoise4_kiv(benchmark::State& s) { LabelKiv(s, Inputs::Get().noise, true); }
void BM_LabellingDiscs8_kiv(benchmark::State& s) { LabelKiv(s, Inputs::Get().discs, false); }
void BM_LabellingDiscs4_kiv(benchmark::State& s) { LabelKiv(s, Inputs::Get().discs, true); }
// These two go straight to LabellingRect and LabellingCross, so comparing them with the Noise8 and
// Noise4 runs shows what the public call adds.
void BM_LabellingRectNoise_kiv(benchmark::State& s) { LabelWorker(s, Inputs::Get().noise, false); }
void BM_LabellingCrossNoise_kiv(benchmark::State& s) { LabelWorker(s, Inputs::Get().noise, true); }
BENCHMARK(BM_LabellingNoise8_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingNoise4_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingDiscs8_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingDiscs4_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingRectNoise_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingCrossNoise_kiv)->Unit(benchmark::kMillisecond);

#if defined(KIV_BENCH_IMGPROC)
void BM_LabellingNoise8_opencv(benchmark::State& s) { LabelOpenCv(s, Inputs::Get().noise, 8); }
void BM_LabellingNoise4_opencv(benchmark::State& s) { LabelOpenCv(s, Inputs::Get().noise, 4); }
void BM_LabellingDiscs8_opencv(benchmark::State& s) { LabelOpenCv(s, Inputs::Get().discs, 8); }
void BM_LabellingDiscs4_opencv(benchmark::State& s) { LabelOpenCv(s, Inputs::Get().discs, 4); }
// The same measurement as BM_LabellingNoise8_opencv, repeated under this name so that the direct
// worker run has a partner; the Cross one does the same for connectivity 4.
void BM_LabellingRectNoise_opencv(benchmark::State& s) { LabelOpenCv(s, Inputs::Get().noise, 8); }
void BM_LabellingCrossNoise_opencv(benchmark::State& s) { LabelOpenCv(s, Inputs::Get().noise, 4); }
BENCHMARK(BM_LabellingNoise8_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingNoise4_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingDiscs8_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingDiscs4_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingRectNoise_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabellingCrossNoise_opencv)->Unit(benchmark::kMillisecond);
#endif

// The result is a new image in each iteration, so creating and destroying it is part of the time.
// The OpenCV partner keeps its output matrix between iterations.
void BM_ColorToGray_kiv(benchmark::State& state) {
    const Bytes& colour = Inputs::Get().colour;
    for (auto _ : state) {
        Bytes grey = ColorToGray(colour);
        benchmark::DoNotOptimize(grey.GetBufferConst());
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_GrayToColor_kiv(benchmark::State& state) {
    const Bytes& grey = Inputs::Get().grey;
    for (auto _ : state) {
        Bytes colour = GrayToColor(grey);
        benchmark::DoNotOptimize(colour.GetBufferConst());
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_ColorToGray_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayToColor_kiv)->Unit(benchmark::kMillisecond);

#if defined(KIV_BENCH_IMGPROC)
// COLOR_BGR2GRAY reads the first byte of each pixel as blue. The bytes are random, so the channel
// order affects the grey values but not the amount of work.
void BM_ColorToGray_opencv(benchmark::State& state) {
    const cv::Mat colour = MatOf(Inputs::Get().colour, CV_8UC3);
    cv::Mat grey;
    for (auto _ : state) {
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_GrayToColor_opencv(benchmark::State& state) {
    const cv::Mat grey = MatOf(Inputs::Get().grey, CV_8U);
    cv::Mat colour;
    for (auto _ : state) {
        cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_ColorToGray_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayToColor_opencv)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
