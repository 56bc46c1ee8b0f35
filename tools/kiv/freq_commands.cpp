// fft and gabor: spectra of pictures and Gabor kernels, scaled to 8 bits for viewing.
#include <kiv/freq.h>
#include <kiv/image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands.h"

namespace kivtool {

namespace {

typedef CKivImgTempl<float, 32> Floats;

const std::string kFftHelp =
    std::string(
        "usage: kiv fft IN OUT [--phase] [--centre] [--log]\n"
        "       kiv fft IN... (--out-dir D | --to EXT) [--phase] [--centre] [--log] [-j N]\n"
        "\n"
        "Loads IN into a float image (a colour picture as its grey, the mean of its channels),\n"
        "pads it with zeros to the next power-of-two width and height, takes its 2-D Fourier\n"
        "transform and saves the magnitude of every coefficient, scaled so that the largest is\n"
        "255, to OUT.\n"
        "  --phase    the phase instead, -pi ... pi scaled to 0 ... 255\n"
        "  --centre   move the zero frequency from the top-left corner to the middle\n"
        "  --log      show log(1 + magnitude), which brings out the weaker frequencies\n") +
    kBatchHelp;

const char kGaborHelp[] =
    "usage: kiv gabor OUT --size W[xH] --freq F --angle A --sigma S [--odd] [--text]\n"
    "\n"
    "Writes a W x H Gabor kernel (H = W when omitted): the wave of F radians per pixel\n"
    "running at angle A (radians, or degrees as '45deg', from +x toward +y) under an envelope\n"
    "whose width is S relative to the wavelength. The even (cosine) kernel by default, the\n"
    "odd (sine) one with --odd. OUT is a picture with 0 at grey 128 and the largest\n"
    "magnitude at 0 or 255, or with --text a text image of the kernel's float values.\n";

// Maps lo ... hi onto 0 ... 255; saving then rounds.
void ScaleToBytes(Floats& image, double lo, double hi) {
    const double scale = hi > lo ? 255.0 / (hi - lo) : 0.0;
    for (int y = 0; y < image.GetYSize(); ++y) {
        float* row = image.Pixel(0, y, 0);
        for (int x = 0; x < image.GetXSize(); ++x) {
            row[x] = static_cast<float>((row[x] - lo) * scale);
        }
    }
}

float Largest(const Floats& image, bool magnitude) {
    float largest = 0;
    for (int y = 0; y < image.GetYSize(); ++y) {
        const float* row = image.Pixel(0, y, 0);
        for (int x = 0; x < image.GetXSize(); ++x) {
            largest = std::max(largest, magnitude ? std::fabs(row[x]) : row[x]);
        }
    }
    return largest;
}

int Fft(const std::vector<std::string>& args) {
    const Options options(
        args,
        WithBatchOptions(
            {{"--phase", false}, {"--centre", false}, {"--center", false}, {"--log", false}}));
    if (PrintHelp(options, kFftHelp)) return kOk;
    const bool phase = options.Has("--phase");
    const bool centre = options.Has("--centre") || options.Has("--center");
    const bool log = options.Has("--log");
    if (phase && log) throw UsageError("--log applies to the magnitude, not to --phase");
    return RunBatch("fft", options, [=](const Job& job) {
        CKivImgTempl<unsigned char, 8> grey;
        if (!LoadGrey(job.input, &grey)) return Outcome::Failure(ReadFailure(job.input));
        const Floats image(grey);
        const int w = GetFFTSize(image.GetXSize()), h = GetFFTSize(image.GetYSize());
        const Floats spectrum = FFT(image, w, h);
        if (spectrum.IsEmpty()) {
            return Outcome::Failure("cannot transform '" + job.input + "' (too large)");
        }
        Floats view = phase ? Phase(spectrum) : Magnitude(spectrum);
        if (log) view = LogPlusOne(view);
        if (centre) view = CentreSpectrum(view);
        // The phase from -pi ... pi, the magnitude from 0 ... its largest value.
        return SaveResult(phase ? ScaleTo8u(view, -M_PI, M_PI) : ScaleTo8u(view, 0.0), job);
    });
}

int Gabor(const std::vector<std::string>& args) {
    const Options options(args, {{"--size", true},
                                 {"--freq", true},
                                 {"--angle", true},
                                 {"--sigma", true},
                                 {"--odd", false},
                                 {"--text", false}});
    if (PrintHelp(options, kGaborHelp)) return kOk;
    for (const char* required : {"--size", "--freq", "--angle", "--sigma"}) {
        if (!options.Has(required)) throw UsageError(std::string("needs ") + required);
    }
    if (options.Positionals().size() != 1) throw UsageError("needs one output file");
    const std::string out = options.Positionals()[0];
    int width, height;
    ParseSize("--size", options.Get("--size", ""), true, &width, &height);
    const double frequency = ParseDouble("--freq", options.Get("--freq", ""));
    const double angle = ParseAngle("--angle", options.Get("--angle", ""));
    const double sigma = ParseDouble("--sigma", options.Get("--sigma", ""));
    if (sigma == 0) throw UsageError("--sigma needs a number other than 0");

    Floats kernel =
        MakeGaborKernel(width, height, frequency, angle, options.Has("--odd") ? 0 : 1, sigma);
    if (kernel.IsEmpty()) {
        ReportError("cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
                    " kernel");
        return kFailed;
    }
    if (options.Has("--text")) {
        if (!kernel.SaveToText("%s", out.c_str())) {
            ReportError("cannot write the text image '" + out + "'");
            return kFailed;
        }
        return kOk;
    }
    const double largest = Largest(kernel, true);
    ScaleToBytes(kernel, -largest, largest);
    const Outcome saved = SaveResult(kernel, {"", out});
    if (!saved.ok) {
        ReportError(saved.error);
        return kFailed;
    }
    return kOk;
}

}  // namespace

std::vector<Command> FreqCommands() {
    return {
        {"fft", "the magnitude or phase of a picture's 2-D Fourier transform", kFftHelp, Fft},
        {"gabor", "a Gabor kernel, as a picture or as text", kGaborHelp, Gabor},
    };
}

}  // namespace kivtool
