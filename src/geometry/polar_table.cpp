// Polar and log-polar remap tables.
#include <kiv/geometry.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/core_internal.h"
#include "core/parallel.h"

namespace {

// Full turn, to nine decimals.
const double kTurn = 6.283185308;

typedef CKivImgTempl<float, 32> FloatImage;

// Column by column, row by row: element (g, h) = centre + (cos, sin)(g step) x radius(h).
template <typename Radius>
void Fill(double cx, double cy, Radius radiusOf, int nRadii, int nAngles, FloatImage& xImage,
          FloatImage& yImage) {
    // The radii, cosines and sines first, for tables that can be had: nothing of the caller's
    // changes if they cannot be.
    int widthStep = 0, imageSize = 0;
    const bool fits = nAngles > 0 && nRadii > 0 &&
                      kivCheckedSizes(4LL * nAngles, nRadii, 32, &widthStep, &imageSize);
    std::vector<double> radius(fits ? nRadii : 0);
    std::vector<double> cosine(fits ? nAngles : 0), sine(cosine.size());
    xImage.Allocate(nAngles, nRadii, 1, true, nullptr, nullptr);
    yImage.Allocate(nAngles, nRadii, 1, true, nullptr, nullptr);
    if (!fits || xImage.IsEmpty() || yImage.IsEmpty()) return;
    for (int h = 0; h < nRadii; ++h) radius[h] = radiusOf(h);
    const double step = kTurn / nAngles;
    for (int g = 0; g < nAngles; ++g) {
        const double angle = g * step;
        cosine[g] = std::cos(angle);
        sine[g] = std::sin(angle);
    }
    // Each element depends on its column and row alone, so rows may be filled in any order.
    float* x = reinterpret_cast<float*>(xImage.GetBuffer());
    float* y = reinterpret_cast<float*>(yImage.GetBuffer());
    const ptrdiff_t xStep = xImage.GetWidthStep(), yStep = yImage.GetWidthStep();
    kivParallelFor(nRadii, kivGrain(16LL * nAngles), [&](int h0, int h1) {
        for (int h = h0; h < h1; ++h) {
            float* xr = reinterpret_cast<float*>(reinterpret_cast<char*>(x) + h * xStep);
            float* yr = reinterpret_cast<float*>(reinterpret_cast<char*>(y) + h * yStep);
            const double r = radius[h];
            for (int g = 0; g < nAngles; ++g) {
                xr[g] = static_cast<float>(cx + cosine[g] * r);
                yr[g] = static_cast<float>(cy + sine[g] * r);
            }
        }
    });
}

CRemapLUT Returned(const FloatImage& x, const FloatImage& y) {
    CRemapLUT table;
    table.xMap = x;
    table.yMap = y;
    return table;
}

}  // namespace

// Radii run from r0 up to but not including r0 + dr: r0 = 10, dr = 20 and four rows give 10, 15,
// 20, 25.
void MakePolarTable(double cx, double cy, double r0, double dr, int nRadii, int nAngles,
                    FloatImage& xImage, FloatImage& yImage) {
    const double perRow = dr / nRadii;
    Fill(
        cx, cy, [=](int h) { return r0 + h * perRow; }, nRadii, nAngles, xImage, yImage);
}

CRemapLUT MakePolarTable(double cx, double cy, double r0, double dr, int nRadii, int nAngles) {
    FloatImage x, y;
    MakePolarTable(cx, cy, r0, dr, nRadii, nAngles, x, y);
    return Returned(x, y);
}

// l0 is the logarithm of the first radius and q the ratio covered by all rows, so q must be
// positive. With l0 = 0, q = 16 and four rows the radii are 1, 2, 4, 8.
void MakeLogPolarTable(double cx, double cy, double l0, double q, int nRadii, int nAngles,
                       FloatImage& xImage, FloatImage& yImage) {
    const double perRow = std::log(q) / nRadii;
    Fill(
        cx, cy, [=](int h) { return std::exp(l0 + h * perRow); }, nRadii, nAngles, xImage, yImage);
}

CRemapLUT MakeLogPolarTable(double cx, double cy, double l0, double q, int nRadii, int nAngles) {
    FloatImage x, y;
    MakeLogPolarTable(cx, cy, l0, q, nRadii, nAngles, x, y);
    return Returned(x, y);
}
