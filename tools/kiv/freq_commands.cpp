// fft and gabor: spectra of pictures and Gabor kernels, scaled to 8 bits for viewing.
#include <kiv/freq.h>
#include <kiv/image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands.h"

namespace kivtool {

namespace {

// The float pixel type in which spectra and kernels are computed; conversion to 8-bit greys is
// left to the save.
typedef CKivImgTempl<float, 32> Floats;

const std::string kFftHelp =
    std::string(
        "usage: kiv fft IN OUT [--linear | --phase [--centre]]\n"
        "       kiv fft IN... (--out-dir D | --to EXT) [--linear | --phase [--centre]] [-j N]\n"
        "\n"
        "Loads IN into a float image (a colour picture as its grey, the mean of its channels),\n"
        "pads it with zeros to the next power-of-two width and height (the transform needs\n"
        "them: 868 x 600 becomes 1024 x 1024), takes its 2-D Fourier transform and saves to\n"
        "OUT the magnitude of every coefficient as log(1 + magnitude), which brings out the\n"
        "weaker frequencies, with the zero frequency moved to the middle, scaled so that the\n"
        "largest is 255. Prints 'IN: W x H', and how the picture was padded.\n"
        "  --linear   the magnitude itself, from the top-left corner (with --centre: from the\n"
        "             middle)\n"
        "  --phase    the phase instead, -pi ... pi scaled to 0 ... 255, from the top-left\n"
        "             corner\n"
        "  --centre   move the zero frequency from the top-left corner to the middle\n"
        "  --log      the default for the magnitude\n") +
    kBatchHelp;

const char kGaborHelp[] =
    "usage: kiv gabor OUT --size W[xH] --freq F --angle A --sigma S [--odd] [--text]\n"
    "\n"
    "Writes a W x H Gabor kernel (H = W when omitted): the wave of F radians per pixel\n"
    "running at angle A (radians, or degrees as '45deg', from +x toward +y) under an envelope\n"
    "whose width is S relative to the wavelength. The even (cosine) kernel by default, the\n"
    "odd (sine) one with --odd. OUT is a picture with 0 at grey 128 and the largest\n"
    "magnitude at 0 or 255, or with --text a text image of the kernel's float values.\n"
    "\n" KIV_MAX_MEMORY_HELP;

// The largest value, or the largest absolute value when magnitude is true. The search starts at 0,
// so an image with nothing above 0 gives 0, and ScaleToBytes then sees an empty range.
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

bool AllFinite(const Floats& image) {
    for (int y = 0; y < image.GetYSize(); ++y) {
        const float* row = image.Pixel(0, y, 0);
        for (int x = 0; x < image.GetXSize(); ++x) {
            if (!std::isfinite(row[x])) return false;
        }
    }
    return true;
}

int Fft(const std::vector<std::string>& args) {
    const Options options(args, WithBatchOptions({{"--phase", false},
                                                  {"--centre", false},
                                                  {"--center", false},
                                                  {"--log", false},
                                                  {"--linear", false}}));
    if (PrintHelp(options, kFftHelp)) return kOk;
    const bool phase = options.Has("--phase");
    const bool linear = options.Has("--linear");
    if (phase && options.Has("--log")) {
        throw UsageError("--log applies to the magnitude, not to --phase");
    }
    if (linear && options.Has("--log")) throw UsageError("choose one of --log and --linear");
    if (phase && linear) throw UsageError("--linear applies to the magnitude, not to --phase");
    // The magnitude is shown centred and on a log scale unless --linear asks for neither.
    const bool log = !phase && !linear;
    const bool centre = options.Has("--centre") || options.Has("--center") || log;
    // The picture, its grey as bytes and floats, the spectrum, the view, its centred copy and
    // the saved bytes.
    const Plan plan = [](const PictureSize& p) {
        Need need;
        const int w = GetFFTSize(p.width), h = GetFFTSize(p.height);
        if (ImageBytes(w, h, 2, 4) > kImageLimit) {
            need.refusal = "cannot transform a " + std::to_string(p.width) + " x " +
                           std::to_string(p.height) + " picture: its spectrum, " +
                           OverImageLimit(w, h, 2, 4);
            return need;
        }
        need.bytes = ImageBytes(p.width, p.height, p.channels, 1) +
                     ImageBytes(p.width, p.height, 1, 1) + ImageBytes(p.width, p.height, 1, 4) +
                     ImageBytes(w, h, 2, 4) + 2 * ImageBytes(w, h, 1, 4) + ImageBytes(w, h, 1, 1);
        return need;
    };
    return RunBatch(
        "fft", options,
        [=](const Job& job) {
            CKivImgTempl<unsigned char, 8> grey;
            if (!LoadGrey(job.input, &grey)) return Outcome::Failure(ReadFailure(job.input));
            const Floats image(grey);
            const int w = GetFFTSize(image.GetXSize()), h = GetFFTSize(image.GetYSize());
            const Floats spectrum = FFT(image, w, h);
            if (spectrum.IsEmpty()) {
                return Outcome::Failure("cannot transform " + Quoted(job.input) +
                                        ": out of memory for its " + std::to_string(w) + " x " +
                                        std::to_string(h) + " spectrum");
            }
            Floats view = phase ? Phase(spectrum) : Magnitude(spectrum);
            if (log) view = LogPlusOne(view);
            if (centre) view = CentreSpectrum(view);
            std::string line = job.input + ": " + std::to_string(w) + " x " + std::to_string(h);
            if (w != image.GetXSize() || h != image.GetYSize()) {
                line += ", padded from " + std::to_string(image.GetXSize()) + " x " +
                        std::to_string(image.GetYSize()) + " to the next powers of two";
            }
            // The phase from -pi ... pi, the magnitude from 0 ... its largest value.
            return SaveResult(phase ? ScaleTo8u(view, -M_PI, M_PI) : ScaleTo8u(view, 0.0), job,
                              line);
        },
        plan);
}

int Gabor(const std::vector<std::string>& args) {
    const Options options(args, {{"--size", true},
                                 {"--freq", true},
                                 {"--angle", true},
                                 {"--sigma", true},
                                 {"--odd", false},
                                 {"--text", false},
                                 MaxMemoryOption()});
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

    if (ImageBytes(width, height, 1, 4) > kImageLimit) {
        ReportError("cannot make the kernel: " + OverImageLimit(width, height, 1, 4));
        return kFailed;
    }
    if (!WithinBudget(options, out,
                      ImageBytes(width, height, 1, 4) + ImageBytes(width, height, 1, 1))) {
        return kFailed;
    }
    Floats kernel =
        MakeGaborKernel(width, height, frequency, angle, options.Has("--odd") ? 0 : 1, sigma);
    if (kernel.IsEmpty()) {
        ReportError("out of memory for a " + std::to_string(width) + " x " +
                    std::to_string(height) + " kernel");
        return kFailed;
    }
    // The kernel follows its formula to the letter: an envelope too narrow for double's range,
    // or a frequency whose square overflows, gives NaN or infinite values.
    if (!AllFinite(kernel)) {
        throw UsageError("--sigma " + options.Get("--sigma", "") + " with --freq " +
                         options.Get("--freq", "") +
                         " gives kernel values beyond float's range (NaN or infinite)");
    }
    if (options.Has("--text")) {
        if (!kernel.SaveToText("%s", out.c_str())) {
            ReportError("cannot write the text image " + Quoted(out));
            return kFailed;
        }
        return kOk;
    }
    const double largest = Largest(kernel, true);
    CKivImgTempl<unsigned char, 8> picture = ScaleTo8u(kernel, -largest, largest);
    if (largest == 0) picture.Assign(128);  // an all-zero kernel: every value at the grey of 0
    const Outcome saved = SaveResult(picture, {"", out});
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
