// Division and power of 2048 x 2048 images beside OpenCV's cv::divide and cv::pow on the same
// pixels.
#include <benchmark/benchmark.h>
#include <kiv/arith.h>

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>

#include "arith/arith_kernels.h"
#include "core/core_internal.h"
#include "core/cpu_features.h"

namespace {

// Side of every picture. The fill loops and Count rely on it, so all pictures share this one size.
constexpr int kSide = 2048;

// A library image and an OpenCV matrix over the same pixels, so that both sides read and write
// the same memory.
struct Picture {
    Picture(eIplBase_Type type, int cvType) {
        image = kivCreateImage(type, kSide, kSide, 1, true, nullptr, nullptr);
        // The matrix is only a header over the image's pixels, so the image has to be created
        // first. The cvType must describe the same pixel type as the first argument, since nothing
        // here compares them.
        matrix =
            cv::Mat(kSide, kSide, cvType, image->imageData, static_cast<size_t>(image->widthStep));
    }
    // Only the image is deallocated. A matrix built over memory given from outside does not own it
    // and frees nothing.
    ~Picture() { kivDeallocate(image, KIV_FREE_ALL); }
    // A copy would hold the same image pointer, and both destructors would then deallocate it.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    IplImage* image;
    cv::Mat matrix;
};

// Floats in [low, high) or bytes, the same for every run.
void FillFloat(Picture* p, float low, float high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(low, high);
    // Filling goes through the matrix, one row pointer at a time, and the library image sees the
    // same values because the memory is shared.
    for (int y = 0; y < kSide; ++y) {
        float* row = p->matrix.ptr<float>(y);
        for (int x = 0; x < kSide; ++x) row[x] = values(random);
    }
}

void FillBytes(Picture* p, unsigned seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < kSide; ++y) {
        uint8_t* row = p->matrix.ptr<uint8_t>(y);
        for (int x = 0; x < kSide; ++x) row[x] = static_cast<uint8_t>(random() & 0xFF);
    }
}

// The inputs, made once and shared by every pair.
struct Inputs {
    // The pictures are built on the first call, which each benchmark makes before its timed loop.
    // Four float pictures of 16 MiB and two byte pictures of 4 MiB take at least 72 MiB, held
    // until exit.
    static Inputs& Get() {
        static Inputs inputs;
        return inputs;
    }
    Picture dividend{eIpl32f, CV_32F}, divisor{eIpl32f, CV_32F}, positive{eIpl32f, CV_32F};
    // Destination of every float benchmark, as byteResult is of the byte ones. No benchmark reads
    // either as input, so the order in which they run does not matter.
    Picture floats{eIpl32f, CV_32F};
    Picture bytes{eIpl8u, CV_8U}, byteResult{eIpl8u, CV_8U};

private:
    Inputs() {
        FillFloat(&dividend, -100.0f, 100.0f, 1);
        // The divisor starts at 0.5 and so is never zero; quotients stay within 100 / 0.5 = 200 in
        // magnitude.
        FillFloat(&divisor, 0.5f, 8.0f, 2);
        // No negative values, because the root benchmark raises these pixels to 0.5, which has no
        // real result below zero.
        FillFloat(&positive, 0.0f, 1000.0f, 3);
        FillBytes(&bytes, 4);
    }
};

// Counts pixels, not bytes, so float and byte benchmarks can be compared directly. The 64-bit
// iteration count comes first to keep the whole product in 64 bits.
void Count(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kSide * kSide); }

// Quotients of 32f images.
void BM_Divide32f_kiv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        kivDivide(in.dividend.image, in.divisor.image, in.floats.image);
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_Divide32f_opencv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        // The destination already has the right size and type, so OpenCV writes into the shared
        // buffer instead of allocating a new one.
        cv::divide(in.dividend.matrix, in.divisor.matrix, in.floats.matrix);
        benchmark::ClobberMemory();
    }
    Count(state);
}

// An 8u image over a constant.
void BM_DivideS8u_kiv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        kivDivideS(in.bytes.image, in.byteResult.image, 7, false);
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_DivideS8u_opencv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        // Scalar(7) sets only the first channel, which is enough for a one-channel picture.
        cv::divide(in.bytes.matrix, cv::Scalar(7), in.byteResult.matrix);
        benchmark::ClobberMemory();
    }
    Count(state);
}

// Powers of a 32f image with a float constant: a general power and the square.
void PowFloatKiv(benchmark::State& state, float power) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        kivPowSFP(in.positive.image, in.floats.image, power, false);
        benchmark::ClobberMemory();
    }
    Count(state);
}

// OpenCV takes the power as a double. The powers used, 0.5 and 2, are exact in float as well, so
// both sides compute the same function.
void PowFloatOpenCv(benchmark::State& state, double power) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        cv::pow(in.positive.matrix, power, in.floats.matrix);
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_PowSFPRoot_kiv(benchmark::State& state) { PowFloatKiv(state, 0.5f); }
void BM_PowSFPRoot_opencv(benchmark::State& state) { PowFloatOpenCv(state, 0.5); }
void BM_PowSFPSquare_kiv(benchmark::State& state) { PowFloatKiv(state, 2.0f); }
void BM_PowSFPSquare_opencv(benchmark::State& state) { PowFloatOpenCv(state, 2.0); }

// Squares of an 8u image.
void BM_PowS8uSquare_kiv(benchmark::State& state) {
    // Squares leave the byte range from 16 * 16 = 256 on, so 240 of the 256 possible pixel values
    // exercise the handling of results that do not fit.
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        kivPowS(in.bytes.image, in.byteResult.image, 2, false);
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_PowS8uSquare_opencv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        cv::pow(in.bytes.matrix, 2, in.byteResult.matrix);
        benchmark::ClobberMemory();
    }
    Count(state);
}

// The float kernels on one processor path each.
bool HasPath(benchmark::State& state, eKivCpuPath path) {
    if (kivCpuHas(path)) return true;
    state.SkipWithError("the processor lacks this path");
    return false;
}

// Works on the same pictures as BM_Divide32f_kiv but passes the kernel table explicitly. The table
// is looked up once, outside the loop, so only the division is timed.
void Divide32fOn(benchmark::State& state, eKivCpuPath path) {
    if (!HasPath(state, path)) return;
    const tKivDivideKernels* kernels = kivDivideKernelsFor(path);
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        kivDivideWith(kernels, in.dividend.image, in.divisor.image, in.floats.image);
        benchmark::ClobberMemory();
    }
    Count(state);
}

// Power counterpart of Divide32fOn, with the same order: check the path, fetch its table, then
// time.
void PowFloatOn(benchmark::State& state, float power, eKivCpuPath path) {
    if (!HasPath(state, path)) return;
    const tKivPowerKernels* kernels = kivPowerKernelsFor(path);
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        kivPowSFPWith(kernels, in.positive.image, in.floats.image, power, false);
        benchmark::ClobberMemory();
    }
    Count(state);
}

// One function per path, so that the path appears in the benchmark's name and results can be
// compared by suffix.
void BM_Divide32f_scalar(benchmark::State& s) { Divide32fOn(s, kivCpuScalar); }
void BM_Divide32f_sse2(benchmark::State& s) { Divide32fOn(s, kivCpuSse2); }
void BM_Divide32f_avx2(benchmark::State& s) { Divide32fOn(s, kivCpuAvx2); }
void BM_PowSFPRoot_scalar(benchmark::State& s) { PowFloatOn(s, 0.5f, kivCpuScalar); }
void BM_PowSFPRoot_sse2(benchmark::State& s) { PowFloatOn(s, 0.5f, kivCpuSse2); }
void BM_PowSFPRoot_avx2(benchmark::State& s) { PowFloatOn(s, 0.5f, kivCpuAvx2); }
void BM_PowSFPSquare_scalar(benchmark::State& s) { PowFloatOn(s, 2.0f, kivCpuScalar); }
void BM_PowSFPSquare_sse2(benchmark::State& s) { PowFloatOn(s, 2.0f, kivCpuSse2); }
void BM_PowSFPSquare_avx2(benchmark::State& s) { PowFloatOn(s, 2.0f, kivCpuAvx2); }

// The argument only adds /2048 to the reported name. The functions never read it, so changing it
// here would not change the picture size.
BENCHMARK(BM_Divide32f_kiv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Divide32f_opencv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivideS8u_kiv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivideS8u_opencv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPRoot_kiv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPRoot_opencv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPSquare_kiv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPSquare_opencv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowS8uSquare_kiv)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowS8uSquare_opencv)->Arg(kSide)->Unit(benchmark::kMillisecond);

// The path variants are registered on every machine; those the processor lacks appear in the
// results with the message from HasPath.
BENCHMARK(BM_Divide32f_scalar)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Divide32f_sse2)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Divide32f_avx2)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPRoot_scalar)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPRoot_sse2)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPRoot_avx2)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPSquare_scalar)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPSquare_sse2)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowSFPSquare_avx2)->Arg(kSide)->Unit(benchmark::kMillisecond);

}  // namespace
