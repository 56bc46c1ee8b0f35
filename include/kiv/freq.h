// Frequency domain and kernels: image Fourier transforms, convolution kernel records and
// Gabor kernels.
//
// A complex image is a two-channel float image, real part in channel 0 and imaginary part in
// channel 1; pixel (u, v) holds horizontal frequency u and vertical frequency v, with indices
// above half the size standing for negative frequencies (the spectrum is not shifted). Every
// image function works on the whole image (a region of interest is ignored), returns a new
// image and never changes its source. An empty source gives an empty result.
#ifndef KIV_FREQ_H
#define KIV_FREQ_H

#include <kiv/core.h>
#include <kiv/export.h>
#include <kiv/image.h>

#include <limits>
#include <memory>

// The smallest power of two not less than n, for 1 <= n <= 2^30; 1 for n <= 0; 0 above 2^30.
KIV_API int GetFFTSize(int n);

// The source padded with zeros to width x height with the given channel count. The source is
// read as one value per pixel: the first (source width) floats of each row go to channel 0
// of the top-left corner. The source's own size and channel count give a copy sharing its
// pixels. A size smaller than the source's, or fewer than one channel, gives an empty image.
KIV_API CKivImgTempl<float, 32> ZeroPad(const CKivImgTempl<float, 32>& source, int width,
                                        int height, int channels);

// Complex image of width x height: the transform of the source padded as ZeroPad does (a
// two-channel source of exactly width x height is taken as complex data).
//   direction +1: F(u, v) = sum f(x, y) exp(+2 pi i (u x / width + v y / height));
//   direction -1: f(x, y) = 1 / (width height) sum F(u, v) exp(-2 pi i (...)).
// Sizes that are not powers of two, a size smaller than the source's, or a direction other
// than +1 and -1 give an empty image.
KIV_API CKivImgTempl<float, 32> FFT_BASE(const CKivImgTempl<float, 32>& source, int width,
                                         int height, int direction);

// Forward transforms at the source's size or at a given size.
KIV_API CKivImgTempl<float, 32> FFT(const CKivImgTempl<float, 32>& source);
KIV_API CKivImgTempl<float, 32> FFT(const CKivImgTempl<float, 32>& source, int width, int height);

// Inverse (normalised) transforms at the source's size or at a given size.
KIV_API CKivImgTempl<float, 32> IFFT(const CKivImgTempl<float, 32>& source);
KIV_API CKivImgTempl<float, 32> IFFT(const CKivImgTempl<float, 32>& source, int width, int height);

// One-channel images of a complex image: atan2(im, re) in -pi..pi with the quadrant from both
// signs (within 2 ulps; signed zeros, infinities and NaN as atan2 treats them), and
// sqrt(re^2 + im^2) formed in double and rounded once. A source without exactly two channels
// gives an empty image.
KIV_API CKivImgTempl<float, 32> Phase(const CKivImgTempl<float, 32>& source);
KIV_API CKivImgTempl<float, 32> Magnitude(const CKivImgTempl<float, 32>& source);

// Viewing a spectrum: centre it, compress its range, scale it to bytes.
//   CKivImg8u view = ScaleTo8u(CentreSpectrum(LogPlusOne(Magnitude(FFT(picture)))));

// The image with its zero frequency moved from pixel (0, 0) to (width / 2, height / 2), every
// channel with its pixel: index x of the result holds frequency x - width / 2. With undo the
// move is reversed, so that CentreSpectrum(CentreSpectrum(s), true) is s for odd sizes too.
KIV_API CKivImgTempl<float, 32> CentreSpectrum(const CKivImgTempl<float, 32>& image,
                                               bool undo = false);

// log(1 + x) of every value, accurate for small x too.
KIV_API CKivImgTempl<float, 32> LogPlusOne(const CKivImgTempl<float, 32>& image);

// An 8u image of the same size and channels mapping lo ... hi linearly onto 0 ... 255: each
// value becomes (x - lo) 255 / (hi - lo), formed in double, narrowed to float and then
// rounded and saturated as every float to 8u conversion is (NaN gives 0). A NaN lo or hi (the
// defaults) stands for the least or the largest finite value of the image. lo equal to hi
// gives zeros; hi below lo inverts the map.
KIV_API CKivImgTempl<unsigned char, 8> ScaleTo8u(
    const CKivImgTempl<float, 32>& image, double lo = std::numeric_limits<double>::quiet_NaN(),
    double hi = std::numeric_limits<double>::quiet_NaN());

// Kernel records with anchors at (nCols / 2, nRows / 2), nShiftR 0 and uninitialised
// coefficients. Negative sizes, or sizes whose product exceeds an int, give null.
KIV_API IplConvKernel* AllocateConvKernel(int nCols, int nRows);
KIV_API IplConvKernelFP* AllocateConvKernelFP(int nCols, int nRows);

// Kernels from text: rows separated by ';', coefficients by blanks or tabs (a line break is
// not a delimiter), each read as a double; the integer form truncates toward zero (and
// saturates; NaN gives 0). Null text, or rows of different lengths, give null.
KIV_API IplConvKernel* AllocateConvKernel(const char* text);
KIV_API IplConvKernelFP* AllocateConvKernelFP(const char* text);

// Kernels of an image's width and height holding the first width values of each row.
KIV_API IplConvKernel* ImageToConvKernel(const CKivImgTempl<int, -2147483616>& image);
KIV_API IplConvKernelFP* ImageToConvKernel(const CKivImgTempl<float, 32>& image);

// Frees a kernel made here: its coefficients, then the record. Null does nothing.
KIV_API void DeleteConvKernel(IplConvKernel* kernel);
KIV_API void DeleteConvKernel(IplConvKernelFP* kernel);

// Deleter of the owning kernel pointers: DeleteConvKernel.
struct tKivConvKernelDelete {
    // Frees the kernel.
    void operator()(IplConvKernel* kernel) const { DeleteConvKernel(kernel); }
    void operator()(IplConvKernelFP* kernel) const { DeleteConvKernel(kernel); }
};

// Kernels owned by a pointer that frees them with DeleteConvKernel:
//   tKivConvKernelPtr sobel(AllocateConvKernel("-1 0 1; -2 0 2; -1 0 1"));
typedef std::unique_ptr<IplConvKernel, tKivConvKernelDelete> tKivConvKernelPtr;
typedef std::unique_ptr<IplConvKernelFP, tKivConvKernelDelete> tKivConvKernelFPPtr;

// One-channel width x height sample of the Gabor wavelet
// (k^2 / sigma^2) exp(-k^2 |x|^2 / (2 sigma^2)) (exp(i k.x) - exp(-sigma^2 / 2)), |k| =
// |frequency| radians per pixel pointing at angle (from +x toward +y), centred at
// (width / 2, height / 2): its real part (with the offset term) when even is non-zero, its
// imaginary part otherwise. The values are the formula's, rounded to float, with no guard:
// sigma 0 or NaN, or a sigma or frequency whose square leaves double's range (sigma 1e-200,
// frequency 1e200), gives NaN or infinite values, and frequency 0 gives zeros.
KIV_API CKivImgTempl<float, 32> MakeGaborKernel(int width, int height, double frequency,
                                                double angle, int even, double sigma);

#endif  // KIV_FREQ_H
