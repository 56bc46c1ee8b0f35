// Image Fourier transforms, phase and magnitude beside cv::dft, cv::phase and cv::magnitude on
// the same pixels; kernel making on its own.
#include <benchmark/benchmark.h>
#include <kiv/freq.h>

#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using FloatImage = CKivImgTempl<float, 32>;

// An OpenCV matrix over the pixels of an image.
cv::Mat View(const FloatImage& image) {
    // Takes the channel count from the image, so one function serves the one-channel picture and
    // the spectrum with its interleaved channels. The pixels are not copied; the image must
    // outlive the matrix, which is used only as a source.
    return cv::Mat(image.GetYSize(), image.GetXSize(), CV_32FC(image.GetCSize()),
                   const_cast<char*>(image.GetBufferConst()),
                   static_cast<size_t>(image.GetWidthStep()));
}

// Uniform values from 0 to 255, the same for a given side and seed.
FloatImage RandomImage(int side, unsigned seed) {
    FloatImage image(side, side, 1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> values(0.0f, 255.0f);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) *image.Pixel(x, y, 0) = values(random);
    }
    return image;
}

// A real picture and its spectrum, per side, made once.
struct Inputs {
    // The first call builds both sizes, whichever is asked for. Any side other than 1024 gets the
    // 4096 images, so benchmarks may only be registered with 1024 or 4096; otherwise Count would
    // not match the pixels processed.
    static const Inputs& Get(int side) {
        static Inputs small(1024), large(4096);
        return side == 1024 ? small : large;
    }
    // The order matters: members are initialised as declared, and the spectrum is computed from
    // the finished picture.
    FloatImage picture, spectrum;

private:
    explicit Inputs(int side) : picture(RandomImage(side, 7)), spectrum(FFT(picture)) {}
};

// Counts pixels of the picture, side times side, whatever the number of channels.
void Count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void BM_FFT_kiv(benchmark::State& state) {
    const FloatImage& picture = Inputs::Get(static_cast<int>(state.range(0))).picture;
    for (auto _ : state) {
        // The returned image is created and destroyed in each iteration, so that cost is timed;
        // the OpenCV partner reuses one output matrix.
        FloatImage spectrum = FFT(picture);
        benchmark::DoNotOptimize(spectrum.GetBufferConst());
    }
    Count(state);
}

void BM_FFT_opencv(benchmark::State& state) {
    const cv::Mat picture = View(Inputs::Get(static_cast<int>(state.range(0))).picture);
    cv::Mat spectrum;
    for (auto _ : state) {
        // Without DFT_COMPLEX_OUTPUT a real input would give OpenCV's packed one-channel format
        // instead of a full two-channel spectrum.
        cv::dft(picture, spectrum, cv::DFT_COMPLEX_OUTPUT);
        benchmark::DoNotOptimize(spectrum.data);
    }
    Count(state);
}

void BM_IFFT_kiv(benchmark::State& state) {
    const FloatImage& spectrum = Inputs::Get(static_cast<int>(state.range(0))).spectrum;
    for (auto _ : state) {
        FloatImage picture = IFFT(spectrum);
        benchmark::DoNotOptimize(picture.GetBufferConst());
    }
    Count(state);
}

void BM_IFFT_opencv(benchmark::State& state) {
    const cv::Mat spectrum = View(Inputs::Get(static_cast<int>(state.range(0))).spectrum);
    cv::Mat picture;
    for (auto _ : state) {
        // DFT_SCALE divides by the number of elements, 1048576 at side 1024; without it the
        // inverse would come out larger by that factor.
        cv::dft(spectrum, picture, cv::DFT_INVERSE | cv::DFT_SCALE);
        benchmark::DoNotOptimize(picture.data);
    }
    Count(state);
}

void BM_Magnitude_kiv(benchmark::State& state) {
    const FloatImage& spectrum = Inputs::Get(static_cast<int>(state.range(0))).spectrum;
    for (auto _ : state) {
        FloatImage magnitude = Magnitude(spectrum);
        benchmark::DoNotOptimize(magnitude.GetBufferConst());
    }
    Count(state);
}

void BM_Magnitude_opencv(benchmark::State& state) {
    const cv::Mat spectrum = View(Inputs::Get(static_cast<int>(state.range(0))).spectrum);
    std::vector<cv::Mat> parts;
    cv::Mat magnitude;
    for (auto _ : state) {
        // cv::magnitude takes the real and imaginary parts as separate arrays, so the split
        // belongs to the work and stays in the timed loop.
        cv::split(spectrum, parts);
        cv::magnitude(parts[0], parts[1], magnitude);
        benchmark::DoNotOptimize(magnitude.data);
    }
    Count(state);
}

void BM_Phase_kiv(benchmark::State& state) {
    const FloatImage& spectrum = Inputs::Get(static_cast<int>(state.range(0))).spectrum;
    for (auto _ : state) {
        FloatImage phase = Phase(spectrum);
        benchmark::DoNotOptimize(phase.GetBufferConst());
    }
    Count(state);
}

void BM_Phase_opencv(benchmark::State& state) {
    const cv::Mat spectrum = View(Inputs::Get(static_cast<int>(state.range(0))).spectrum);
    std::vector<cv::Mat> parts;
    cv::Mat phase;
    for (auto _ : state) {
        cv::split(spectrum, parts);
        // Needs the same split as the magnitude. The angles are in radians, the default of
        // cv::phase.
        cv::phase(parts[0], parts[1], phase);
        benchmark::DoNotOptimize(phase.data);
    }
    Count(state);
}

void BM_MakeGaborKernel_kiv(benchmark::State& state) {
    for (auto _ : state) {
        FloatImage kernel = MakeGaborKernel(64, 64, 0.7, 0.4, 1, 2.5);
        benchmark::DoNotOptimize(kernel.GetBufferConst());
    }
}

void BM_AllocateConvKernel_kiv(benchmark::State& state) {
    std::string text;
    // Builds the text of a 15 x 15 kernel, numbers separated by spaces and rows by semicolons. The
    // values cycle from -4 to 4: the first row starts -4 -3 -2, reaches 4 at column 8 and returns
    // to -4 at column 9.
    for (int r = 0; r < 15; ++r) {
        if (r != 0) text += "; ";
        for (int c = 0; c < 15; ++c) text += std::to_string((r * 15 + c) % 9 - 4) + " ";
    }
    for (auto _ : state) {
        IplConvKernel* kernel = AllocateConvKernel(text.c_str());
        benchmark::DoNotOptimize(kernel);
        // Deleting inside the loop keeps memory from growing with the iteration count, and makes
        // the time cover both making and freeing a kernel.
        DeleteConvKernel(kernel);
    }
}

}  // namespace

// Only the forward transform runs at both sizes. The others use 1024, and those from the magnitude
// on are reported in microseconds.
BENCHMARK(BM_FFT_kiv)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFT_opencv)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IFFT_kiv)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IFFT_opencv)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Magnitude_kiv)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Magnitude_opencv)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_kiv)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_opencv)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeGaborKernel_kiv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllocateConvKernel_kiv)->Unit(benchmark::kMicrosecond);
