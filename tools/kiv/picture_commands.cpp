// info and convert, and the load and save messages every command uses.
#include <kiv/analysis.h>
#include <kiv/image.h>

#include <cstdio>

#include "commands.h"

namespace kivtool {

namespace {

// Implements the info and convert commands, and holds the helpers that other commands share for
// load and save messages, memory estimates and help output. Info walks its files itself, while
// Convert gives RunBatch one callback that does a job and one that states the memory a picture
// needs. Both commands answer a help request before they look at anything else. Failure texts come
// from the library's last error, so they have to be fetched before another library call can
// replace it. PictureCommands is the way out for the two command functions, which are local to
// this namespace.
const char kInfoHelp[] =
    "usage: kiv info FILE...\n"
    "\n"
    "Prints one line for each picture file: its format, width, height and channel count\n"
    "(1 for grey, 3 for colour), as the picture loads into an 8-bit image. The format is\n"
    "recognised by the file's first bytes, not by its name. Only the header is read.\n";

const std::string kConvertHelp =
    std::string(
        "usage: kiv convert IN OUT [--type T]\n"
        "       kiv convert IN... (--out-dir D | --to EXT) [--type T] [-j N]\n"
        "\n"
        "Loads the picture IN into an image of element type T, one of 8u (the default), 8s, 16u,\n"
        "16s, 32s and 32f, and saves it to OUT in the format that OUT's extension names. Values\n"
        "are rounded and limited to 0 ... 255 on saving. A format of grey pictures only (pgm,\n"
        "pbm) is given a colour picture's grey, the mean of its channels, and one of colour\n"
        "pictures only (ppm) a grey picture in three equal channels; every command saves so.\n") +
    kBatchHelp;

int Info(const std::vector<std::string>& args) {
    const Options options(args, {});
    if (PrintHelp(options, kInfoHelp)) return kOk;
    if (options.Positionals().empty()) throw UsageError("no file given");
    int status = kOk;
    for (const std::string& file : options.Positionals()) {
        // A stop signal takes effect between two files, and the status gathered so far is still
        // returned.
        if (StopSignal() != 0) break;
        tKivPictureInfo info;
        if (!kivReadPictureInfo(file.c_str(), &info)) {
            ReportError(ReadFailure(file));
            // One unreadable file does not end the loop, but the command then fails even if the
            // later files are fine.
            status = kFailed;
            continue;
        }
        char line[512];
        std::snprintf(line, sizeof(line), "%s: %s, %d x %d, %d %s", file.c_str(), info.format,
                      info.width, info.height, info.channels,
                      info.channels == 1 ? "channel" : "channels");
        PrintLine(line);
    }
    return status;
}

int Convert(const std::vector<std::string>& args) {
    const Options options(args, WithBatchOptions({{"--type", true}}));
    if (PrintHelp(options, kConvertHelp)) return kOk;
    // Parsed before the batch starts, so a bad type throws UsageError before a picture is touched.
    const eIplBase_Type type = ParseType("--type", options.Get("--type", "8u"));
    const int element = ElementSize(type);
    return RunBatch(
        "convert", options,
        [type](const Job& job) {
            // The image is local to the job, so jobs running side by side with -j share no pixels.
            CKivImgBase image(type);
            if (!image.LoadImage("%s", job.input.c_str()))
                return Outcome::Failure(ReadFailure(job.input));
            return SaveResult(image, job);
        },
        [element](const PictureSize& p) {
            Need need;
            need.bytes = LoadAndSaveBytes(p, element);
            return need;
        });
}

}  // namespace

// The library names the file and the cause of its last failed load or save.
std::string ReadFailure(const std::string&) { return kivLastErrorMessage(); }

std::string SaveFailure(const std::string&, const CKivImgBase&) { return kivLastErrorMessage(); }

// Tries the picture as it is first, and converts it only when the format refuses its channel
// count.
Outcome SaveResult(const CKivImgBase& image, const Job& job, const std::string& line) {
    if (image.SaveImage("%s", job.output.c_str())) return Outcome::Success(line);
    // A format of grey pictures only (pgm, pbm) or of colour ones only (ppm) gets the
    // picture's grey, the mean of its channels, or its grey in three channels, as 8 bits.
    const int channels = image.GetCSize();
    // Any other error would meet the converted picture too, and only 1 or 3 channels have a
    // conversion.
    if (kivLastError() != kivErrorNotTaken || (channels != 1 && channels != 3)) {
        return Outcome::Failure(SaveFailure(job.output, image));
    }
    // A 32f colour picture bound for pgm becomes three 8-bit channels here, then one grey channel
    // below.
    CKivImgTempl<unsigned char, 8> bytes;
    bytes = image;
    const CKivImgTempl<unsigned char, 8> other =
        channels == 3 ? ColorToGray(bytes) : GrayToColor(bytes);
    if (other.IsEmpty() || !other.SaveImage("%s", job.output.c_str())) {
        return Outcome::Failure(SaveFailure(job.output, image));
    }
    return Outcome::Success(line);
}

int ElementSize(eIplBase_Type type) {
    switch (type) {
        case eIpl8u:
        case eIpl8s:
            return 1;
        case eIpl16u:
        case eIpl16s:
            return 2;
        default:
            return 4;
    }
}

// Counts the image itself and two 8-bit copies: 100 x 50 in colour as 32f is 60000 + 2 * 15000 =
// 90000 bytes, plus any row padding that ImageBytes counts.
long long LoadAndSaveBytes(const PictureSize& p, int elementSize) {
    return ImageBytes(p.width, p.height, p.channels, elementSize) +
           2 * ImageBytes(p.width, p.height, p.channels, 1);
}

// A need equal to the budget still fits. The refusal is reported here, so the caller only has to
// skip the file.
bool WithinBudget(const Options& options, const std::string& file, long long need) {
    const long long budget = MemoryBudget(options);
    if (need <= budget) return true;
    ReportError(OverBudget(file, need, budget));
    return false;
}

// Returns true once the help is printed, and the caller must then return without doing any work.
bool PrintHelp(const Options& options, const std::string& help) {
    if (!options.Help()) return false;
    std::fputs(help.c_str(), stdout);
    return true;
}

std::vector<Command> PictureCommands() {
    return {
        {"info", "format, width, height and channels of pictures", kInfoHelp, Info},
        {"convert", "load a picture as an element type and save it in another format", kConvertHelp,
         Convert},
    };
}

}  // namespace kivtool
