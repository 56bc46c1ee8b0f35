// The spectrum of a picture as `kiv fft IN OUT --log --centre` draws it: the magnitude of its
// 2-D Fourier transform with the zero frequency in the middle, log(1 + x) of each value,
// scaled so that the largest is 255.
// Usage: kiv_fft_view IN OUT   (for instance photo.jpg spectrum.bmp)
#include <kiv/kiv.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kiv_fft_view IN OUT\n");
        return 2;
    }
    // Pictures load as bytes, and a colour one becomes grey before it turns into floats: the
    // transform reads one value per pixel, the first width floats of each row, which of a
    // three-channel image would be the interleaved colours of the row's first third.
    CKivImg8u picture;
    if (!picture.LoadImage(std::string(argv[1]))) {
        std::fprintf(stderr, "kiv_fft_view: cannot read %s\n", argv[1]);
        return 1;
    }
    if (picture.GetCSize() == 3) picture = ColorToGray(picture);
    const CKivImg32f grey(picture);

    // Padded to powers of two, transformed, and made viewable.
    const CKivImg32f spectrum =
        FFT(grey, GetFFTSize(grey.GetXSize()), GetFFTSize(grey.GetYSize()));
    const CKivImg32f magnitude = CentreSpectrum(LogPlusOne(Magnitude(spectrum)));
    const CKivImg8u view = ScaleTo8u(magnitude, 0.0);  // 0 ... the largest value
    if (!view.SaveImage(std::string(argv[2]))) {
        std::fprintf(stderr, "kiv_fft_view: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
