/*
 * Turns a command's positional arguments into jobs, runs the given work on each, and folds the
 * outcomes into messages and an exit status. RunBatch settles name clashes before any work starts;
 * workers then draw job indices from an atomic counter, hold each plan's need against the memory
 * budget and keep their share while the work runs. Outcomes, counts and the progress line are
 * shared under one mutex, and a file's message waits until those of earlier inputs are out. The
 * signal handler only sets a flag, which workers look at between files.
 */
#include "batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "messages.h"

namespace kivtool {

namespace fs = std::filesystem;

namespace {

// Loops because write may take only part of the text. A call interrupted by a signal is repeated;
// on another error the rest of the text is dropped silently, as there is nowhere left to report
// it.
void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// The name of the output of input under --out-dir and --to.
std::string OutputName(const std::string& input, const std::string& folder, std::string ext) {
    // For a/cat.png, folder "out" and ext "jpg" or ".jpg" both give out/cat.jpg; without a folder
    // the result is a/cat.jpg, and without an ext it is out/cat.png. Only the last extension is
    // replaced, so x.tar.gz becomes x.tar.jpg.
    const fs::path in(input);
    fs::path name = in.stem();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    name += ext.empty() ? in.extension().string() : "." + ext;
    const fs::path dir = folder.empty() ? in.parent_path() : fs::path(folder);
    return (dir / name).string();
}

// The same file for the purpose of overwriting: the same inode when the file exists, the same
// absolute, normalised name otherwise.
std::string Identity(const std::string& path) {
    // stat follows symbolic links, so a link and its target, or two hard links, count as one file.
    // The leading "#" keeps these identities apart from absolute names, which begin with a slash.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        return "#" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

class Progress {
public:
    Progress(const std::string& command, size_t total, bool shown)
        : command(command), total(total), shown(shown), start(Clock::now()) {}

    // Called under the runner's lock.
    void Update(size_t done, size_t failed, bool force) {
        if (!shown) return;
        const Clock::time_point now = Clock::now();
        // Draws at most about ten times a second, so that many small files do not flood the
        // terminal. The force flag skips this limit.
        if (!force && now - last < std::chrono::milliseconds(100)) return;
        last = now;
        const double seconds = std::chrono::duration<double>(now - start).count();
        char text[160];
        // The carriage return and the escape sequence go back to the first column and erase the
        // old line, so each update replaces the last. The rate is an average since the start: 30
        // files in 12 seconds show as 2.5 files/s.
        std::snprintf(text, sizeof(text), "\r\033[Kkiv %s: %zu/%zu done, %zu failed, %.1f files/s",
                      command.c_str(), done, total, failed, seconds > 0 ? done / seconds : 0.0);
        WriteAll(STDERR_FILENO, text);
        drawn = true;
    }
    // Clears the line before other output.
    void Clear() {
        if (drawn) WriteAll(STDERR_FILENO, "\r\033[K");
        drawn = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::string command;
    size_t total;
    bool shown;
    // True while a progress line stands on the terminal, so that Clear writes nothing when there
    // is nothing to erase.
    bool drawn = false;
    Clock::time_point start;
    Clock::time_point last;
};

// Holds the last stop signal caught and is not reset here, so once it is set, every later check
// sees it.
volatile std::sig_atomic_t stopSignal = 0;

// Does nothing but store the number, because very little else is allowed inside a signal handler.
extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

}  // namespace

void CatchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls carry on after the handler returns, so a read or write in
    // progress is not cut short with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return stopSignal; }

Outcome Outcome::Success(const std::string& line) {
    Outcome o;
    o.ok = true;
    o.line = line;
    return o;
}

Outcome Outcome::Failure(const std::string& error) {
    // A new Outcome starts with ok false, so setting the message is enough to make it a failure.
    Outcome o;
    o.error = error;
    return o;
}

const char kBatchHelp[] =
    "\n"
    "Several pictures:\n"
    "  --out-dir D   write each output into folder D (made when missing), named after its\n"
    "                input; without --to the input's extension is kept\n"
    "  --to EXT      give each output the extension EXT (its format); without --out-dir the\n"
    "                output goes beside its input\n"
    "  -j N          work on N files at once (default 1)\n" KIV_MAX_MEMORY_HELP
    "One failed file does not stop the others: each failure is named on standard error, a\n"
    "summary line follows, and the status is 1. A file is written only when its work succeeded;\n"
    "an output that would overwrite an input, or that two inputs would both write, is refused.\n"
    "Standard error shows a progress line when it is a terminal.\n";

std::vector<OptionDecl> WithBatchOptions(std::vector<OptionDecl> decls) {
    decls.push_back({"--out-dir", true});
    decls.push_back({"--to", true});
    decls.push_back({"-j|--jobs", true});
    decls.push_back(MaxMemoryOption());
    return decls;
}

bool WouldOverwrite(const std::string& output, const std::vector<std::string>& inputs) {
    // The output's identity is worked out once and compared with that of each input in turn.
    const std::string id = Identity(output);
    for (const std::string& in : inputs) {
        if (Identity(in) == id) return true;
    }
    return false;
}

void ReportError(const std::string& message) {
    WriteAll(STDERR_FILENO, "kiv: " + Escaped(message) + "\n");
}

void PrintLine(const std::string& line) { WriteAll(STDOUT_FILENO, Escaped(line) + "\n"); }

int RunBatch(const std::string& command, const Options& options, const Work& work,
             const Plan& plan) {
    const std::vector<std::string>& args = options.Positionals();
    const bool named = options.Has("--out-dir") || options.Has("--to");
    const std::string folder = options.Get("--out-dir", "");
    const std::string ext = options.Get("--to", "");
    if (options.Has("--out-dir") && folder.empty()) throw UsageError("--out-dir needs a folder");
    if (options.Has("--to") && (ext.empty() || ext == ".")) {
        throw UsageError("--to needs an extension");
    }
    // WithBatchOptions declares -j and --jobs as one option, so the long name finds either
    // spelling.
    const int threads = ParseInt("-j", options.Get("--jobs", "1"));
    if (threads < 1) throw UsageError("-j needs a positive number of jobs");
    const long long budgetBytes = MemoryBudget(options);
    Budget budget(budgetBytes);

    std::vector<Job> jobs;
    if (named) {
        if (args.empty()) throw UsageError("no input file given");
        for (const std::string& in : args) jobs.push_back({in, OutputName(in, folder, ext)});
    } else {
        if (args.size() != 2) {
            throw UsageError(
                "needs an input and an output file (or inputs with --out-dir or --to)");
        }
        jobs.push_back({args[0], args[1]});
    }

    const size_t n = jobs.size();
    std::vector<Outcome> outcomes(n);
    std::vector<bool> refused(n, false);
    // Outputs that would overwrite an input, or that an earlier input writes too.
    std::set<std::string> inputs;
    // Collected in full before any output is checked, so an output that matches a later input is
    // refused as well.
    for (const Job& job : jobs) inputs.insert(Identity(job.input));
    std::map<std::string, size_t> writers;
    for (size_t i = 0; i < n; ++i) {
        const std::string id = Identity(jobs[i].output);
        if (inputs.count(id) != 0) {
            refused[i] = true;
            std::string message = "refusing to overwrite the input " + Quoted(jobs[i].output);
            // Names the other input only when the output would land on a file that is not its own
            // source.
            if (Identity(jobs[i].input) != id) {
                message += " with the result of " + Quoted(jobs[i].input);
            }
            outcomes[i] = Outcome::Failure(message);
            continue;
        }
        // emplace keeps the first writer of a name, so that job still runs and only the later ones
        // are refused. With --out-dir out, a/x.png and b/x.png both lead to out/x.png, and the
        // second one fails.
        const auto first = writers.emplace(id, i);
        if (!first.second) {
            refused[i] = true;
            outcomes[i] = Outcome::Failure("refusing to write " + Quoted(jobs[i].output) +
                                           " from both " + Quoted(jobs[first.first->second].input) +
                                           " and " + Quoted(jobs[i].input));
        }
    }
    // An existing folder is no error to create_directories. A folder that cannot be made ends the
    // run here, before any picture is loaded.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder)) {
            ReportError("cannot create the folder " + Quoted(folder));
            return 1;
        }
    }

    std::mutex lock;
    // A vector of bool packs several entries into one word, so even different entries must not be
    // written by two threads at once; the workers write it only under the lock.
    std::vector<bool> finished(n, false);
    size_t printed = 0, done = 0, failed = 0;
    Progress progress(command, n, n > 1 && ::isatty(STDERR_FILENO) == 1);
    std::atomic<size_t> next(0);

    auto worker = [&]() {
        for (;;) {
            // Checked before an index is taken, never after. Each index drawn is therefore seen
            // through to an outcome, and the finished files form an unbroken run from the first,
            // so no message is left waiting when the run stops.
            if (StopSignal() != 0) return;
            // Hands each index to exactly one worker without the lock.
            const size_t i = next.fetch_add(1);
            if (i >= n) return;
            Outcome outcome;
            // Refused before the run (read under no lock: written before the workers start),
            // or by its plan now.
            bool refuse = refused[i];
            if (refuse) outcome = outcomes[i];
            long long need = 0;
            PictureSize size;
            // When the header cannot be read the need stays 0 and the work still runs, so that its
            // own load can report the failure.
            if (!refuse && plan && ReadPictureSize(jobs[i].input, &size)) {
                const Need wanted = plan(size);
                // A need above the whole budget must be refused here, since Acquire would wait for
                // it forever.
                refuse = !wanted.refusal.empty() || wanted.bytes > budgetBytes;
                if (!wanted.refusal.empty()) {
                    outcome = Outcome::Failure(Quoted(jobs[i].input) + ": " + wanted.refusal);
                } else if (wanted.bytes > budgetBytes) {
                    outcome =
                        Outcome::Failure(OverBudget(jobs[i].input, wanted.bytes, budgetBytes));
                } else {
                    need = wanted.bytes;
                }
            }
            if (!refuse) {
                budget.Acquire(need);
                // Turning bad_alloc into a failed outcome keeps it from leaving the thread, which
                // would end the program, and lets the Release below give the share back.
                try {
                    outcome = work(jobs[i]);
                } catch (const std::bad_alloc&) {
                    outcome = Outcome::Failure("out of memory on " + Quoted(jobs[i].input));
                }
                budget.Release(need);
            }
            std::lock_guard<std::mutex> guard(lock);
            outcomes[i] = std::move(outcome);
            finished[i] = true;
            ++done;
            if (!outcomes[i].ok) ++failed;
            // Messages in the order of the inputs, whatever order the files finish in.
            bool cleared = false;
            // If files 0, 1 and 2 finish in the order 2, 0, 1, then 2 prints nothing yet, 0 prints
            // its own message, and 1 prints its own and the one held for 2.
            for (; printed < n && finished[printed]; ++printed) {
                const Outcome& o = outcomes[printed];
                if (o.ok && o.line.empty()) continue;
                if (!cleared) progress.Clear();
                cleared = true;
                if (o.ok) {
                    PrintLine(o.line);
                } else {
                    ReportError(o.error);
                }
            }
            // Forced after messages, because they wiped the progress line, and after the last
            // file, so that the final count is drawn.
            progress.Update(done, failed, cleared || done == n);
        }
    };

    const size_t count = std::min(static_cast<size_t>(threads), n);
    // Stays empty for a single worker, whose loop then runs on the calling thread.
    std::vector<std::thread> pool;
    // As many workers as the system lets start; with none, the calling thread does the work.
    for (size_t t = 0; count > 1 && t < count; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (pool.empty()) worker();
    // After the joins no worker is left, so done and failed can be read below without the lock.
    for (std::thread& t : pool) t.join();
    progress.Clear();
    // A stop signal decides the status even when every file had finished: SIGINT gives 130 and
    // SIGTERM 143.
    if (const int signal = StopSignal()) {
        char line[160];
        std::snprintf(line, sizeof(line), "kiv %s: stopped by %s after %zu of %zu files\n",
                      command.c_str(), signal == SIGINT ? "SIGINT" : "SIGTERM", done, n);
        WriteAll(STDERR_FILENO, line);
        return 128 + signal;
    }
    // No stop signal was seen, so no worker left early and all n files have an outcome; n - failed
    // is then the number that succeeded.
    if (n > 1) {
        char summary[160];
        std::snprintf(summary, sizeof(summary), "kiv %s: %zu files, %zu written, %zu failed\n",
                      command.c_str(), n, n - failed, failed);
        WriteAll(STDERR_FILENO, summary);
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace kivtool
