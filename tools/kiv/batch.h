// The batch runner: one picture, or many with --out-dir, --to and -j, each file on its own.
#ifndef KIV_TOOL_BATCH_H
#define KIV_TOOL_BATCH_H

#include <functional>
#include <string>
#include <vector>

#include "budget.h"
#include "options.h"

namespace kivtool {

struct Job {
    std::string input;
    std::string output;
};

// What the work on one file gives back: on success an optional line for standard output, on
// failure a one-line message that names the file.
struct Outcome {
    bool ok = false;
    std::string line;
    std::string error;

    static Outcome Success(const std::string& line = std::string());
    static Outcome Failure(const std::string& error);
};

// Work on one file. It runs on a thread of its own when -j is above 1, so it makes its own
// image objects and shares none.
using Work = std::function<Outcome(const Job&)>;

// The options of batch work, to append to a command's own: --out-dir D, --to EXT, -j N and
// --max-memory SIZE.
std::vector<OptionDecl> WithBatchOptions(std::vector<OptionDecl> decls);
// Their help, the closing paragraph of each batch command's help.
extern const char kBatchHelp[];

// Runs work over the positional arguments: IN OUT, or with --out-dir or --to every positional
// is an input and the outputs are named after them. An output that would overwrite an input,
// or that two inputs would both write, is refused. Messages go out in the order of the inputs;
// a progress line goes to standard error when it is a terminal, and a summary closes a run of
// several files. Returns 0, or 1 when any file failed, or 128 + the signal when SIGINT or SIGTERM
// stopped the run. Throws UsageError.
// With a plan, each file is sized from its header first: a refusal of the plan, or a need above
// the memory budget, fails the file before anything is loaded, and the files at work share
// the budget.
int RunBatch(const std::string& command, const Options& options, const Work& work,
             const Plan& plan = Plan());

// Whether writing output would overwrite one of the inputs (the same file, or the same name
// when the output does not exist yet).
bool WouldOverwrite(const std::string& output, const std::vector<std::string>& inputs);

// SIGINT and SIGTERM no longer end the tool at once: they are noted, no new file is started,
// the files in progress finish (or fail and remove their temporaries), and the tool exits with
// 128 + the signal's number. Installed by main, for the tool alone.
void CatchStopSignals();
// The signal that asked the tool to stop, or 0.
int StopSignal();

// A line on standard error, "kiv: " in front. Written straight to the descriptor, so that it
// reaches the terminal also while a worker is inside a codec call.
void ReportError(const std::string& message);
// A line on standard output.
void PrintLine(const std::string& line);

}  // namespace kivtool

#endif  // KIV_TOOL_BATCH_H
