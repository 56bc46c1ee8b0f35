// kiv: the command-line tool of KivLib. Every subcommand is a thin layer over the library's
// public interface; the groups live in *_commands.cpp.
#include <kiv/cpu.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "messages.h"
#include "threads.h"

#ifndef KIV_VERSION
// Used when the build passes no KIV_VERSION; --version then prints this word.
#define KIV_VERSION "unknown"
#endif

namespace {

using kivtool::Command;

// Joins the groups in the order listed here, which is also the order of the usage text. A new
// group has to be added to this list to be reachable. Names should be unique across groups, since
// main runs the first match.
std::vector<Command> AllCommands() {
    std::vector<Command> all;
    for (auto group : {kivtool::PictureCommands, kivtool::ArithCommands, kivtool::FreqCommands,
                       kivtool::AnalysisCommands, kivtool::GeometryCommands}) {
        for (const Command& c : group()) all.push_back(c);
    }
    return all;
}

void PrintUsage(const std::vector<Command>& commands) {
    std::string text =
        "usage: kiv <command> [arguments]\n"
        "\n"
        "Commands:\n";
    for (const Command& c : commands) {
        char line[160];
        std::snprintf(line, sizeof(line), "  %-8s %s\n", c.name, c.summary);
        text += line;
    }
    text +=
        "\n"
        "Options:\n"
        "  -h, --help   print this help; 'kiv COMMAND --help' for a command\n"
        "  --version    print the version, the processor path and the thread count\n"
        "  --threads N  threads of each operation (default 0: every processor); with -j, the\n"
        "               files at once and their threads together keep at most one busy thread\n"
        "               per processor\n"
        "\n"
        "Commands that read one picture also take several, with --out-dir D or --to EXT and\n"
        "-j N for N files at once. Exit status: 0 on success, 1 when an operation failed, 2 for\n"
        "bad usage.\n"
        "\n"
        "Pictures: Windows bitmap (bmp, dib), JPEG (jpeg, jpg, jpe), Sun raster (sr, ras),\n"
        "portable bitmap, greymap and pixmap (pbm, pgm, ppm), TIFF (tiff, tif), PNG (png).\n"
        "\n"
        "SIGINT and SIGTERM stop a run cleanly: no new file starts, the files in progress are\n"
        "finished, and the status is 130 or 143.\n";
    std::fputs(text.c_str(), stdout);
}

int PrintVersion() {
    std::printf("kiv (KivLib) %s (cpu path: %s, threads: %d)\n", KIV_VERSION, kivGetCpuPath(),
                kivGetNumThreads());
    return kivtool::kOk;
}

int Usage(const std::string& command, const std::string& message) {
    const std::string who = command.empty() ? "kiv" : "kiv " + command;
    const std::string help = command.empty() ? "kiv --help" : "kiv " + command + " --help";
    const std::string line = who + ": " + kivtool::Escaped(message) + " (see '" + help + "')\n";
    std::fputs(line.c_str(), stderr);
    return kivtool::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> line(argv + 1, argv + argc);
    try {
        kivtool::SetThreads(&line);
    } catch (const kivtool::UsageError& e) {
        return Usage("", e.what());
    }
    if (line.empty()) return Usage("", "no command given");
    kivtool::CatchStopSignals();
    const std::string command = line[0];
    const std::vector<std::string> args(line.begin() + 1, line.end());
    const std::vector<Command> commands = AllCommands();
    if (command == "-h" || command == "--help") {
        PrintUsage(commands);
        return kivtool::kOk;
    }
    if (command == "--version") return PrintVersion();
    for (const Command& c : commands) {
        if (command != c.name) continue;
        try {
            const int status = c.run(args);
            // A command of one file finishes it before the stop takes effect.
            const int signal = kivtool::StopSignal();
            return signal != 0 && status < 128 ? 128 + signal : status;
        } catch (const kivtool::UsageError& e) {
            return Usage(command, e.what());
        } catch (const std::bad_alloc&) {
            std::fputs(("kiv " + kivtool::Escaped(command) + ": out of memory\n").c_str(), stderr);
            return kivtool::kFailed;
        }
    }
    return Usage("", "unknown command " + kivtool::Quoted(command));
}
