// Loading and saving a 2048 x 2048 colour picture: LoadImage and SaveImage beside OpenCV's
// cv::imread and cv::imwrite of the same files.
#include <benchmark/benchmark.h>
#include <kiv/kiv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

namespace {

// Side of the square picture; with three bytes per pixel it holds 12582912 bytes, the amount
// counted per iteration by every benchmark here.
constexpr int kSide = 2048;

// The picture as an OpenCV matrix and as an 8u object, and the files both sides read; the
// files are removed at exit.
class Pictures {
public:
    // The first call draws the picture and writes the input files, before the timed loop of
    // whichever benchmark runs first. Being static, the object is destroyed at normal exit, which
    // removes the files.
    static Pictures& Get() {
        static Pictures pictures;
        return pictures;
    }

    // Gives for example /tmp/kiv_bench_codecs_123/input.jpg for process 123. Both libraries read
    // this one file, so they decode identical data.
    std::string Input(const char* extension) const { return folder + "/input." + extension; }
    // The side, "kiv" or "opencv", keeps the two libraries from writing to the same file.
    std::string Output(const char* side, const char* extension) const {
        return folder + "/output_" + side + "." + extension;
    }

    cv::Mat matrix;
    CKivImgTempl<unsigned char, 8> image;

private:
    // The folder is still empty while the initialiser list runs and is set in the body. It must be
    // set before Input is first used, as that builds its path from it.
    Pictures() : matrix(kSide, kSide, CV_8UC3), image(kSide, kSide, 3) {
        // Gradients with a fine texture, so that the compressed files have a realistic size.
        unsigned noise = 12345;
        for (int y = 0; y < kSide; ++y) {
            unsigned char* row = matrix.ptr(y);
            for (int x = 0; x < kSide; ++x) {
                // A linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition.
                // Bits 16 to 19 are used below because the lowest bits of such a generator repeat
                // after very few steps.
                noise = noise * 1103515245u + 12345u;
                const int grain = static_cast<int>((noise >> 16) & 15);
                // x / 8 runs from 0 to 255 across the picture. The grain of 0 to 15 can push the
                // sum to 270, which the mask wraps to 14.
                row[3 * x + 0] = static_cast<unsigned char>((x / 8 + grain) & 0xFF);
                row[3 * x + 1] = static_cast<unsigned char>((y / 8 + grain) & 0xFF);
                // A diagonal ramp plus a checkerboard of 64-pixel squares that adds 64 on every
                // other square. The largest sum, 255 + 64 = 319, wraps to 63.
                row[3 * x + 2] = static_cast<unsigned char>(
                    ((x + y) / 16 + ((x / 64 + y / 64) % 2) * 64) & 0xFF);
            }
            // Both objects hold the same bytes in the same channel order. The copy goes by rows
            // because their row steps may differ.
            std::memcpy(image.GetBuffer(0, y), row, static_cast<size_t>(kSide) * 3);
        }
        // An unset or empty TMPDIR falls back to /tmp. The process id in the name keeps runs at
        // the same time apart.
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kiv_bench_codecs_" +
                 std::to_string(getpid());
        // The directory has to exist before cv::imwrite is called; mode 0700 gives access to the
        // owner only.
        mkdir(folder.c_str(), 0700);
        for (const char* extension : {"jpg", "bmp", "tif"}) {
            cv::imwrite(Input(extension), matrix);
        }
    }
    ~Pictures() {
        // The files go first because rmdir removes only an empty directory. Outputs exist only if
        // their save benchmark ran; removing a missing one just returns an error. A format added
        // to the constructor's list must be added here too.
        for (const char* extension : {"jpg", "bmp", "tif"}) {
            std::remove(Input(extension).c_str());
            std::remove(Output("kiv", extension).c_str());
            std::remove(Output("opencv", extension).c_str());
        }
        rmdir(folder.c_str());
    }

    std::string folder;
};

// Loads into one image object that is kept across iterations. The path goes through "%s" so that a
// percent sign in it is not taken as a format.
void LoadKiv(benchmark::State& state, const char* extension) {
    const std::string name = Pictures::Get().Input(extension);
    CKivImgTempl<unsigned char, 8> image;
    for (auto _ : state) {
        if (!image.LoadImage("%s", name.c_str())) state.SkipWithError("LoadImage failed");
        benchmark::DoNotOptimize(image.GetBufferConst());
    }
    // Counts decoded pixel bytes, not the size of the file, so the rates of the three formats can
    // be compared with each other.
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

void LoadOpenCV(benchmark::State& state, const char* extension) {
    const std::string name = Pictures::Get().Input(extension);
    for (auto _ : state) {
        // A new matrix per iteration, so its allocation is timed too. cv::imread reports failure
        // by returning an empty matrix.
        cv::Mat m = cv::imread(name);
        if (m.empty()) state.SkipWithError("cv::imread failed");
        benchmark::DoNotOptimize(m.data);
    }
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

// Every iteration writes the same file again, so the time covers both encoding and writing it.
void SaveKiv(benchmark::State& state, const char* extension) {
    const Pictures& pictures = Pictures::Get();
    const std::string name = pictures.Output("kiv", extension);
    for (auto _ : state) {
        if (!pictures.image.SaveImage("%s", name.c_str())) state.SkipWithError("SaveImage failed");
    }
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

void SaveOpenCV(benchmark::State& state, const char* extension) {
    const Pictures& pictures = Pictures::Get();
    const std::string name = pictures.Output("opencv", extension);
    for (auto _ : state) {
        if (!cv::imwrite(name, pictures.matrix)) state.SkipWithError("cv::imwrite failed");
    }
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

// The extension selects the input file here and the output format in the save benchmarks. Every
// input was written by OpenCV, including those the kiv side loads.
void BM_LoadImageJpeg_kiv(benchmark::State& state) { LoadKiv(state, "jpg"); }
void BM_LoadImageJpeg_opencv(benchmark::State& state) { LoadOpenCV(state, "jpg"); }
void BM_LoadImageBmp_kiv(benchmark::State& state) { LoadKiv(state, "bmp"); }
void BM_LoadImageBmp_opencv(benchmark::State& state) { LoadOpenCV(state, "bmp"); }
void BM_LoadImageTiff_kiv(benchmark::State& state) { LoadKiv(state, "tif"); }
void BM_LoadImageTiff_opencv(benchmark::State& state) { LoadOpenCV(state, "tif"); }
void BM_SaveImageJpeg_kiv(benchmark::State& state) { SaveKiv(state, "jpg"); }
void BM_SaveImageJpeg_opencv(benchmark::State& state) { SaveOpenCV(state, "jpg"); }
void BM_SaveImageBmp_kiv(benchmark::State& state) { SaveKiv(state, "bmp"); }
void BM_SaveImageBmp_opencv(benchmark::State& state) { SaveOpenCV(state, "bmp"); }
void BM_SaveImageTiff_kiv(benchmark::State& state) { SaveKiv(state, "tif"); }
void BM_SaveImageTiff_opencv(benchmark::State& state) { SaveOpenCV(state, "tif"); }

BENCHMARK(BM_LoadImageJpeg_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageJpeg_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageBmp_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageBmp_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageTiff_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageTiff_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageJpeg_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageJpeg_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageBmp_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageBmp_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageTiff_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageTiff_opencv)->Unit(benchmark::kMillisecond);

}  // namespace
