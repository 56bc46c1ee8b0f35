// Loading and saving a 2048 x 2048 colour picture: LoadImage and SaveImage beside OpenCV's
// cv::imread and cv::imwrite of the same files, side by side (paired), on one thread. A float
// load is paired with cv::imread followed by the conversion to floats.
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

#include "bench_pairs.h"

namespace {

// Times reading and writing one picture in four file formats, with the library and OpenCV taking
// turns. The picture is built on first use, kept in memory in both libraries' forms and written to
// a temporary folder as one input file per format. Load reads those inputs, while Save writes the
// in-memory picture to a separate output for each side. Both pass two lambdas to the paired timer
// and turn a failed call into a benchmark error once the loop is over. The files last until the
// shared picture is destroyed at exit.
constexpr int kSide = 2048;
const char* const kExtensions[] = {"jpg", "bmp", "tif", "png"};

// The picture as an OpenCV matrix and as an 8u object, and the files both sides read; the
// files are removed at exit.
class Pictures {
public:
    // The first caller builds the picture and writes the inputs. Load and Save call this before
    // their paired runs, so that work is not timed.
    static Pictures& Get() {
        static Pictures pictures;
        return pictures;
    }

    std::string Input(const char* extension) const { return folder + "/input." + extension; }
    // The side's name keeps the two outputs apart, for example output_kiv.jpg and
    // output_opencv.jpg.
    std::string Output(const char* side, const char* extension) const {
        return folder + "/output_" + side + "." + extension;
    }

    cv::Mat matrix;
    CKivImgTempl<unsigned char, 8> image;

private:
    Pictures() : matrix(kSide, kSide, CV_8UC3), image(kSide, kSide, 3) {
        // Gradients with a fine texture, so that the compressed files have a realistic size.
        unsigned noise = 12345;
        for (int y = 0; y < kSide; ++y) {
            unsigned char* row = matrix.ptr(y);
            for (int x = 0; x < kSide; ++x) {
                // Unsigned arithmetic wraps by definition, and the seed is fixed, so each run
                // builds the same picture. Bits 16 to 19 give a grain of 0 to 15.
                noise = noise * 1103515245u + 12345u;
                const int grain = static_cast<int>((noise >> 16) & 15);
                // The mask wraps the sum into a byte: x = 2047 with grain 15 gives 255 + 15 = 270,
                // stored as 14.
                row[3 * x + 0] = static_cast<unsigned char>((x / 8 + grain) & 0xFF);
                row[3 * x + 1] = static_cast<unsigned char>((y / 8 + grain) & 0xFF);
                // A diagonal ramp without grain, raised by 64 on alternate 64-pixel tiles. At x =
                // 2047, y = 1983 it is 251 + 64 = 315, stored as 59.
                row[3 * x + 2] = static_cast<unsigned char>(
                    ((x + y) / 16 + ((x / 64 + y / 64) % 2) * 64) & 0xFF);
            }
            // Copied row by row, since the two row strides may differ; only the 6144 pixel bytes
            // of a row are taken.
            std::memcpy(image.GetBuffer(0, y), row, static_cast<size_t>(kSide) * 3);
        }
        // An unset or empty TMPDIR falls back to /tmp. The process id separates the folders of
        // benchmarks running at the same time.
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kiv_bench_codecs_" +
                 std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
        // The folder must exist by now, because cv::imwrite does not create directories.
        for (const char* extension : kExtensions) cv::imwrite(Input(extension), matrix);
    }
    // Outputs exist only for the formats that were saved; removing an absent file just fails. The
    // files go first because rmdir takes only an empty directory.
    ~Pictures() {
        for (const char* extension : kExtensions) {
            std::remove(Input(extension).c_str());
            std::remove(Output("kiv", extension).c_str());
            std::remove(Output("opencv", extension).c_str());
        }
        rmdir(folder.c_str());
    }

    std::string folder;
};

// LoadImage into an object of the element type beside cv::imread (and convertTo for floats).
template <typename Image>
void Load(benchmark::State& state, const char* extension) {
    const std::string name = Pictures::Get().Input(extension);
    Image image;
    cv::Mat bytes;
    const bool toFloat = image.GetType() == eIpl32f;
    bool failed = false;
    kiv_bench::Paired(
        state,
        [&] {
            // The call stands left of ||, so it still runs after an earlier failure, and the flag
            // stays set once it is true.
            failed = !image.LoadImage("%s", name.c_str()) || failed;
            benchmark::DoNotOptimize(image.GetBufferConst());
        },
        [&] {
            // A new matrix each time, as LoadImage gives a new image.
            bytes = cv::imread(name);
            // convertTo changes the depth, keeps the three channels and does not scale the values.
            if (toFloat) {
                cv::Mat floats;
                bytes.convertTo(floats, CV_32F);
                benchmark::DoNotOptimize(floats.data);
            }
            failed = bytes.empty() || failed;
            benchmark::DoNotOptimize(bytes.data);
        });
    if (failed) state.SkipWithError("a load failed");
}

// The timer's untimed first call of each side comes before the measured ones, so these normally
// overwrite an existing file.
void Save(benchmark::State& state, const char* extension) {
    const Pictures& pictures = Pictures::Get();
    const std::string kiv = pictures.Output("kiv", extension);
    const std::string opencv = pictures.Output("opencv", extension);
    bool failed = false;
    kiv_bench::Paired(
        state, [&] { failed = !pictures.image.SaveImage("%s", kiv.c_str()) || failed; },
        [&] { failed = !cv::imwrite(opencv, pictures.matrix) || failed; });
    if (failed) state.SkipWithError("a save failed");
}

typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;

void BM_LoadImageJpeg8u_paired(benchmark::State& state) { Load<Bytes>(state, "jpg"); }
void BM_LoadImageJpeg32f_paired(benchmark::State& state) { Load<Floats>(state, "jpg"); }
void BM_LoadImagePng8u_paired(benchmark::State& state) { Load<Bytes>(state, "png"); }
void BM_LoadImagePng32f_paired(benchmark::State& state) { Load<Floats>(state, "png"); }
void BM_LoadImageTiff8u_paired(benchmark::State& state) { Load<Bytes>(state, "tif"); }
void BM_LoadImageTiff32f_paired(benchmark::State& state) { Load<Floats>(state, "tif"); }
void BM_LoadImageBmp8u_paired(benchmark::State& state) { Load<Bytes>(state, "bmp"); }
void BM_SaveImageJpeg_paired(benchmark::State& state) { Save(state, "jpg"); }
void BM_SaveImagePng_paired(benchmark::State& state) { Save(state, "png"); }
void BM_SaveImageTiff_paired(benchmark::State& state) { Save(state, "tif"); }
void BM_SaveImageBmp_paired(benchmark::State& state) { Save(state, "bmp"); }

// The unit applies to the benchmark's own time, which spans both sides of an iteration; the kiv_us
// and peer_us counters stay in microseconds.
BENCHMARK(BM_LoadImageJpeg8u_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageJpeg32f_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImagePng8u_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImagePng32f_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageTiff8u_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageTiff32f_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageBmp8u_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageJpeg_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImagePng_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageTiff_paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImageBmp_paired)->Unit(benchmark::kMillisecond);

}  // namespace
