// Depth conversion and copies beside cv::Mat::convertTo and cv::Mat::copyTo.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <tuple>
#include <utility>

#include "bench_images.h"
#include "core/convert_kernels.h"
#include "core/core_internal.h"
#include "core/cpu_features.h"
#include "image/image_internal.h"

namespace {

using kiv_bench::CvDepth;
using kiv_bench::Image;
using kiv_bench::Wrap;

// Benchmarks get this as their argument and read it back with state.range(0). An 8u image of this
// side holds 4 MiB of pixels and a 32f one 16 MiB.
constexpr int kSize = 2048;
// A cache-resident size beside the large one.
constexpr int kSmall = 256;

// Deterministic contents that exercise the saturation ranges of every pair.
void Fill(IplImage* image) {
    uint32_t state = 12345;
    // Runs over imageSize bytes, so any row padding is filled as well. The top byte of the state
    // is taken because the high bits of this kind of generator are the best mixed.
    for (int i = 0; i < image->imageSize; ++i) {
        state = state * 1664525u + 1013904223u;
        image->imageData[i] = static_cast<char>(state >> 24);
    }
    // Random bytes read as floats could be NaN, infinite or huge, so float images are overwritten
    // with regular values. (i * 37) % 700 is 0 to 699, which gives -100 to 249.5 in steps of 0.5;
    // the negative part lies below the 8u range. At side 2048 the product stays far below the int
    // limit.
    if (image->depth == KIV_DEPTH_32F) {
        float* p = reinterpret_cast<float*>(image->imageData);
        for (int i = 0; i < image->imageSize / 4; ++i)
            p[i] = static_cast<float>((i * 37) % 700) * 0.5f - 100.0f;
    }
}

// The pair of a conversion shares its images, so that both sides work on the same memory.
IplImage* Shared(eIplBase_Type type, int slot, int side) {
    // Keyed by type, slot and side. Slot 0 is used for sources and slot 1 for destinations, so
    // converting a type to itself still gets two images. The map owns them until exit; callers
    // receive plain pointers and must not free them.
    static std::map<std::tuple<int, int, int>, Image> images;
    Image& image = images[std::make_tuple(static_cast<int>(type), slot, side)];
    // Looking up a new key inserts an empty entry, so an image is created and filled only when
    // first asked for. Callers do this before their timed loop.
    if (!image) {
        image.reset(kivCreateImage(type, side, side, 1, true, nullptr, nullptr));
        Fill(image.get());
    }
    return image.get();
}

// Takes the destination first in the timed call. Throughput counts source bytes only: 8u to 32f at
// side 2048 reads 4 MiB of pixels per iteration and writes 16 MiB.
void KivConvert(benchmark::State& state, eIplBase_Type from, eIplBase_Type to) {
    IplImage* src = Shared(from, 0, static_cast<int>(state.range(0)));
    IplImage* dst = Shared(to, 1, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        kivConvert(dst, src);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src->imageSize));
}

void CvConvert(benchmark::State& state, eIplBase_Type from, eIplBase_Type to) {
    IplImage* src = Shared(from, 0, static_cast<int>(state.range(0)));
    IplImage* dst = Shared(to, 1, static_cast<int>(state.range(0)));
    // Headers over the same images that KivConvert uses, made once outside the loop.
    cv::Mat s = Wrap(src, CvDepth(from));
    cv::Mat d = Wrap(dst, CvDepth(to));
    for (auto _ : state) {
        // The wrapped destination already has the requested size and depth, so convertTo writes
        // into the shared image and does not allocate.
        s.convertTo(d, CvDepth(to));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src->imageSize));
}

void BM_Convert8uTo32f_kiv(benchmark::State& s) { KivConvert(s, eIpl8u, eIpl32f); }
void BM_Convert8uTo32f_opencv(benchmark::State& s) { CvConvert(s, eIpl8u, eIpl32f); }
void BM_Convert32fTo8u_kiv(benchmark::State& s) { KivConvert(s, eIpl32f, eIpl8u); }
void BM_Convert32fTo8u_opencv(benchmark::State& s) { CvConvert(s, eIpl32f, eIpl8u); }
void BM_Convert16uTo8u_kiv(benchmark::State& s) { KivConvert(s, eIpl16u, eIpl8u); }
void BM_Convert16uTo8u_opencv(benchmark::State& s) { CvConvert(s, eIpl16u, eIpl8u); }
void BM_Convert32sTo16s_kiv(benchmark::State& s) { KivConvert(s, eIpl32s, eIpl16s); }
void BM_Convert32sTo16s_opencv(benchmark::State& s) { CvConvert(s, eIpl32s, eIpl16s); }
// Each Arg is a separate run, reported as /2048 and /256, which shows the cost both with and
// without large memory traffic.
BENCHMARK(BM_Convert8uTo32f_kiv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Convert8uTo32f_opencv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Convert32fTo8u_kiv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Convert32fTo8u_opencv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Convert16uTo8u_kiv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Convert16uTo8u_opencv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Convert32sTo16s_kiv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Convert32sTo16s_opencv)->Arg(kSize)->Arg(kSmall);

// The same conversions on one processor path each.
void KivConvertOn(benchmark::State& state, eIplBase_Type from, eIplBase_Type to, eKivCpuPath path) {
    // Must come before the kernels are run, since instructions the processor lacks would end the
    // program. The return leaves before the timed loop starts.
    if (!kivCpuHas(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    // The table is fetched once, so the loop times only kivConvertWith on the images that
    // KivConvert also uses.
    const tKivConvertKernels* kernels = kivConvertKernelsFor(path);
    IplImage* src = Shared(from, 0, static_cast<int>(state.range(0)));
    IplImage* dst = Shared(to, 1, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        kivConvertWith(kernels, dst, src);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src->imageSize));
}

// Defines and registers three benchmarks for one conversion. With Op = Convert8uTo32f, pasting
// gives BM_Convert8uTo32f_scalar, _sse2 and _avx2, each run at both sizes.
#define KIV_CONVERT_PATHS(Op, from, to)                                                     \
    void BM_##Op##_scalar(benchmark::State& s) { KivConvertOn(s, from, to, kivCpuScalar); } \
    void BM_##Op##_sse2(benchmark::State& s) { KivConvertOn(s, from, to, kivCpuSse2); }     \
    void BM_##Op##_avx2(benchmark::State& s) { KivConvertOn(s, from, to, kivCpuAvx2); }     \
    BENCHMARK(BM_##Op##_scalar)->Arg(kSize)->Arg(kSmall);                                   \
    BENCHMARK(BM_##Op##_sse2)->Arg(kSize)->Arg(kSmall);                                     \
    BENCHMARK(BM_##Op##_avx2)->Arg(kSize)->Arg(kSmall);

// No semicolon follows these uses because the macro body already ends with one.
KIV_CONVERT_PATHS(Convert8uTo32f, eIpl8u, eIpl32f)
KIV_CONVERT_PATHS(Convert32fTo8u, eIpl32f, eIpl8u)
KIV_CONVERT_PATHS(Convert16uTo8u, eIpl16u, eIpl8u)
KIV_CONVERT_PATHS(Convert32sTo16s, eIpl32s, eIpl16s)

void BM_Copy8u_kiv(benchmark::State& state) {
    IplImage* src = Shared(eIpl8u, 0, static_cast<int>(state.range(0)));
    // The same type as the source, so the different slot is what keeps the two images apart.
    IplImage* dst = Shared(eIpl8u, 1, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        kivConvert(dst, src);
        benchmark::ClobberMemory();
    }
}
void BM_Copy8u_opencv(benchmark::State& state) {
    // The copy benchmarks set no byte count, so they report time only.
    cv::Mat s = Wrap(Shared(eIpl8u, 0, static_cast<int>(state.range(0))), CV_8U);
    cv::Mat d = Wrap(Shared(eIpl8u, 1, static_cast<int>(state.range(0))), CV_8U);
    for (auto _ : state) {
        s.copyTo(d);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy8u_kiv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_Copy8u_opencv)->Arg(kSize)->Arg(kSmall);

// Deep copy into a new float image, allocation included.
void BM_AssignCopy8uTo32f_kiv(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    CKivImgBase src(side, side, 1, eIpl8u);
    Fill(src.GetIplImage());
    for (auto _ : state) {
        // A new destination in each iteration makes AssignCopy allocate as well as convert, and
        // its destruction is timed too.
        CKivImgBase dst(eIpl32f);
        dst.AssignCopy(src);
        benchmark::DoNotOptimize(dst.GetBufferConst());
    }
}
void BM_AssignCopy8uTo32f_opencv(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    CKivImgBase src(side, side, 1, eIpl8u);
    Fill(src.GetIplImage());
    // The matrix only refers to src's pixels, so src has to stay alive through the loop.
    cv::Mat s = Wrap(src.GetIplImage(), CV_8U);
    for (auto _ : state) {
        // Starting from an empty matrix forces convertTo to allocate every time, to match the kiv
        // side.
        cv::Mat d;
        s.convertTo(d, CV_32F);
        benchmark::DoNotOptimize(d.data);
    }
}
BENCHMARK(BM_AssignCopy8uTo32f_kiv)->Arg(kSize)->Arg(kSmall);
BENCHMARK(BM_AssignCopy8uTo32f_opencv)->Arg(kSize)->Arg(kSmall);

}  // namespace
