// Warping, remapping and table building on 2048 x 2048 images beside OpenCV's warpPerspective
// and remap on the same pixels and maps; the homography table beside a plain loop of its
// formula.
#include <benchmark/benchmark.h>
#include <kiv/geometry.h>

#include <cmath>
#include <opencv2/core.hpp>
// The OpenCV peers need its image processing module, which the benchmarks link when present.
#if __has_include(<opencv2/imgproc.hpp>)
#include <opencv2/imgproc.hpp>
// When the header is absent this macro stays undefined, the preprocessor reads it as 0, and the
// OpenCV peers drop out while the library's benchmarks still build.
#define KIV_BENCH_IMGPROC 1
#endif
#include <random>
#include <vector>

#include "geometry/geometry_internal.h"

namespace {

constexpr int kSide = 2048;

typedef CKivImgTempl<unsigned char, 8> ByteImage;
typedef CKivImgTempl<float, 32> FloatImage;

// The matrix is only a header over the image's own pixels, so the image must outlive it. Taking
// the step from widthStep keeps rows aligned even when they carry padding.
cv::Mat View(CKivImgBase& image, int cvType) {
    IplImage* h = image.GetIplImage();
    return cv::Mat(h->height, h->width, cvType, h->imageData, static_cast<size_t>(h->widthStep));
}

// A mild homography about the centre: 4 degrees, 3 % larger, a little perspective.
std::vector<float> Homography() {
    // The angle is about 0.0698 radians, so the diagonal terms come to about 1.0275 and the sine
    // terms to about 0.0719.
    const double a = 4 * 3.14159265358979 / 180, s = 1.03;
    return {static_cast<float>(s * std::cos(a)),
            static_cast<float>(-s * std::sin(a)),
            6.5f,
            static_cast<float>(s * std::sin(a)),
            static_cast<float>(s * std::cos(a)),
            -4.25f,
            2e-5f,
            -1.5e-5f,
            1.0f};
}

// Reads nine row-major values: v[5] lands in row 1, column 2.
CMatrix<float> Matrix3(const std::vector<float>& v) {
    CMatrix<float> m(3, 3);
    for (int i = 0; i < 9; ++i) m.rowPtr[i / 3][i % 3] = v[i];
    return m;
}

// Built once, on the first Get, and then shared by the benchmarks. They only read source, M and
// table; destination and scratch are overwritten, so their contents mean nothing from one
// benchmark to the next.
struct Inputs {
    static Inputs& Get() {
        static Inputs inputs;
        return inputs;
    }
    ByteImage source{kSide, kSide, 1}, destination{kSide, kSide, 1};
    // Member initializers run before the constructor body, so M, centre and size are ready when
    // the body builds the tables.
    CMatrix<float> M = Matrix3(Homography());
    CRemapLUT table, scratch;
    Tmpl2DPoint<float> centre = {kSide / 2, kSide / 2};
    Tmpl2DPoint<int> size = {kSide, kSide};

private:
    Inputs() {
        // The fixed seed gives the same pixels on every run.
        std::mt19937 random(1);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) *source.Pixel(x, y, 0) = random() & 0xFF;
        }
        // A table holds a source position for each destination pixel, so warping by M needs the
        // inverse of M here. The scratch table is built once to have its maps allocated before the
        // timed loops write to them.
        table = MakeTransferTable(M.Inverse(), centre, centre, size);
        scratch = MakeTransferTable(M, centre, centre, size);
    }
};

// An item is one pixel, 4,194,304 per iteration at the default side. The product starts from the
// 64-bit iteration count, so it does not overflow int.
void Count(benchmark::State& state, int side = kSide) {
    state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_TransferImage_kiv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        // The result is created inside the loop, so its allocation is timed, as it is for the
        // peer's empty matrix.
        ByteImage out = TransferImage(in.M, in.source, in.centre, in.centre, in.size, 1);
        benchmark::DoNotOptimize(out.GetBufferConst());
    }
    Count(state);
}
BENCHMARK(BM_TransferImage_kiv)->Unit(benchmark::kMillisecond);

#if KIV_BENCH_IMGPROC
// The same mapping: q = T(centre) M T(-centre) p.
void BM_TransferImage_opencv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    const std::vector<float> m = Homography();
    const double c = kSide / 2;
    cv::Matx33d H(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    // The rightmost factor acts first: pixel (1024, 1024) moves to (0, 0), M takes it to (6.5,
    // -4.25), and the shift back gives (1030.5, 1019.75).
    const cv::Matx33d to(1, 0, c, 0, 1, c, 0, 0, 1), from(1, 0, -c, 0, 1, -c, 0, 0, 1);
    const cv::Mat warp(to * H * from);
    const cv::Mat src = View(in.source, CV_8UC1);
    for (auto _ : state) {
        cv::Mat out;
        // Without WARP_INVERSE_MAP OpenCV inverts the matrix itself, so the forward mapping is
        // passed.
        cv::warpPerspective(src, out, warp, cv::Size(kSide, kSide), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar(0));
        benchmark::DoNotOptimize(out.data);
    }
    Count(state);
}
BENCHMARK(BM_TransferImage_opencv)->Unit(benchmark::kMillisecond);
#endif

void RemapKiv(benchmark::State& state, int interpolation) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        kivRemap(in.source.GetIplImageConst(), in.table.xMap.GetIplImageConst(),
                 in.table.yMap.GetIplImageConst(), in.destination.GetIplImage(), interpolation);
        // The output is reached only through memory, so this makes the compiler treat the writes
        // as observed.
        benchmark::ClobberMemory();
    }
    Count(state);
}

#if KIV_BENCH_IMGPROC
void RemapOpenCv(benchmark::State& state, int interpolation) {
    Inputs& in = Inputs::Get();
    const cv::Mat src = View(in.source, CV_8UC1), dst = View(in.destination, CV_8UC1);
    const cv::Mat x = View(in.table.xMap, CV_32FC1), y = View(in.table.yMap, CV_32FC1);
    for (auto _ : state) {
        // Copies the header, not the pixels. Size and type already match, so remap writes into the
        // shared destination without allocating.
        cv::Mat out = dst;
        cv::remap(src, out, x, y, interpolation, cv::BORDER_CONSTANT, cv::Scalar(0));
        benchmark::ClobberMemory();
    }
    Count(state);
}

#endif

// Modes 1 and 0 here are paired with INTER_LINEAR and INTER_NEAREST in the peers.
void BM_RemapBilinear_kiv(benchmark::State& state) { RemapKiv(state, 1); }
void BM_RemapNearest_kiv(benchmark::State& state) { RemapKiv(state, 0); }
BENCHMARK(BM_RemapBilinear_kiv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapNearest_kiv)->Unit(benchmark::kMillisecond);
#if KIV_BENCH_IMGPROC
void BM_RemapBilinear_opencv(benchmark::State& state) { RemapOpenCv(state, cv::INTER_LINEAR); }
void BM_RemapNearest_opencv(benchmark::State& state) { RemapOpenCv(state, cv::INTER_NEAREST); }
BENCHMARK(BM_RemapBilinear_opencv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapNearest_opencv)->Unit(benchmark::kMillisecond);
#endif

void BM_MakeTransferTable_kiv(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    for (auto _ : state) {
        MakeTransferTable(in.M, in.centre, in.centre, in.size, in.scratch);
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_MakeTransferTable_kiv)->Unit(benchmark::kMillisecond);

// The formula as a plain double loop into the same table.
void BM_MakeTransferTable_stdio(benchmark::State& state) {
    Inputs& in = Inputs::Get();
    float m[9];
    for (int i = 0; i < 9; ++i) m[i] = in.M[i / 3][i % 3];
    const Tmpl2DPoint<float> src = in.centre, dst = in.centre;
    for (auto _ : state) {
        IplImage* xh = in.scratch.xMap.GetIplImage();
        IplImage* yh = in.scratch.yMap.GetIplImage();
        for (int i = 0; i < kSide; ++i) {
            // widthStep counts bytes, so the row offset is added to the char pointer before the
            // cast to float.
            float* xr = reinterpret_cast<float*>(xh->imageData + i * xh->widthStep);
            float* yr = reinterpret_cast<float*>(yh->imageData + i * yh->widthStep);
            for (int j = 0; j < kSide; ++j) {
                const float dx = j - dst.x, dy = i - dst.y;
                // Over this image w stays between about 0.96 and 1.04, so the divisions never meet
                // zero. At the top left corner dx and dy are -1024 and w is 0.99488.
                const float w = m[6] * dx + m[7] * dy + m[8];
                xr[j] = (m[0] * dx + m[1] * dy + m[2]) / w + src.x;
                yr[j] = (m[3] * dx + m[4] * dy + m[5]) / w + src.y;
            }
        }
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_MakeTransferTable_stdio)->Unit(benchmark::kMillisecond);

void BM_MakeLogPolarTable_kiv(benchmark::State& state) {
    for (auto _ : state) {
        CRemapLUT t = MakeLogPolarTable(512, 512, 0, 512, 1024, 1024);
        benchmark::DoNotOptimize(t.xMap.GetBufferConst());
    }
    // Counts 1024 x 1024 items instead of the default side.
    Count(state, 1024);
}
BENCHMARK(BM_MakeLogPolarTable_kiv)->Unit(benchmark::kMillisecond);

}  // namespace
