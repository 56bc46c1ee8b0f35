// The pairs with speed targets, measured side by side. Each iteration runs the library's call and
// the peer's call once each, in alternating order, and times both; the pair's ratio is the median
// of the per-iteration ratios. On a shared host, whose speed drifts from one second to the next,
// that ratio is much steadier than one formed from two benchmarks run at different times.
// The processor path is the library's default or the one KIV_CPU forces.
#include <benchmark/benchmark.h>
#include <kiv/arith.h>
#include <kiv/freq.h>
#include <kiv/numeric.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "bench_images.h"
#include "bench_pairs.h"
#include "core/core_internal.h"
#include "image/image_internal.h"

namespace {

using kiv_bench::Paired;
using FloatImage = CKivImgTempl<float, 32>;
using kiv_bench::CvDepth;
using kiv_bench::Image;

// Measures conversions, arithmetic and Fourier operations of the library against the matching
// OpenCV calls. Inputs are filled before timing, and OpenCV mostly works through matrix headers
// laid over the library's own pixels, so both sides read the same data. Such a header owns
// nothing, so the image under it must outlive it. Small shared functions set up a family of
// operations, and the benchmarks pass them the types, the power or the functions to compare. Sizes
// come from the registrations at the end, except for the arithmetic pairs, whose side is a
// constant.
cv::Mat Wrap(IplImage* image, eIplBase_Type type) {
    return kiv_bench::Wrap(image, kiv_bench::CvDepth(type));
}

// A square image of the type with values over the saturation ranges of every pair.
Image Filled(eIplBase_Type type, int side, unsigned seed) {
    Image image(kivCreateImage(type, side, side, 1, true, nullptr, nullptr));
    std::mt19937 random(seed);
    cv::Mat m = Wrap(image.get(), type);
    if (type == eIpl32f) {
        // This range passes both ends of 0 to 255, so a conversion to 8u has to clamp low and high
        // values. The numbers come from OpenCV's own generator; the seed serves only the integer
        // types.
        cv::randu(m, cv::Scalar(-100.0), cv::Scalar(400.0));
    } else {
        // Integer images get random bytes over the whole buffer, row padding included, whatever
        // the element width. Most 32s values then lie outside the 16s range.
        for (int i = 0; i < image->imageSize; ++i) {
            image->imageData[i] = static_cast<char>(random() >> 24);
        }
    }
    // Only the owning pointer moves; the pixels stay where they are.
    return image;
}

void Convert(benchmark::State& state, eIplBase_Type from, eIplBase_Type to) {
    const int side = static_cast<int>(state.range(0));
    Image src = Filled(from, side, 1);
    Image dst = Filled(to, side, 2);
    cv::Mat s = Wrap(src.get(), from);
    cv::Mat d = Wrap(dst.get(), to);
    IplImage* in = src.get();
    IplImage* out = dst.get();
    // The matrix d already has the size and type convertTo asks for, so OpenCV keeps its buffer
    // and both sides write the same destination pixels. With another depth it would allocate a
    // buffer of its own.
    Paired(
        state, [&] { kivConvert(out, in); }, [&] { s.convertTo(d, CvDepth(to)); });
}

void BM_Convert8uTo32f_paired(benchmark::State& s) { Convert(s, eIpl8u, eIpl32f); }
void BM_Convert32fTo8u_paired(benchmark::State& s) { Convert(s, eIpl32f, eIpl8u); }
void BM_Convert16uTo8u_paired(benchmark::State& s) { Convert(s, eIpl16u, eIpl8u); }
void BM_Convert32sTo16s_paired(benchmark::State& s) { Convert(s, eIpl32s, eIpl16s); }
// With equal types and no scaling, convertTo comes down to a plain copy.
void BM_Copy8u_paired(benchmark::State& s) { Convert(s, eIpl8u, eIpl8u); }

void BM_AssignCopy8uTo32f_paired(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    CKivImgBase src(side, side, 1, eIpl8u);
    cv::Mat s = Wrap(src.GetIplImage(), eIpl8u);
    // The upper bound is exclusive, so the bytes cover 0 to 255.
    cv::randu(s, cv::Scalar(0), cv::Scalar(256));
    Paired(
        state,
        [&] {
            // The destination is created and destroyed inside the timed call, as is the peer's
            // matrix, so both times include getting and releasing the memory.
            CKivImgBase dst(eIpl32f);
            dst.AssignCopy(src);
            benchmark::DoNotOptimize(dst.GetBufferConst());
        },
        [&] {
            cv::Mat d;
            s.convertTo(d, CV_32F);
            benchmark::DoNotOptimize(d.data);
        });
}

// Each float image of this side holds 2048 x 2048 x 4 bytes, or 16 MiB. The benchmarks using it do
// not read state.range and so are registered without an Arg.
constexpr int kArithSide = 2048;

void BM_Divide32f_paired(benchmark::State& state) {
    Image a = Filled(eIpl32f, kArithSide, 3);
    Image b(kivCreateImage(eIpl32f, kArithSide, kArithSide, 1, true, nullptr, nullptr));
    Image q(kivCreateImage(eIpl32f, kArithSide, kArithSide, 1, true, nullptr, nullptr));
    cv::Mat am = Wrap(a.get(), eIpl32f), bm = Wrap(b.get(), eIpl32f), qm = Wrap(q.get(), eIpl32f);
    // Divisors from 0.5 up to 8 keep division by zero out of the measurement.
    cv::randu(bm, cv::Scalar(0.5), cv::Scalar(8.0));
    Paired(
        state, [&] { kivDivide(a.get(), b.get(), q.get()); }, [&] { cv::divide(am, bm, qm); });
}

void Power(benchmark::State& state, float power) {
    Image a(kivCreateImage(eIpl32f, kArithSide, kArithSide, 1, true, nullptr, nullptr));
    Image r(kivCreateImage(eIpl32f, kArithSide, kArithSide, 1, true, nullptr, nullptr));
    cv::Mat am = Wrap(a.get(), eIpl32f), rm = Wrap(r.get(), eIpl32f);
    // The bases are never negative, so the root with power 0.5 is defined for each pixel.
    cv::randu(am, cv::Scalar(0.0), cv::Scalar(1000.0));
    Paired(
        state, [&] { kivPowSFP(a.get(), r.get(), power, false); },
        [&] { cv::pow(am, static_cast<double>(power), rm); });
}

void BM_PowSFPRoot_paired(benchmark::State& s) { Power(s, 0.5f); }
void BM_PowSFPSquare_paired(benchmark::State& s) { Power(s, 2.0f); }

// Transforms n complex values, stored as 2n floats with real and imaginary parts interleaved. The
// length must stay a power of two, as the Numerical Recipes routine requires.
void BM_Four1_paired(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> input(2 * static_cast<size_t>(n));
    cv::randu(cv::Mat(1, 2 * n, CV_32F, input.data()), cv::Scalar(-1.0), cv::Scalar(1.0));
    // One float more than the input, because four1 counts from 1: for n = 1024 the values fill
    // data[1] to data[2048] and data[0] is unused.
    std::vector<float> data(2 * static_cast<size_t>(n) + 1);
    const cv::Mat src(1, n, CV_32FC2, input.data());
    cv::Mat dst(1, n, CV_32FC2);
    Paired(
        state,
        [&] {
            // four1 overwrites its data, so the input is restored before each call, and that copy
            // counts in the library's time. cv::dft leaves src as it was.
            std::copy(input.begin(), input.end(), data.begin() + 1);
            NumericalRecipes::four1(data.data(), static_cast<unsigned long>(n), 1);
        },
        [&] { cv::dft(src, dst); });
}

FloatImage Picture(int side) {
    FloatImage image(side, side, 1);
    cv::Mat m(side, side, CV_32F, image.GetBuffer(), static_cast<size_t>(image.GetWidthStep()));
    cv::randu(m, cv::Scalar(0.0), cv::Scalar(255.0));
    return image;
}

// cv::Mat takes only a non-const pointer, hence the cast; use the view only as a source. The
// channel count follows the image, so pictures and spectra both fit.
cv::Mat View(const FloatImage& image) {
    return cv::Mat(image.GetYSize(), image.GetXSize(), CV_32FC(image.GetCSize()),
                   const_cast<char*>(image.GetBufferConst()),
                   static_cast<size_t>(image.GetWidthStep()));
}

void BM_FFT_paired(benchmark::State& state) {
    const FloatImage picture = Picture(static_cast<int>(state.range(0)));
    const cv::Mat view = View(picture);
    cv::Mat spectrum;
    // The library returns a new image each call, while the peer's spectrum is allocated in the
    // untimed first call and then reused. DFT_COMPLEX_OUTPUT asks for the full complex array
    // instead of the packed form.
    Paired(
        state, [&] { benchmark::DoNotOptimize(FFT(picture).GetBufferConst()); },
        [&] { cv::dft(view, spectrum, cv::DFT_COMPLEX_OUTPUT); });
}

void BM_IFFT_paired(benchmark::State& state) {
    const FloatImage spectrum = FFT(Picture(static_cast<int>(state.range(0))));
    const cv::Mat view = View(spectrum);
    cv::Mat picture;
    // DFT_SCALE divides by the number of elements, 1024 x 1024 = 1048576 here, which OpenCV's
    // inverse otherwise leaves out.
    Paired(
        state, [&] { benchmark::DoNotOptimize(IFFT(spectrum).GetBufferConst()); },
        [&] { cv::dft(view, picture, cv::DFT_INVERSE | cv::DFT_SCALE); });
}

// Magnitude or Phase of a spectrum against cv::split and the peer's function of the planes.
template <typename Kiv, typename Peer>
void Spectrum(benchmark::State& state, Kiv kiv, Peer peer) {
    const FloatImage spectrum = FFT(Picture(static_cast<int>(state.range(0))));
    const cv::Mat view = View(spectrum);
    std::vector<cv::Mat> parts;
    cv::Mat result;
    Paired(
        state, [&] { benchmark::DoNotOptimize(kiv(spectrum).GetBufferConst()); },
        [&] {
            // The library takes the interleaved spectrum, but the peer's functions want separate
            // planes, so the split belongs to the peer's time. The planes keep their buffers
            // between iterations.
            cv::split(view, parts);
            peer(parts[0], parts[1], result);
        });
}

void BM_Magnitude_paired(benchmark::State& state) {
    Spectrum(
        state, [](const FloatImage& s) { return Magnitude(s); },
        [](const cv::Mat& x, const cv::Mat& y, cv::Mat& m) { cv::magnitude(x, y, m); });
}

// The lambda leaves out cv::phase's last argument, whose default gives angles in radians.
void BM_Phase_paired(benchmark::State& state) {
    Spectrum(
        state, [](const FloatImage& s) { return Phase(s); },
        [](const cv::Mat& x, const cv::Mat& y, cv::Mat& p) { cv::phase(x, y, p); });
}

}  // namespace

// Arg is the image side read through state.range(0). From 8u to 32f, side 2048 means 4 MiB read
// and 16 MiB written, side 256 only 64 KiB and 256 KiB.
BENCHMARK(BM_Convert8uTo32f_paired)->Arg(2048)->Arg(256);
BENCHMARK(BM_Convert32fTo8u_paired)->Arg(2048)->Arg(256);
BENCHMARK(BM_Convert16uTo8u_paired)->Arg(2048)->Arg(256);
BENCHMARK(BM_Convert32sTo16s_paired)->Arg(2048)->Arg(256);
BENCHMARK(BM_Copy8u_paired)->Arg(2048)->Arg(256);
BENCHMARK(BM_AssignCopy8uTo32f_paired)->Arg(2048)->Arg(256);
BENCHMARK(BM_Divide32f_paired);
BENCHMARK(BM_PowSFPRoot_paired);
BENCHMARK(BM_PowSFPSquare_paired);
// Here the argument is the number of complex points, not an image side.
BENCHMARK(BM_Four1_paired)->Arg(1024);
BENCHMARK(BM_FFT_paired)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IFFT_paired)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Magnitude_paired)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_paired)->Arg(1024)->Unit(benchmark::kMicrosecond);
