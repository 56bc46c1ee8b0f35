// Gabor wavelet kernels.
#include <kiv/freq.h>

#include <cmath>

// Samples a plane wave of wave number |frequency|, running along angle, under a Gaussian of
// standard deviation sigma / |frequency| pixels. A nonzero even selects the cosine wave, zero the
// sine.
CKivImgTempl<float, 32> MakeGaborKernel(int width, int height, double frequency, double angle,
                                        int even, double sigma) {
    CKivImgTempl<float, 32> kernel(width, height, 1);
    if (kernel.IsEmpty()) return kernel;
    const double k = std::fabs(frequency);
    const double kx = k * std::cos(angle);
    const double ky = k * std::sin(angle);
    const double s2 = sigma * sigma;
    const double a = k * k / s2;
    // This is the mean of the cosine under the Gaussian; subtracting it brings the sum of a wide
    // even kernel close to zero.
    const double offset = even != 0 ? std::exp(-s2 / 2.0) : 0.0;
    const double k2 = k * k;
    for (int col = 0; col < width; ++col) {
        // Offsets count from the centre: width 5 gives -2 to 2, width 4 gives -2 to 1.
        const long long i = col - width / 2;
        for (int row = 0; row < height; ++row) {
            const long long j = row - height / 2;
            const double r2 = static_cast<double>(i * i + j * j);
            const double g = std::exp(-r2 * k2 / (2.0 * s2));
            const double phase = kx * static_cast<double>(i) + ky * static_cast<double>(j);
            const double value =
                even != 0 ? a * g * (std::cos(phase) - offset) : a * g * std::sin(phase);
            *kernel.Pixel(col, row, 0) = static_cast<float>(value);
        }
    }
    return kernel;
}
