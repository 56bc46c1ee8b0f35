// info and convert, and the load and save messages every command uses.
#include <kiv/image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands.h"

namespace kivtool {

namespace {

const char kInfoHelp[] =
    "usage: kiv info FILE...\n"
    "\n"
    "Prints one line for each picture file: its format, width, height and channel count\n"
    "(1 for grey, 3 for colour), as the picture loads into an 8-bit image. The format is\n"
    "recognised by the file's first bytes, not by its name.\n";

const std::string kConvertHelp =
    std::string(
        "usage: kiv convert IN OUT [--type T]\n"
        "       kiv convert IN... (--out-dir D | --to EXT) [--type T] [-j N]\n"
        "\n"
        "Loads the picture IN into an image of element type T, one of 8u (the default), 8s, 16u,\n"
        "16s, 32s and 32f, and saves it to OUT in the format that OUT's extension names. Values\n"
        "are rounded and limited to 0 ... 255 on saving. Grey pictures go to pgm or pbm, colour\n"
        "pictures to ppm.\n") +
    kBatchHelp;

int Info(const std::vector<std::string>& args) {
    const Options options(args, {});
    if (PrintHelp(options, kInfoHelp)) return kOk;
    if (options.Positionals().empty()) throw UsageError("no file given");
    int status = kOk;
    for (const std::string& file : options.Positionals()) {
        if (StopSignal() != 0) break;
        CKivImgTempl<unsigned char, 8> image;
        if (!image.LoadImage("%s", file.c_str())) {
            ReportError(ReadFailure(file));
            status = kFailed;
            continue;
        }
        const char* format = kivPictureFormatName(file.c_str());
        char line[512];
        std::snprintf(line, sizeof(line), "%s: %s, %d x %d, %d %s", file.c_str(),
                      format != nullptr ? format : "unknown", image.GetXSize(), image.GetYSize(),
                      image.GetCSize(), image.GetCSize() == 1 ? "channel" : "channels");
        PrintLine(line);
    }
    return status;
}

int Convert(const std::vector<std::string>& args) {
    const Options options(args, WithBatchOptions({{"--type", true}}));
    if (PrintHelp(options, kConvertHelp)) return kOk;
    const eIplBase_Type type = ParseType("--type", options.Get("--type", "8u"));
    return RunBatch("convert", options, [type](const Job& job) {
        CKivImgBase image(type);
        if (!image.LoadImage("%s", job.input.c_str()))
            return Outcome::Failure(ReadFailure(job.input));
        return SaveResult(image, job);
    });
}

}  // namespace

std::string ReadFailure(const std::string& file) {
    return "cannot read a picture from " + Quoted(file);
}

std::string SaveFailure(const std::string& file, const CKivImgBase& image) {
    // What the file system says first: the output is a folder, or its folder takes no files.
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return "cannot save " + Quoted(file) + ": it is a folder";
    }
    const std::string parent = std::filesystem::path(file).parent_path().string();
    const std::string folder = parent.empty() ? "." : parent;
    if (::access(folder.c_str(), W_OK) != 0) {
        return "cannot save " + Quoted(file) + ": cannot write into the folder " + Quoted(folder) +
               ": " + std::strerror(errno);
    }
    return "cannot save " + Quoted(file) + " (unknown extension, a " +
           (image.GetCSize() == 1 ? "grey" : "colour") +
           " picture the format does not take, or a write error)";
}

Outcome SaveResult(const CKivImgBase& image, const Job& job, const std::string& line) {
    if (!image.SaveImage("%s", job.output.c_str())) {
        return Outcome::Failure(SaveFailure(job.output, image));
    }
    return Outcome::Success(line);
}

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
