// The subcommands of the kiv tool, by group.
#ifndef KIV_TOOL_COMMANDS_H
#define KIV_TOOL_COMMANDS_H

#include <kiv/image.h>

#include <string>
#include <vector>

#include "batch.h"
#include "messages.h"

namespace kivtool {

enum { kOk = 0, kFailed = 1, kUsage = 2 };

struct Command {
    const char* name;
    const char* summary;  // its line in 'kiv --help'
    std::string help;     // 'kiv NAME --help'
    int (*run)(const std::vector<std::string>& args);
};

// Each group's commands, in the order 'kiv --help' lists them.
std::vector<Command> PictureCommands();   // info, convert
std::vector<Command> ArithCommands();     // divide, pow
std::vector<Command> FreqCommands();      // fft, gabor
std::vector<Command> AnalysisCommands();  // label, gray, color
std::vector<Command> GeometryCommands();  // polar, warp

// Loads a picture as grey: a colour picture becomes the mean of its channels.
bool LoadGrey(const std::string& file, CKivImgTempl<unsigned char, 8>* grey);

// Failures of the library's loads and saves, as one-line messages naming the file.
std::string ReadFailure(const std::string& file);
std::string SaveFailure(const std::string& file, const CKivImgBase& image);
// Saves image to job.output, or names what failed.
Outcome SaveResult(const CKivImgBase& image, const Job& job, const std::string& line = "");
// Bytes of one element of the type.
int ElementSize(eIplBase_Type type);
// The need of loading a picture into an element type and saving it back: the image, and the
// 8-bit rows of the decode and of the save.
long long LoadAndSaveBytes(const PictureSize& p, int elementSize);
// For commands outside RunBatch: false, with the refusal reported, when need passes the budget.
bool WithinBudget(const Options& options, const std::string& file, long long need);
// Prints the help text and returns true when the options ask for it.
bool PrintHelp(const Options& options, const std::string& help);

}  // namespace kivtool

#endif  // KIV_TOOL_COMMANDS_H
