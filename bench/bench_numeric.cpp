// Numerical routines beside OpenCV, double precision (four1 in float), one thread. The KivLib
// routines work in place, so each iteration first copies the input into the working arrays;
// OpenCV writes into preallocated outputs.
#include <benchmark/benchmark.h>
#include <kiv/numeric.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "core/cpu_features.h"
#include "numeric/fourier_kernels.h"

namespace {

// Row-major storage with 1-based row pointers: element (i, j) is rows[i][j].
template <typename T>
struct Matrix1 {
    // Each row pointer sits one element before its row, so column 1 is the row's first value. With
    // r = 2 and c = 3, data has 7 elements, rows[2] is data + 3 and rows[2][3] is data[6], the
    // last. rows[0] stays null and data[0] is spare.
    Matrix1(int r, int c) : data(static_cast<size_t>(r) * c + 1), rows(r + 1) {
        for (int i = 1; i <= r; ++i) rows[i] = data.data() + static_cast<size_t>(i - 1) * c;
    }
    T** get() { return rows.data(); }
    // The first real element. From here the r * c values are contiguous, which lets Load fill them
    // in one copy.
    T* values() { return data.data() + 1; }
    std::vector<T> data;
    // These point into data, so data must not be resized once they are set.
    std::vector<T*> rows;
};

// The fixed seed gives the library and the peer the same matrix for the same size.
cv::Mat RandomMatrix(int rows, int cols, bool symmetric) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    cv::Mat a(rows, cols, CV_64F);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) a.at<double>(i, j) = uniform(rng);
    // Averaging with the transpose needs a square matrix: entries 0.2 and 0.6 at mirrored
    // positions both become 0.4.
    if (symmetric) a = (a + a.t()) * 0.5;
    return a;
}

// One copy is enough because RandomMatrix returns a continuous matrix of doubles and Matrix1 packs
// its rows without padding. Both must have the same dimensions.
void Load(const cv::Mat& a, Matrix1<double>* m) {
    std::memcpy(m->values(), a.ptr<double>(), a.total() * sizeof(double));
}

void BM_Svd_kiv(benchmark::State& state) {
    const int m = state.range(0), n = state.range(1);
    const cv::Mat a = RandomMatrix(m, n, false);
    Matrix1<double> u(m, n), v(n, n);
    // One extra element, since the singular values are indexed from 1 to n.
    std::vector<double> w(n + 1);
    for (auto _ : state) {
        Load(a, &u);
        NumericalRecipes::svdcmp(u.get(), m, n, w.data(), v.get());
        benchmark::DoNotOptimize(w.data());
    }
}

void BM_Svd_opencv(benchmark::State& state) {
    const int m = state.range(0), n = state.range(1);
    const cv::Mat a = RandomMatrix(m, n, false);
    // The first compute allocates these outputs; later calls of the same size reuse them. The
    // input is left intact, so no reload is needed.
    cv::Mat w, u, vt;
    for (auto _ : state) {
        cv::SVD::compute(a, w, u, vt);
        benchmark::DoNotOptimize(w.data);
    }
}

void BM_Invert_kiv(benchmark::State& state) {
    const int n = state.range(0);
    const cv::Mat a = RandomMatrix(n, n, false);
    Matrix1<double> inv(n, n);
    for (auto _ : state) {
        Load(a, &inv);
        // With no right-hand sides, the call only replaces the matrix by its inverse. inv
        // therefore holds the input before the call and the result after it.
        NumericalRecipes::gaussj(inv.get(), n, nullptr, 0);
        benchmark::DoNotOptimize(inv.values());
    }
}

void BM_Invert_opencv(benchmark::State& state) {
    const int n = state.range(0);
    const cv::Mat a = RandomMatrix(n, n, false);
    cv::Mat inv(n, n, CV_64F);
    for (auto _ : state) {
        cv::invert(a, inv, cv::DECOMP_LU);
        benchmark::DoNotOptimize(inv.data);
    }
}

void BM_SymmetricEigen_kiv(benchmark::State& state) {
    const int n = state.range(0);
    const cv::Mat a = RandomMatrix(n, n, true);
    Matrix1<double> z(n, n);
    std::vector<double> d(n + 1), e(n + 1);
    for (auto _ : state) {
        Load(a, &z);
        // The order matters: tred2 reduces z to tridiagonal form in d and e and leaves the
        // transformation in z, and tqli turns these into the eigenvalues in d and the eigenvectors
        // in z.
        NumericalRecipes::tred2(z.get(), n, d.data(), e.data());
        const bool converged = NumericalRecipes::tqli(d.data(), e.data(), n, z.get());
        benchmark::DoNotOptimize(converged);
    }
}

void BM_SymmetricEigen_opencv(benchmark::State& state) {
    const int n = state.range(0);
    const cv::Mat a = RandomMatrix(n, n, true);
    cv::Mat values, vectors;
    for (auto _ : state) {
        const bool ok = cv::eigen(a, values, vectors);
        benchmark::DoNotOptimize(ok);
    }
}

// Real and imaginary parts alternate, so n complex points take 2n floats.
std::vector<float> RandomSignal(size_t n) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(2 * n);
    for (float& v : x) v = uniform(rng);
    return x;
}

void BM_Four1_kiv(benchmark::State& state) {
    const size_t n = state.range(0);
    const std::vector<float> input = RandomSignal(n);
    // four1 counts from 1, so element 0 is unused and the first point occupies data[1] and
    // data[2].
    std::vector<float> data(2 * n + 1);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data.begin() + 1);
        NumericalRecipes::four1(data.data(), n, 1);
        benchmark::DoNotOptimize(data.data());
    }
}

void BM_Four1_opencv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> input = RandomSignal(n);
    // Wraps the vector without copying, one complex point per two-channel element, so input must
    // stay alive through the loop.
    const cv::Mat src(1, n, CV_32FC2, input.data());
    cv::Mat dst(1, n, CV_32FC2);
    for (auto _ : state) {
        cv::dft(src, dst);
        benchmark::DoNotOptimize(dst.data);
    }
}

// four1 on one processor path each.
void Four1On(benchmark::State& state, eKivCpuPath path) {
    // The check comes before any kernel is used, because kernels for a missing path could not run.
    // The run is marked as an error, and the ratio reporter skips it.
    if (!kivCpuHas(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    const tKivFourierKernels* kernels = kivFourierKernelsFor(path);
    const size_t n = state.range(0);
    const std::vector<float> input = RandomSignal(n);
    std::vector<float> data(2 * n + 1);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data.begin() + 1);
        NumericalRecipes::Four1With(kernels, data.data(), n, 1);
        benchmark::DoNotOptimize(data.data());
    }
}

// The reporter recognizes the suffixes _scalar, _sse2 and _avx2. BM_Four1_sse2/1024 becomes the
// row "BM_Four1/1024 [sse2]", set against BM_Four1_opencv/1024.
void BM_Four1_scalar(benchmark::State& s) { Four1On(s, kivCpuScalar); }
void BM_Four1_sse2(benchmark::State& s) { Four1On(s, kivCpuSse2); }
void BM_Four1_avx2(benchmark::State& s) { Four1On(s, kivCpuAvx2); }

}  // namespace

// The arguments are rows, then columns. They are part of the pairing key, so a size given to only
// one side produces no ratio.
BENCHMARK(BM_Svd_kiv)->Args({200, 200})->Args({500, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svd_opencv)->Args({200, 200})->Args({500, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert_kiv)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert_opencv)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymmetricEigen_kiv)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymmetricEigen_opencv)->Arg(200)->Unit(benchmark::kMillisecond);
// The lengths are powers of two, as four1's algorithm requires; 1 << 20 is 1,048,576 complex
// points.
BENCHMARK(BM_Four1_kiv)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Four1_opencv)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Four1_scalar)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Four1_sse2)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Four1_avx2)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
