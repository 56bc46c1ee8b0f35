// Binary image records: SaveBinary + LoadBinary beside the same bytes through fwrite/fread.
#include <benchmark/benchmark.h>
#include <kiv/image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds a path such as /tmp/kiv_bench_123_kiv.bin. The process id separates runs at the same time
// and the leaf separates the two benchmarks; an unset or empty TMPDIR means /tmp.
std::string BenchPath(const char* leaf) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kiv_bench_" +
           std::to_string(getpid()) + "_" + leaf;
}

void BM_BinaryRoundTrip_kiv(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    CKivImgBase image(size, size, 1, eIpl32f);
    image.Assign(0.5f);
    CKivImgBase loaded(eIpl32f);
    const std::string path = BenchPath("kiv.bin");
    for (auto _ : state) {
        // The load is tried only after a successful save, because || stops at the first failure.
        // On failure the break leads to the cleanup below, so the file is still removed.
        if (!image.SaveBinary("%s", path.c_str()) || !loaded.LoadBinary("%s", path.c_str())) {
            state.SkipWithError("binary round trip failed");
            break;
        }
        benchmark::DoNotOptimize(loaded.GetBufferConst());
    }
    std::remove(path.c_str());
    // The factor 2 counts the pixels once written and once read.
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(image.GetBufferSize()));
}

// The same record by hand: one call for the header and one for the block each way, and a new
// block for every read as a loader needs.
void BM_BinaryRoundTrip_stdio(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    // The cast comes first so that the product is computed in size_t; side 4096 gives 67108864
    // bytes.
    const size_t bytes = static_cast<size_t>(size) * size * sizeof(float);
    float* pixels = static_cast<float*>(std::malloc(bytes));
    for (size_t i = 0; i < bytes / sizeof(float); ++i) pixels[i] = 0.5f;
    unsigned char header[112] = {};
    const std::string path = BenchPath("stdio.bin");
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        // The && chain writes nothing if the file could not be opened and skips the block if the
        // header failed.
        bool ok = out != nullptr && std::fwrite(header, 1, sizeof(header), out) == sizeof(header) &&
                  std::fwrite(pixels, 1, bytes, out) == bytes;
        // fclose flushes what stdio still buffers, so a write error may first appear here and has
        // to count as failure.
        if (out != nullptr && std::fclose(out) != 0) ok = false;
        std::FILE* in = ok ? std::fopen(path.c_str(), "rb") : nullptr;
        unsigned char back[112];
        char* block = static_cast<char*>(std::calloc(bytes, 1));
        // ok is set anew, but no failure is lost: after a failed write the file is not opened for
        // reading, and in is null.
        ok = in != nullptr && std::fread(back, 1, sizeof(back), in) == sizeof(back) &&
             std::fread(block, 1, bytes, in) == bytes;
        if (in != nullptr) std::fclose(in);
        benchmark::DoNotOptimize(block);
        // Closing and freeing come before the check of ok, so the break leaks neither.
        std::free(block);
        if (!ok) {
            state.SkipWithError("stdio round trip failed");
            break;
        }
    }
    std::remove(path.c_str());
    std::free(pixels);
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_BinaryRoundTrip_kiv)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryRoundTrip_stdio)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
