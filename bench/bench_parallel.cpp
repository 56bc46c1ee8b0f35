// Whole-machine pairs, side by side: the library with every core asked for
// (kivSetNumThreads(0)) against OpenCV at its default thread count (cv::setNumThreads(-1)),
// against FFTW with as many threads, and against a parallel memcpy of the bytes an operation
// writes, at the same thread count (the machine's memory bandwidth). Also the scaling of the
// heavy operations with the thread count, small images with every thread against one, and
// eight callers at once against the same calls one after another.
#include <benchmark/benchmark.h>
#include <kiv/kiv.h>

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <thread>
#include <vector>

#if __has_include(<opencv2/imgproc.hpp>)
#include <opencv2/imgproc.hpp>
#define KIV_BENCH_IMGPROC 1
#endif
#if __has_include(<fftw3.h>) && defined(KIV_BENCH_FFTW)
#include <fftw3.h>
#define KIV_BENCH_HAS_FFTW 1
#endif

#include "bench_images.h"
#include "bench_pairs.h"
#include "core/parallel.h"
#include "geometry/geometry_internal.h"

namespace {

using kiv_bench::Paired;
using kiv_bench::PairedAfterItself;
typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;
typedef CKivImgTempl<int, -2147483616> Labels;

// Every core for both sides while a benchmark runs; one thread again afterwards, as the
// per-core pairs expect.
struct EveryCore {
    explicit EveryCore(int kivThreads = 0) {
        kivSetNumThreads(kivThreads);
        cv::setNumThreads(-1);
    }
    ~EveryCore() {
        kivSetNumThreads(1);
        cv::setNumThreads(1);
    }
};

cv::Mat View(const CKivImgBase& image, int cvType) {
    const IplImage* h = image.GetIplImageConst();
    return cv::Mat(h->height, h->width, cvType, h->imageData, static_cast<size_t>(h->widthStep));
}

Bytes RandomBytes(int side, int channels, unsigned seed, int percent = 100) {
    Bytes image(side, side, channels);
    std::mt19937 random(seed);
    for (int y = 0; y < side; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(image.GetBuffer(0, y));
        for (int x = 0; x < side * channels; ++x) {
            const unsigned v = random();
            row[x] = percent == 100 ? static_cast<unsigned char>(v) : (v % 100 < percent ? 255 : 0);
        }
    }
    return image;
}

Bytes Discs(int side) {
    Bytes image(side, side, 1);
    std::mt19937 random(2);
    for (int i = 0; i < 1500 * (side / 2048.0) * (side / 2048.0) + 1; ++i) {
        const int cx = random() % side, cy = random() % side, r = 4 + random() % 37;
        for (int y = cy - r; y <= cy + r; ++y) {
            for (int x = cx - r; x <= cx + r; ++x) {
                if (x >= 0 && y >= 0 && x < side && y < side &&
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                    *image.Pixel(x, y, 0) = 255;
                }
            }
        }
    }
    return image;
}

Floats RandomFloats(int side) {
    Floats image(side, side, 1);
    cv::Mat m = View(image, CV_32F);
    cv::randu(m, cv::Scalar(0.0), cv::Scalar(255.0));
    return image;
}

// A mild homography about the centre: 4 degrees, 3 % larger, a little perspective.
const float kHomography[9] = {1.0274909f, -0.0718497f, 6.5f,     0.0718497f, 1.0274909f,
                              -4.25f,     2e-5f,       -1.5e-5f, 1.0f};

CMatrix<float> Homography() {
    CMatrix<float> m(3, 3);
    m._CopyBeforeWrite();
    for (int i = 0; i < 9; ++i) m.rowPtr[i / 3][i % 3] = kHomography[i];
    return m;
}

// OpenCV's matrix for the same mapping: q = T(centre) M T(-centre) p.
cv::Mat PeerHomography(int side) {
    const float* m = kHomography;
    const double c = side / 2;
    const cv::Matx33d H(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    const cv::Matx33d to(1, 0, c, 0, 1, c, 0, 0, 1), from(1, 0, -c, 0, 1, -c, 0, 0, 1);
    return cv::Mat(to * H * from);
}

// ---- against OpenCV at its default thread count, 2048 x 2048 ----

constexpr int kSide = 2048;

#if KIV_BENCH_IMGPROC
void Label(benchmark::State& state, const Bytes& source, bool cross) {
    EveryCore every;
    const cv::Mat src = View(source, CV_8U);
    Labels labels;
    cv::Mat peer;
    Paired(
        state, [&] { benchmark::DoNotOptimize(Labelling(source, labels, cross)); },
        [&] {
            benchmark::DoNotOptimize(cv::connectedComponents(src, peer, cross ? 4 : 8, CV_32S));
        });
}
const Bytes& Noise() {
    static const Bytes noise = RandomBytes(kSide, 1, 1, 22);
    return noise;
}
const Bytes& DiscsPicture() {
    static const Bytes discs = Discs(kSide);
    return discs;
}
void BM_Machine_LabellingNoise8_paired(benchmark::State& s) { Label(s, Noise(), false); }
void BM_Machine_LabellingNoise4_paired(benchmark::State& s) { Label(s, Noise(), true); }
void BM_Machine_LabellingDiscs8_paired(benchmark::State& s) { Label(s, DiscsPicture(), false); }
void BM_Machine_LabellingDiscs4_paired(benchmark::State& s) { Label(s, DiscsPicture(), true); }
BENCHMARK(BM_Machine_LabellingNoise8_paired)->UseRealTime();
BENCHMARK(BM_Machine_LabellingNoise4_paired)->UseRealTime();
BENCHMARK(BM_Machine_LabellingDiscs8_paired)->UseRealTime();
BENCHMARK(BM_Machine_LabellingDiscs4_paired)->UseRealTime();

// kiv's conversion making a new image a call against cvtColor's with code, on inChannels bytes a
// pixel; afterItself times each side's second call in a row (PairedAfterItself).
void NewImageEachCall(benchmark::State& state, Bytes (*kiv)(const Bytes&), int inChannels, int code,
                      bool afterItself) {
    EveryCore every;
    const Bytes source = RandomBytes(kSide, inChannels, inChannels + 1);
    const cv::Mat src = View(source, CV_8UC(inChannels));
    auto ours = [&] { benchmark::DoNotOptimize(kiv(source).GetBufferConst()); };
    auto theirs = [&] {
        cv::Mat out;
        cv::cvtColor(src, out, code);
        benchmark::DoNotOptimize(out.data);
    };
    if (afterItself) {
        PairedAfterItself(state, ours, theirs);
    } else {
        Paired(state, ours, theirs);
    }
}
void BM_Machine_ColorToGray_paired(benchmark::State& s) {
    NewImageEachCall(s, ColorToGray, 3, cv::COLOR_BGR2GRAY, false);
}
void BM_Machine_GrayToColor_paired(benchmark::State& s) {
    NewImageEachCall(s, GrayToColor, 1, cv::COLOR_GRAY2BGR, false);
}
void BM_Machine_ColorToGrayAfterItself_paired(benchmark::State& s) {
    NewImageEachCall(s, ColorToGray, 3, cv::COLOR_BGR2GRAY, true);
}
void BM_Machine_GrayToColorAfterItself_paired(benchmark::State& s) {
    NewImageEachCall(s, GrayToColor, 1, cv::COLOR_GRAY2BGR, true);
}
// The same conversions into destinations of each side's own, made once: each side then meets
// only the cache lines its own last call left. With a new image a call, as above, each side's
// block is the one the other side has just freed, so that each pays for what the other left
// dirty in the cache (ordinary stores) or gains from what it did not (streaming stores).
// kiv converts inChannels to outChannels bytes a pixel, the peer converts with code.
void IntoOwnDestinations(benchmark::State& state,
                         void (*kiv)(const unsigned char*, int, unsigned char*, int, int, int),
                         int inChannels, int outChannels, int code) {
    EveryCore every;
    const Bytes source = RandomBytes(kSide, inChannels, 3);
    Bytes destination(kSide, kSide, outChannels);
    const cv::Mat src = View(source, CV_8UC(inChannels));
    cv::Mat out(kSide, kSide, CV_8UC(outChannels));
    Paired(
        state,
        [&] {
            kiv(reinterpret_cast<const unsigned char*>(source.GetBufferConst()),
                source.GetWidthStep(), reinterpret_cast<unsigned char*>(destination.GetBuffer()),
                destination.GetWidthStep(), kSide, kSide);
        },
        [&] { cv::cvtColor(src, out, code); });
}
void BM_Machine_RGBToGray_paired(benchmark::State& s) {
    IntoOwnDestinations(s, kivRGBToGray, 3, 1, cv::COLOR_BGR2GRAY);
}
void BM_Machine_GrayToRGB_paired(benchmark::State& s) {
    IntoOwnDestinations(s, kivGrayToRGB, 1, 3, cv::COLOR_GRAY2BGR);
}
BENCHMARK(BM_Machine_ColorToGray_paired)->UseRealTime();
BENCHMARK(BM_Machine_GrayToColor_paired)->UseRealTime();
BENCHMARK(BM_Machine_ColorToGrayAfterItself_paired)->UseRealTime();
BENCHMARK(BM_Machine_GrayToColorAfterItself_paired)->UseRealTime();
BENCHMARK(BM_Machine_RGBToGray_paired)->UseRealTime();
BENCHMARK(BM_Machine_GrayToRGB_paired)->UseRealTime();

void BM_Machine_TransferImage_paired(benchmark::State& state) {
    EveryCore every;
    const Bytes source = RandomBytes(kSide, 1, 5);
    const CMatrix<float> M = Homography();
    const Tmpl2DPoint<float> centre = {kSide / 2, kSide / 2};
    const cv::Mat src = View(source, CV_8U), warp = PeerHomography(kSide);
    Paired(
        state,
        [&] {
            benchmark::DoNotOptimize(
                TransferImage(M, source, centre, centre, {kSide, kSide}, 1).GetBufferConst());
        },
        [&] {
            cv::Mat out;
            cv::warpPerspective(src, out, warp, cv::Size(kSide, kSide), cv::INTER_LINEAR,
                                cv::BORDER_CONSTANT, cv::Scalar(0));
            benchmark::DoNotOptimize(out.data);
        });
}
BENCHMARK(BM_Machine_TransferImage_paired)->UseRealTime();

void Remap(benchmark::State& state, int interpolation) {
    EveryCore every;
    const Bytes source = RandomBytes(kSide, 1, 6);
    const Tmpl2DPoint<float> centre = {kSide / 2, kSide / 2};
    const CRemapLUT table =
        MakeTransferTable(Homography().Inverse(), centre, centre, {kSide, kSide});
    Bytes destination(kSide, kSide, 1);
    const cv::Mat src = View(source, CV_8U), x = View(table.xMap, CV_32F),
                  y = View(table.yMap, CV_32F);
    cv::Mat out = View(destination, CV_8U).clone();
    Paired(
        state,
        [&] {
            kivRemap(source.GetIplImageConst(), table.xMap.GetIplImageConst(),
                     table.yMap.GetIplImageConst(), destination.GetIplImage(), interpolation);
        },
        [&] {
            cv::remap(src, out, x, y, interpolation == 0 ? cv::INTER_NEAREST : cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(0));
        });
}
void BM_Machine_RemapNearest_paired(benchmark::State& s) { Remap(s, 0); }
void BM_Machine_RemapBilinear_paired(benchmark::State& s) { Remap(s, 1); }
BENCHMARK(BM_Machine_RemapNearest_paired)->UseRealTime();
BENCHMARK(BM_Machine_RemapBilinear_paired)->UseRealTime();
#endif

// ---- FFT against cv::dft (which runs on one thread) and against FFTW with its threads ----

void BM_Machine_FFT_paired(benchmark::State& state) {
    EveryCore every;
    const int side = static_cast<int>(state.range(0));
    const Floats picture = RandomFloats(side);
    const cv::Mat view = View(picture, CV_32F);
    Paired(
        state, [&] { benchmark::DoNotOptimize(FFT(picture).GetBufferConst()); },
        [&] {
            cv::Mat spectrum;
            cv::dft(view, spectrum, cv::DFT_COMPLEX_OUTPUT);
            benchmark::DoNotOptimize(spectrum.data);
        });
}
BENCHMARK(BM_Machine_FFT_paired)->Arg(1024)->Arg(4096)->UseRealTime();

#if KIV_BENCH_HAS_FFTW
// FFTW's real-to-complex transform of the same picture, planned with FFTW_MEASURE on as many
// threads as the library uses.
void BM_Machine_FFTvsFFTW_paired(benchmark::State& state) {
    EveryCore every;
    const int side = static_cast<int>(state.range(0));
    const Floats picture = RandomFloats(side);
    static const bool threads = fftwf_init_threads() != 0;
    (void)threads;
    fftwf_plan_with_nthreads(kivGetNumThreads());
    float* in = fftwf_alloc_real(static_cast<size_t>(side) * side);
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(side) * (side / 2 + 1));
    const fftwf_plan plan = fftwf_plan_dft_r2c_2d(side, side, in, out, FFTW_MEASURE);
    for (int y = 0; y < side; ++y) {
        std::memcpy(in + static_cast<size_t>(y) * side, picture.GetBufferConst(0, y),
                    sizeof(float) * side);
    }
    Paired(
        state, [&] { benchmark::DoNotOptimize(FFT(picture).GetBufferConst()); },
        [&] { fftwf_execute(plan); });
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_Machine_FFTvsFFTW_paired)->Arg(1024)->Arg(4096)->UseRealTime();
#endif

// ---- against a parallel memcpy of the bytes written, 4096 x 4096 ----

constexpr int kBig = 4096;

// Copies bytes in blocks over the library's own pool, at the library's thread count.
void ParallelCopy(char* to, const char* from, size_t bytes) {
    constexpr size_t kBlock = 1 << 20;
    const int blocks = static_cast<int>((bytes + kBlock - 1) / kBlock);
    kivParallelFor(blocks, 1, [&](int b0, int b1) {
        const size_t begin = b0 * kBlock, end = std::min(bytes, b1 * kBlock);
        std::memcpy(to + begin, from + begin, end - begin);
    });
}

template <typename Op>
void AgainstCopy(benchmark::State& state, size_t written, Op op) {
    EveryCore every;
    std::vector<char> from(written, 1), to(written, 2);
    Paired(state, op, [&] { ParallelCopy(to.data(), from.data(), written); });
    // The copy's rate: bytes written per second, in GB/s.
    const auto copy = state.counters.find("peer_us");
    if (copy != state.counters.end() && copy->second.value > 0) {
        state.counters["copy_GBps"] = static_cast<double>(written) / (copy->second.value * 1e3);
    }
}

void BM_Machine_Convert8uTo32f_paired(benchmark::State& state) {
    kiv_bench::Image a(kivCreateImage(eIpl8u, kBig, kBig, 1, true, nullptr, nullptr));
    kiv_bench::Image b(kivCreateImage(eIpl32f, kBig, kBig, 1, true, nullptr, nullptr));
    AgainstCopy(state, 4ull * kBig * kBig, [&] { kivConvert(b.get(), a.get()); });
}
void BM_Machine_Convert32fTo8u_paired(benchmark::State& state) {
    kiv_bench::Image a(kivCreateImage(eIpl32f, kBig, kBig, 1, true, nullptr, nullptr));
    kiv_bench::Image b(kivCreateImage(eIpl8u, kBig, kBig, 1, true, nullptr, nullptr));
    AgainstCopy(state, 1ull * kBig * kBig, [&] { kivConvert(b.get(), a.get()); });
}
void BM_Machine_Divide32f_paired(benchmark::State& state) {
    const Floats a = RandomFloats(kBig), b = RandomFloats(kBig);
    Floats q(kBig, kBig, 1);
    AgainstCopy(state, 4ull * kBig * kBig,
                [&] { kivDivide(a.GetIplImageConst(), b.GetIplImageConst(), q.GetIplImage()); });
}
void BM_Machine_PowSFPRoot_paired(benchmark::State& state) {
    const Floats a = RandomFloats(kBig);
    Floats r(kBig, kBig, 1);
    AgainstCopy(state, 4ull * kBig * kBig,
                [&] { kivPowSFP(a.GetIplImageConst(), r.GetIplImage(), 0.5f, false); });
}
BENCHMARK(BM_Machine_Convert8uTo32f_paired)->UseRealTime();
BENCHMARK(BM_Machine_Convert32fTo8u_paired)->UseRealTime();
BENCHMARK(BM_Machine_Divide32f_paired)->UseRealTime();
BENCHMARK(BM_Machine_PowSFPRoot_paired)->UseRealTime();

// ---- scaling: the same call at n threads against one thread (ratio: time at n / time at 1) ----

// The count for an argument, 0 standing for every processor: resolved once, so that the timed
// calls set a plain number.
int Threads(int64_t argument) {
    return argument > 0 ? static_cast<int>(argument) : kivProcessorCount();
}

template <typename Op>
void Scaling(benchmark::State& state, Op op) {
    EveryCore every;
    const int threads = Threads(state.range(0));
    Paired(
        state,
        [&] {
            kivSetNumThreads(threads);
            op();
        },
        [&] {
            kivSetNumThreads(1);
            op();
        });
    kivSetNumThreads(threads);
    state.counters["threads"] = kivGetNumThreads();
}

void ScalingArgs(benchmark::internal::Benchmark* b) {
    for (int t : {1, 2, 4, 8, 0}) b->Arg(t);
    b->UseRealTime();
}

void BM_Scaling_FFT4096_paired(benchmark::State& state) {
    const Floats picture = RandomFloats(4096);
    Scaling(state, [&] { benchmark::DoNotOptimize(FFT(picture).GetBufferConst()); });
}
void BM_Scaling_TransferImage_paired(benchmark::State& state) {
    const Bytes source = RandomBytes(kSide, 1, 5);
    const CMatrix<float> M = Homography();
    Scaling(state, [&] { benchmark::DoNotOptimize(TransferImage(M, source).GetBufferConst()); });
}
void BM_Scaling_LabellingNoise8_paired(benchmark::State& state) {
    const Bytes noise = RandomBytes(kSide, 1, 1, 22);
    Labels labels;
    Scaling(state, [&] { benchmark::DoNotOptimize(Labelling(noise, labels, false)); });
}
BENCHMARK(BM_Scaling_FFT4096_paired)->Apply(ScalingArgs);
BENCHMARK(BM_Scaling_TransferImage_paired)->Apply(ScalingArgs);
BENCHMARK(BM_Scaling_LabellingNoise8_paired)->Apply(ScalingArgs);

// ---- small images: every thread against one (ratio: time at every thread / time at 1) ----

template <typename Op>
void Small(benchmark::State& state, Op op) {
    EveryCore every;
    const int all = Threads(0);
    Paired(
        state,
        [&] {
            kivSetNumThreads(all);
            op();
        },
        [&] {
            kivSetNumThreads(1);
            op();
        });
}

#define KIV_SMALL(name, ...)                                 \
    void BM_Small_##name##_paired(benchmark::State& state) { \
        const int side = static_cast<int>(state.range(0));   \
        __VA_ARGS__                                          \
    }                                                        \
    BENCHMARK(BM_Small_##name##_paired)->Arg(64)->Arg(256)->UseRealTime();

KIV_SMALL(Convert8uTo32f, {
    const Bytes a = RandomBytes(side, 1, 1);
    Small(state, [&] {
        Floats f;
        f = a;
        benchmark::DoNotOptimize(f.GetBufferConst());
    });
})
KIV_SMALL(Divide32f, {
    const Floats a = RandomFloats(side), b = RandomFloats(side);
    Floats q(side, side, 1);
    Small(state, [&] { kivDivide(a.GetIplImageConst(), b.GetIplImageConst(), q.GetIplImage()); });
})
KIV_SMALL(FFT, {
    const Floats a = RandomFloats(side);
    Small(state, [&] { benchmark::DoNotOptimize(FFT(a).GetBufferConst()); });
})
KIV_SMALL(Magnitude, {
    const Floats s = FFT(RandomFloats(side));
    Small(state, [&] { benchmark::DoNotOptimize(Magnitude(s).GetBufferConst()); });
})
KIV_SMALL(LabellingNoise8, {
    const Bytes a = RandomBytes(side, 1, 1, 22);
    Labels labels;
    Small(state, [&] { benchmark::DoNotOptimize(Labelling(a, labels, false)); });
})
KIV_SMALL(ColorToGray, {
    const Bytes a = RandomBytes(side, 3, 1);
    Small(state, [&] { benchmark::DoNotOptimize(ColorToGray(a).GetBufferConst()); });
})
KIV_SMALL(GrayToColor, {
    const Bytes a = RandomBytes(side, 1, 1);
    Small(state, [&] { benchmark::DoNotOptimize(GrayToColor(a).GetBufferConst()); });
})
KIV_SMALL(TransferImage, {
    const Bytes a = RandomBytes(side, 1, 1);
    const CMatrix<float> M = Homography();
    Small(state, [&] { benchmark::DoNotOptimize(TransferImage(M, a).GetBufferConst()); });
})
KIV_SMALL(PolarTable, {
    Small(state, [&] {
        benchmark::DoNotOptimize(
            MakePolarTable(side / 2, side / 2, 0, side / 2, side, side).xMap.GetBufferConst());
    });
})
#undef KIV_SMALL

// ---- eight callers at once against the same calls one after another, every core asked for
// by each (ratio: time of the eight at once / time of the eight in turn) ----

void BM_Machine_EightCallersFFT1024_paired(benchmark::State& state) {
    EveryCore every;
    const Floats picture = RandomFloats(1024);
    Paired(
        state,
        [&] {
            std::vector<std::thread> callers;
            for (int t = 0; t < 8; ++t) {
                callers.emplace_back(
                    [&] { benchmark::DoNotOptimize(FFT(picture).GetBufferConst()); });
            }
            for (std::thread& t : callers) t.join();
        },
        [&] {
            for (int t = 0; t < 8; ++t) benchmark::DoNotOptimize(FFT(picture).GetBufferConst());
        });
}
BENCHMARK(BM_Machine_EightCallersFFT1024_paired)->UseRealTime();

}  // namespace
