// kiv: the command-line tool of KivLib. Reports on picture files and converts them between
// formats and element types.
#include <kiv/kiv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef KIV_VERSION
#define KIV_VERSION "unknown"
#endif

namespace {

enum { kOk = 0, kFailed = 1, kUsage = 2 };

const char kUsageText[] =
    "usage: kiv <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  info FILE...               print the format, width, height and channels of pictures\n"
    "  convert IN OUT [--type T]  load IN as an image of element type T and save it in the\n"
    "                             format named by OUT's extension\n"
    "\n"
    "Options:\n"
    "  -h, --help                 print this help; 'kiv COMMAND --help' for a command\n"
    "  --version                  print the version\n"
    "\n"
    "Pictures: Windows bitmap (bmp, dib), JPEG (jpeg, jpg, jpe), Sun raster (sr, ras),\n"
    "portable bitmap, greymap and pixmap (pbm, pgm, ppm), TIFF (tiff, tif).\n";

const char kInfoText[] =
    "usage: kiv info FILE...\n"
    "\n"
    "Prints one line for each picture file: its format, width, height and channel count\n"
    "(1 for grey, 3 for colour), as the picture loads into an 8-bit image. The format is\n"
    "recognised by the file's first bytes, not by its name.\n";

const char kConvertText[] =
    "usage: kiv convert IN OUT [--type T]\n"
    "\n"
    "Loads the picture IN into an image of element type T, one of 8u (the default), 8s, 16u,\n"
    "16s, 32s and 32f, and saves it to OUT in the format that OUT's extension names. Values\n"
    "are rounded and limited to 0 ... 255 on saving. Grey pictures go to pgm or pbm, colour\n"
    "pictures to ppm.\n";

int Usage(const char* message) {
    std::fprintf(stderr, "kiv: %s\nTry 'kiv --help' for more information.\n", message);
    return kUsage;
}

// Name of a picture format from the file's first bytes; null when it is none of the list.
const char* FormatName(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    unsigned char b[4] = {0, 0, 0, 0};
    const size_t n = std::fread(b, 1, 4, file);
    std::fclose(file);
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return "Windows bitmap";
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "JPEG";
    if (n >= 4 && b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95) {
        return "Sun raster";
    }
    if (n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && std::strchr(" \t\n\v\f\r", b[2]) &&
        b[2] != 0) {
        static const char* const kinds[] = {"PBM (text)", "PGM (text)", "PPM (text)",
                                            "PBM",        "PGM",        "PPM"};
        return kinds[b[1] - '1'];
    }
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 0x2A))) {
        return "TIFF";
    }
    return nullptr;
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "-h" || a == "--help") return true;
    }
    return false;
}

int Info(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(kInfoText, stdout);
        return kOk;
    }
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return Usage(("info: unknown option '" + a + "'").c_str());
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return Usage("info: no file given");
    int status = kOk;
    for (const std::string& file : files) {
        CKivImgTempl<unsigned char, 8> image;
        if (!image.LoadImage("%s", file.c_str())) {
            std::fprintf(stderr, "kiv: cannot read a picture from '%s'\n", file.c_str());
            status = kFailed;
            continue;
        }
        const char* format = FormatName(file.c_str());
        std::printf("%s: %s, %d x %d, %d %s\n", file.c_str(),
                    format != nullptr ? format : "unknown", image.GetXSize(), image.GetYSize(),
                    image.GetCSize(), image.GetCSize() == 1 ? "channel" : "channels");
    }
    return status;
}

bool ParseType(const std::string& name, eIplBase_Type* type) {
    static const struct {
        const char* name;
        eIplBase_Type type;
    } types[] = {{"8u", eIpl8u},   {"8s", eIpl8s},   {"16u", eIpl16u},
                 {"16s", eIpl16s}, {"32s", eIpl32s}, {"32f", eIpl32f}};
    for (const auto& t : types) {
        if (name == t.name) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

int Convert(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(kConvertText, stdout);
        return kOk;
    }
    std::vector<std::string> files;
    std::string typeName = "8u";
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--type") {
            if (i + 1 == args.size()) return Usage("convert: --type needs a value");
            typeName = args[++i];
        } else if (options && a.compare(0, 7, "--type=") == 0) {
            typeName = a.substr(7);
        } else if (options && a.size() > 1 && a[0] == '-') {
            return Usage(("convert: unknown option '" + a + "'").c_str());
        } else {
            files.push_back(a);
        }
    }
    eIplBase_Type type;
    if (!ParseType(typeName, &type)) {
        return Usage(("convert: unknown element type '" + typeName + "'").c_str());
    }
    if (files.size() != 2) return Usage("convert: needs an input and an output file");
    CKivImgBase image(type);
    if (!image.LoadImage("%s", files[0].c_str())) {
        std::fprintf(stderr, "kiv: cannot read a picture from '%s'\n", files[0].c_str());
        return kFailed;
    }
    if (!image.SaveImage("%s", files[1].c_str())) {
        std::fprintf(stderr,
                     "kiv: cannot save '%s' (unknown extension, a %s picture the format does "
                     "not take, or a write error)\n",
                     files[1].c_str(), image.GetCSize() == 1 ? "grey" : "colour");
        return kFailed;
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "-h" || command == "--help") {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    if (command == "--version") {
        std::printf("kiv (KivLib) %s (cpu path: %s)\n", KIV_VERSION, kivGetCpuPath());
        return kOk;
    }
    if (command == "info") return Info(args);
    if (command == "convert") return Convert(args);
    return Usage(("unknown command '" + command + "'").c_str());
}
