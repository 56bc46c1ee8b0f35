// Polar and log-polar remap tables.
#include <kiv/geometry.h>

#include <cmath>
#include <vector>

namespace {

// Full turn, to nine decimals.
const double kTurn = 6.283185308;

typedef CKivImgTempl<float, 32> FloatImage;

// Column by column, row by row: element (g, h) = centre + (cos, sin)(g step) x radius(h).
template <typename Radius>
void Fill(double cx, double cy, Radius radiusOf, int nRadii, int nAngles, FloatImage& xImage,
          FloatImage& yImage) {
    xImage.Allocate(nAngles, nRadii, 1, true, nullptr, nullptr);
    yImage.Allocate(nAngles, nRadii, 1, true, nullptr, nullptr);
    // Also keeps the division by nAngles below away from zero.
    if (nAngles <= 0 || nRadii <= 0 || xImage.IsEmpty() || yImage.IsEmpty()) return;
    // Radii depend on the row alone, so they are computed once here rather than again for every
    // angle.
    std::vector<double> radius(nRadii);
    for (int h = 0; h < nRadii; ++h) radius[h] = radiusOf(h);
    // The last column stops one step short of the full turn, so the first direction is not
    // repeated: four angles give 0, 90, 180 and 270 degrees.
    const double step = kTurn / nAngles;
    for (int g = 0; g < nAngles; ++g) {
        // Multiplying, rather than adding step repeatedly, keeps rounding errors from building up.
        const double angle = g * step;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        for (int h = 0; h < nRadii; ++h) {
            *xImage.Pixel(g, h, 0) = static_cast<float>(cx + c * radius[h]);
            *yImage.Pixel(g, h, 0) = static_cast<float>(cy + s * radius[h]);
        }
    }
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
