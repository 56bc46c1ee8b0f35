// Spectra made viewable: centring, log(1 + x) and the linear map onto bytes.
#include <kiv/freq.h>

#include <cmath>
#include <cstring>

#include "core/rounding.h"

typedef CKivImgTempl<float, 32> tFloats;

// A cyclic shift that moves source pixel (0, 0) to (w / 2, h / 2), or back with undo. The
// directions differ only for odd sizes: with w = 5, ax is 3 forward and 2 for undo, together one
// full turn.
CKivImgTempl<float, 32> CentreSpectrum(const CKivImgTempl<float, 32>& image, bool undo) {
    const int w = image.GetXSize(), h = image.GetYSize(), c = image.GetCSize();
    if (image.IsEmpty() || w <= 0 || h <= 0) return tFloats();
    tFloats out(w, h, c);
    // Result pixel (x, y) is source pixel ((x + ax) % w, (y + ay) % h).
    const int ax = undo ? w / 2 : w - w / 2;
    const int ay = undo ? h / 2 : h - h / 2;
    const size_t pixel = sizeof(float) * static_cast<size_t>(c);
    for (int y = 0; y < h; ++y) {
        const float* from = image.Pixel(0, (y + ay) % h, 0);
        float* to = out.Pixel(0, y, 0);
        // The row wraps once, so two copies do it: source pixels ax to w - 1, then 0 to ax - 1.
        // With w = 1 going forward, ax is 1, the first copy is empty and the second moves the
        // pixel.
        std::memcpy(to, from + static_cast<size_t>(ax) * c, pixel * (w - ax));
        std::memcpy(to + static_cast<size_t>(w - ax) * c, from, pixel * ax);
    }
    return out;
}

CKivImgTempl<float, 32> LogPlusOne(const CKivImgTempl<float, 32>& image) {
    const int w = image.GetXSize(), h = image.GetYSize(), c = image.GetCSize();
    if (image.IsEmpty() || w <= 0 || h <= 0) return tFloats();
    tFloats out(w, h, c);
    const int elements = w * c;
    for (int y = 0; y < h; ++y) {
        const float* from = image.Pixel(0, y, 0);
        float* to = out.Pixel(0, y, 0);
        // log1p stays accurate for values near 0, where adding 1 first would lose digits; -1 gives
        // minus infinity and anything lower NaN.
        for (int i = 0; i < elements; ++i) to[i] = std::log1p(from[i]);
    }
    return out;
}

CKivImgTempl<unsigned char, 8> ScaleTo8u(const CKivImgTempl<float, 32>& image, double lo,
                                         double hi) {
    typedef CKivImgTempl<unsigned char, 8> tBytes;
    const int w = image.GetXSize(), h = image.GetYSize(), c = image.GetCSize();
    if (image.IsEmpty() || w <= 0 || h <= 0) return tBytes();
    const int elements = w * c;
    // A NaN limit asks for the image's own extreme, taken over all channels; a limit that is given
    // is kept.
    if (std::isnan(lo) || std::isnan(hi)) {
        float least = 0, largest = 0;
        bool any = false;
        for (int y = 0; y < h; ++y) {
            const float* row = image.Pixel(0, y, 0);
            for (int i = 0; i < elements; ++i) {
                const float v = row[i];
                if (!std::isfinite(v)) continue;
                // The first finite value sets both extremes; otherwise the initial 0 would count
                // as a pixel, and values 5 to 9 would get 0 as their least.
                if (!any || v < least) least = v;
                if (!any || v > largest) largest = v;
                any = true;
            }
        }
        if (std::isnan(lo)) lo = least;
        if (std::isnan(hi)) hi = largest;
    }
    tBytes out(w, h, c);
    // Equal limits, as for a constant image, would divide by zero below.
    if (hi == lo) return out;
    // Maps lo to 0 and hi to 255: with limits 10 and 20 the scale is 25.5 and 12 becomes 51.
    // Limits in reverse order give a negative scale and an inverted picture.
    const double scale = 255.0 / (hi - lo);
    for (int y = 0; y < h; ++y) {
        const float* from = image.Pixel(0, y, 0);
        unsigned char* to = out.Pixel(0, y, 0);
        for (int i = 0; i < elements; ++i) {
            const float v = static_cast<float>((from[i] - lo) * scale);
            to[i] = kivRoundSaturateReference<unsigned char>(v);
        }
    }
    return out;
}
