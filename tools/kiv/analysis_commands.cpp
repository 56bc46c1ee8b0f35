// label, gray and color: connected regions and colour/grey conversion.
#include <kiv/analysis.h>
#include <kiv/image.h>

#include <cmath>

#include "commands.h"

namespace kivtool {

namespace {

typedef CKivImgTempl<unsigned char, 8> Bytes;
// One int per pixel, so a picture can have more regions than a byte could number.
typedef CKivImgTempl<int, -2147483616> Labels;

const std::string kLabelHelp =
    std::string(
        "usage: kiv label IN OUT [--4|--8] [--threshold N]\n"
        "       kiv label IN... (--out-dir D | --to EXT) [--4|--8] [--threshold N] [-j N]\n"
        "\n"
        "Labels the connected regions of the non-zero pixels of IN (a colour picture by its grey,\n"
        "the mean of its channels), or with --threshold N of the pixels above N, and saves a\n"
        "colour picture to OUT: black for the background and a colour of its own for each region.\n"
        "Prints 'IN: K regions'.\n"
        "  --4, --8   pixels join across edges only, or across corners too (the default)\n") +
    kBatchHelp;

const std::string kGrayHelp =
    std::string(
        "usage: kiv gray IN OUT\n"
        "       kiv gray IN... (--out-dir D | --to EXT) [-j N]\n"
        "\n"
        "Saves the grey picture of a colour picture: each pixel the mean of its three channels,\n"
        "rounded down. A grey picture is saved as it is.\n") +
    kBatchHelp;

const std::string kColorHelp =
    std::string(
        "usage: kiv color IN OUT\n"
        "       kiv color IN... (--out-dir D | --to EXT) [-j N]\n"
        "\n"
        "Saves a grey picture as a colour picture whose three channels hold the grey value. A\n"
        "colour picture is saved as it is.\n") +
    kBatchHelp;

// A colour per label, hues spread by the golden ratio; 0 stays black.
void LabelColour(int label, unsigned char bgr[3]) {
    if (label == 0) {
        bgr[0] = bgr[1] = bgr[2] = 0;
        return;
    }
    // Consecutive labels lie about 0.618 of a turn apart, so neighbouring numbers get clearly
    // different hues. The result is in [0, 6) for positive labels: the whole part picks a sixth of
    // the colour circle and the fraction the place within it.
    const double hue = std::fmod(label * 0.6180339887498949, 1.0) * 6.0;
    // Odd labels are darker than even ones. The weakest channel is a quarter of the strongest, 50
    // or 63.75, so no region comes out as black as the background.
    const double value = label % 2 == 0 ? 255.0 : 200.0;
    const double low = value * 0.25;
    const int sector = static_cast<int>(hue);
    const double f = hue - sector;
    // Within a sector one channel stays high, one stays low and the third moves between them.
    // Label 1 has hue 3.708, so sector 3 with f = 0.708 and value 200: falling is 200 - 150 *
    // 0.708, about 94, giving red 50, green 94, blue 200.
    const double rising = low + (value - low) * f, falling = value - (value - low) * f;
    double r, g, b;
    switch (sector % 6) {
        case 0:
            r = value, g = rising, b = low;
            break;
        case 1:
            r = falling, g = value, b = low;
            break;
        case 2:
            r = low, g = value, b = rising;
            break;
        case 3:
            r = low, g = falling, b = value;
            break;
        case 4:
            r = rising, g = low, b = value;
            break;
        default:
            r = value, g = low, b = falling;
            break;
    }
    // Stored in the order blue, green, red. Adding 0.5 rounds to nearest because the cast
    // truncates, and the maximum of 255.5 still becomes 255.
    bgr[0] = static_cast<unsigned char>(b + 0.5);
    bgr[1] = static_cast<unsigned char>(g + 0.5);
    bgr[2] = static_cast<unsigned char>(r + 0.5);
}

int Label(const std::vector<std::string>& args) {
    const Options options(
        args, WithBatchOptions({{"--4", false}, {"--8", false}, {"--threshold", true}}));
    // Help is answered before the checks below, so it is printed even beside a conflicting pair or
    // a threshold out of range.
    if (PrintHelp(options, kLabelHelp)) return kOk;
    if (options.Has("--4") && options.Has("--8")) throw UsageError("choose one of --4 and --8");
    const bool cross = options.Has("--4");
    // The comparison below is strict, so the default 0 keeps the non-zero pixels, while 255 leaves
    // no foreground at all.
    const int threshold = ParseInt("--threshold", options.Get("--threshold", "0"));
    if (threshold < 0 || threshold > 255) throw UsageError("--threshold needs 0 ... 255");
    // The picture, its grey, the foreground, the labels and the coloured result.
    const Plan plan = [](const PictureSize& p) {
        // Works from the picture's dimensions alone and returns either the memory one job needs or
        // a reason to refuse it. The label image is what gets checked against the limit, since at
        // four bytes a pixel it is the largest single image made here.
        Need need;
        if (ImageBytes(p.width, p.height, 1, 4) > kImageLimit) {
            need.refusal = "cannot label a " + std::to_string(p.width) + " x " +
                           std::to_string(p.height) + " picture: its label image, " +
                           OverImageLimit(p.width, p.height, 1, 4);
            return need;
        }
        // Has to stay in step with the images that the job below holds. For a three-channel
        // picture the terms are 3 + 2 * 1 + 4 + 3, roughly 12 bytes a pixel.
        need.bytes = ImageBytes(p.width, p.height, p.channels, 1) +
                     2 * ImageBytes(p.width, p.height, 1, 1) + ImageBytes(p.width, p.height, 1, 4) +
                     ImageBytes(p.width, p.height, 3, 1);
        return need;
    };
    return RunBatch(
        "label", options,
        [=](const Job& job) {
            Bytes grey;
            if (!LoadGrey(job.input, &grey)) return Outcome::Failure(ReadFailure(job.input));
            const int w = grey.GetXSize(), h = grey.GetYSize();
            // The labels take four bytes a pixel, and the coloured result three.
            if (ImageBytes(w, h, 1, 4) > kImageLimit) {
                return Outcome::Failure("cannot label " + Quoted(job.input) +
                                        ": its label image, " + OverImageLimit(w, h, 1, 4));
            }
            Bytes foreground(w, h, 1);
            for (int y = 0; y < h; ++y) {
                // Row starts are fetched anew for each y, so the loop does not rely on rows
                // following one another without padding.
                const unsigned char* from = grey.Pixel(0, y, 0);
                unsigned char* to = foreground.Pixel(0, y, 0);
                // Reduces the picture to two values, so Labelling sees only foreground and
                // background and joins pixels whatever their grey.
                for (int x = 0; x < w; ++x) to[x] = from[x] > threshold ? 255 : 0;
            }
            Labels labels;
            const int regions = Labelling(foreground, labels, cross);
            Bytes coloured(w, h, 3);
            // Failed allocations show as a wrong size or an empty picture. This has to come before
            // the loop, which indexes both images by w and h.
            if (labels.GetXSize() != w || labels.GetYSize() != h || coloured.IsEmpty()) {
                return Outcome::Failure("cannot label " + Quoted(job.input) +
                                        ": out of memory for its label images");
            }
            for (int y = 0; y < h; ++y) {
                const int* from = labels.Pixel(0, y, 0);
                unsigned char* to = coloured.Pixel(0, y, 0);
                // The result has three interleaved bytes per pixel, so pixel x starts at offset 3
                // * x.
                for (int x = 0; x < w; ++x) LabelColour(from[x], to + 3 * x);
            }
            return SaveResult(coloured, job,
                              job.input + ": " + std::to_string(regions) +
                                  (regions == 1 ? " region" : " regions"));
        },
        plan);
}

// Serves both commands: toGrey sets the wanted channel count, 1 or 3, and the wording of the
// messages. The plan and the job each derive that count from toGrey, so they have to agree.
int Convert(const std::vector<std::string>& args, const std::string& help, bool toGrey) {
    const Options options(args, WithBatchOptions({}));
    if (PrintHelp(options, help)) return kOk;
    // The picture and its conversion.
    const Plan plan = [toGrey](const PictureSize& p) {
        Need need;
        const int wanted = toGrey ? 1 : 3;
        if (ImageBytes(p.width, p.height, wanted, 1) > kImageLimit) {
            need.refusal = std::string("cannot convert a picture to ") +
                           (toGrey ? "grey" : "colour") + ": " +
                           OverImageLimit(p.width, p.height, wanted, 1);
            return need;
        }
        // Source and result exist side by side during the conversion: 3 + 1 or 1 + 3 bytes a
        // pixel. For a picture already in the wanted form this is more than the job uses, as it
        // then makes no second image.
        need.bytes =
            ImageBytes(p.width, p.height, p.channels, 1) + ImageBytes(p.width, p.height, wanted, 1);
        return need;
    };
    return RunBatch(
        toGrey ? "gray" : "color", options,
        [toGrey](const Job& job) {
            Bytes picture;
            // LoadImage takes a printf-style format, so the name is passed as an argument; a % in
            // a file name would otherwise be read as a directive.
            if (!picture.LoadImage("%s", job.input.c_str())) {
                return Outcome::Failure(ReadFailure(job.input));
            }
            const int wanted = toGrey ? 1 : 3;
            // A picture already in the wanted form skips the conversion and is handed on as
            // loaded.
            if (picture.GetCSize() == wanted) return SaveResult(picture, job);
            const int channels = picture.GetCSize();
            // 4 - wanted is the opposite form: 3 channels when grey is wanted, 1 when colour is.
            // Other counts, such as 4 channels, are refused here because neither conversion is
            // meant for them.
            if (channels != 4 - wanted) {
                return Outcome::Failure("cannot convert " + Quoted(job.input) + ": it has " +
                                        std::to_string(channels) + " channels, not " +
                                        std::to_string(4 - wanted));
            }
            const int w = picture.GetXSize(), h = picture.GetYSize();
            if (ImageBytes(w, h, wanted, 1) > kImageLimit) {
                return Outcome::Failure("cannot convert " + Quoted(job.input) + ": " +
                                        OverImageLimit(w, h, wanted, 1));
            }
            const Bytes converted = toGrey ? ColorToGray(picture) : GrayToColor(picture);
            // The converted picture is tested for emptiness so that a failed conversion is
            // reported and not saved.
            if (converted.IsEmpty()) {
                return Outcome::Failure("cannot convert " + Quoted(job.input) +
                                        ": out of memory for its " + std::to_string(w) + " x " +
                                        std::to_string(h) + " result");
            }
            return SaveResult(converted, job);
        },
        plan);
}

// These two fix the help text and direction, which gives Convert the single-argument form that the
// command table takes.
int Gray(const std::vector<std::string>& args) { return Convert(args, kGrayHelp, true); }
int Color(const std::vector<std::string>& args) { return Convert(args, kColorHelp, false); }

}  // namespace

// Loads a picture as one channel, converting a three-channel one. Returns false when the file
// cannot be loaded or the outcome does not have exactly one channel; *grey is assigned only on
// success, so on failure the caller's picture keeps its old content.
bool LoadGrey(const std::string& file, CKivImgTempl<unsigned char, 8>* grey) {
    Bytes picture;
    if (!picture.LoadImage("%s", file.c_str())) return false;
    if (picture.GetCSize() == 3) picture = ColorToGray(picture);
    if (picture.GetCSize() != 1) return false;
    *grey = picture;
    return true;
}

std::vector<Command> AnalysisCommands() {
    // An entry joins the command name, a one-line summary, the full help text and the handler. The
    // names are the same ones that Label and Convert pass to RunBatch.
    return {
        {"label", "the connected regions of a picture, a colour each", kLabelHelp, Label},
        {"gray", "colour to grey", kGrayHelp, Gray},
        {"color", "grey to colour", kColorHelp, Color},
    };
}

}  // namespace kivtool
