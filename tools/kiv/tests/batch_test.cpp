// The command line as a whole: help, bad usage, and batch work over several files.
#include <fcntl.h>
#include <kiv/image.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tool_harness.h"

namespace kivtest {
namespace {

// Runs the built tool as a process of its own and checks its exit status, its messages and the
// files it leaves behind. The usage tests take one command line at a time, and the batch tests
// give many files to one run, with several jobs, a memory budget, an address-space limit or a stop
// signal. Inputs are drawn into a scratch folder, and names on the command line are relative to
// it. Status 0 means that everything worked, 1 that some file failed and 2 that the command line
// itself was wrong.
const char* const kCommands[] = {"info",  "convert", "divide", "pow",   "fft", "gabor",
                                 "label", "gray",    "color",  "polar", "warp"};

class Usage : public ToolTest {};

TEST_F(Usage, EveryCommandHasHelpAndIsListed) {
    const Result all = Kiv({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        // The line break and two blanks in front and the blank behind match a whole entry of the
        // list, so a name inside another command's description does not count.
        EXPECT_NE(all.out.find(std::string("\n  ") + command + " "), std::string::npos);
        const Result help = Kiv({command, "--help"});
        EXPECT_EQ(help.status, 0);
        // A reverse search from position 0 can match only at the very start, so this tests a
        // prefix.
        EXPECT_EQ(help.out.rfind(std::string("usage: kiv ") + command + " ", 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        // Help wins over whatever else is wrong with the line.
        EXPECT_EQ(Kiv({command, "--frobnicate", "-h"}).status, 0);
    }
}

TEST_F(Usage, BadUsageGivesOneLineAndWritesNothing) {
    // A valid input, so that a case naming it fails for the reason it lists and not for an
    // unreadable picture.
    Save(Draw(4, 3, 1, [](int x, int y, int) { return x + y; }), "g.pgm");
    // A folder under the output's name makes the save itself fail, after the input has loaded.
    std::filesystem::create_directory(Path("folder.bmp"));
    // Each case holds the arguments, the expected status and a piece of the message. Status 2
    // marks lines refused for their form, and status 1 those that are well formed but fail on a
    // file, a folder or the memory budget.
    const std::vector<UsageCase> cases = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"info"}, 2, "no file given"},
        {{"convert", "g.pgm"}, 2, "needs an input and an output"},
        {{"convert", "g.pgm", "a.bmp", "b.bmp"}, 2, "needs an input and an output"},
        {{"convert", "g.pgm", "out.bmp", "--fast"}, 2, "unknown option '--fast'"},
        {{"convert", "g.pgm", "out.bmp", "--type"}, 2, "--type needs a value"},
        {{"convert", "g.pgm", "out.bmp", "--type", "64f"}, 2, "unknown element type '64f'"},
        {{"convert", "g.pgm", "--to", "bmp", "-j", "0"}, 2, "-j needs a positive"},
        {{"convert", "g.pgm", "--to", "bmp", "-j", "many"}, 2, "-j needs an integer"},
        {{"convert", "g.pgm", "--out-dir="}, 2, "--out-dir needs a folder"},
        {{"divide", "g.pgm", "out.bmp"}, 2, "needs A B OUT"},
        {{"divide", "g.pgm", "--by", "x", "out.bmp"}, 2, "--by needs an integer"},
        {{"divide", "g.pgm", "--by", "1.5", "out.bmp"}, 2, "--by needs an integer"},
        {{"divide", "g.pgm", "g.pgm", "out.bmp", "--to", "bmp"}, 2, "with --by"},
        {{"pow", "g.pgm", "out.bmp"}, 2, "needs --exp"},
        {{"pow", "g.pgm", "out.bmp", "--exp", "2.5", "--type", "8u"}, 2, "integer"},
        {{"pow", "g.pgm", "out.bmp", "--exp", "nan"}, 2, "--exp needs a number"},
        {{"info", "missing.pgm"}, 1, "cannot open 'missing.pgm': No such file or directory"},
        {{"convert", "missing.pgm", "out.bmp"},
         1,
         "cannot open 'missing.pgm': No such file or directory"},
        {{"divide", "g.pgm", "missing.pgm", "out.bmp"}, 1, "'missing.pgm'"},
        {{"divide", "missing.pgm", "--by", "2", "out.bmp"}, 1, "'missing.pgm'"},
        {{"pow", "missing.pgm", "--exp", "2", "out.bmp"}, 1, "'missing.pgm'"},
        {{"convert", "g.pgm", "out.webp"}, 1, "'out.webp': no writer takes the extension 'webp'"},
        {{"convert", "g.pgm", "--out-dir", "g.pgm"}, 1, "cannot create the folder 'g.pgm'"},
        {{"convert", "g.pgm", "folder.bmp"}, 1, "'folder.bmp': Is a directory"},
        {{"convert", "g.pgm", "out.bmp", "--max-memory", "0"}, 2, "--max-memory needs a positive"},
        {{"convert", "g.pgm", "out.bmp", "--max-memory", "4X"}, 2, "--max-memory needs"},
        {{"convert", "g.pgm", "out.bmp", "--max-memory", "-1G"}, 2, "--max-memory needs"},
        {{"convert", "g.pgm", "out.bmp", "--max-memory", "100"}, 1, "more than the memory budget"},
        // Control characters in names and values are escaped, so the message stays one line.
        {{"info", "two\nlines.pgm"}, 1, "'two\\nlines.pgm'"},
        {{"convert", "g.pgm", "out.bmp", "--type", "8\tu\x01"}, 2, "'8\\tu\\x01'"},
        {{"frob\rnicate"}, 2, "unknown command 'frob\\rnicate'"},
    };
    ExpectUsage(cases);
    // Nor did any case write its other outputs.
    EXPECT_FALSE(Exists("out.webp"));
    EXPECT_FALSE(Exists("a.bmp"));
    // The cases with --to bmp and a bad -j would have put their result here, beside the input.
    EXPECT_FALSE(Exists("g.bmp"));
}

class Batch : public ToolTest {
protected:
    // n grey pictures p0.pgm ... of different contents.
    std::vector<std::string> Pictures(int n) {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
            names.push_back("p" + std::to_string(i) + ".pgm");
            // The width grows with the index, so p0 is 40 pixels wide and p3 is 43. A result can
            // thus be traced to its input by size as well as by content.
            Save(Draw(40 + i, 30, 1, [i](int x, int y, int) { return (x * 7 + y * i) % 256; }),
                 names.back());
        }
        return names;
    }
};

// A file that cannot be read must cost only its own output: the others are written in full and the
// run still ends with status 1.
TEST_F(Batch, OneBrokenFileAmongGoodOnes) {
    std::vector<std::string> args = {"convert"};
    for (const std::string& p : Pictures(3)) args.push_back(p);
    Write("broken.pgm", "not a picture");
    // Goes in behind the command and p0.pgm, so good files stand on both sides of the broken one.
    args.insert(args.begin() + 2, "broken.pgm");
    // Other files are inside codec calls while the failure is reported.
    for (const char* a : {"--to", "bmp", "--out-dir", "converted", "-j", "3"}) args.push_back(a);
    const Result run = Kiv(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("'broken.pgm': no reader recognises the file's first bytes"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("kiv convert: 4 files, 3 written, 1 failed"), std::string::npos)
        << run.err;
    // One line for the broken file and one for the summary.
    EXPECT_EQ(run.ErrLines(), 2) << run.err;
    EXPECT_FALSE(Exists("converted/broken.bmp"));
    for (int i = 0; i < 3; ++i) {
        const std::string name = "p" + std::to_string(i);
        std::string where;
        // Tolerance 0, because a grey picture passes through bmp without loss.
        EXPECT_EQ(Differences(Load("converted/" + name + ".bmp"), Load(name + ".pgm"), 0, &where),
                  0)
            << name << " " << where;
    }
}

// The number of jobs must not show in the results. The same twelve pictures are converted with one
// job and with four, and the files are compared byte for byte.
TEST_F(Batch, ManyJobsWriteWhatOneJobWrites) {
    std::vector<std::string> args = {"convert"};
    for (const std::string& p : Pictures(12)) args.push_back(p);
    std::vector<std::string> one = args, four = args;
    for (const char* a : {"--to", "jpg", "--out-dir", "one", "-j", "1"}) one.push_back(a);
    // The same options in their joined spellings, so the parser's other forms are exercised as
    // well.
    for (const char* a : {"--to=jpg", "--out-dir=four", "-j4"}) four.push_back(a);
    const Result a = Kiv(one), b = Kiv(four);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err, b.err);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        // Keeps the comparison below from passing on two empty files.
        EXPECT_GT(Size("one/" + name), 0) << name;
        EXPECT_EQ(Read("one/" + name), Read("four/" + name)) << name;
    }
}

TEST_F(Batch, OutputsBesideInputsAndInFolders) {
    Pictures(2);
    // The extension may be given with its dot, and the output goes beside its input.
    EXPECT_EQ(Kiv({"convert", "p0.pgm", "p1.pgm", "--to", ".tif"}).status, 0);
    EXPECT_TRUE(Exists("p0.tif"));
    EXPECT_TRUE(Exists("p1.tif"));
    // With --out-dir alone the extension stays; folders are made as needed.
    EXPECT_EQ(Kiv({"convert", "p0.tif", "--out-dir", "a/b"}).status, 0);
    EXPECT_TRUE(Exists("a/b/p0.tif"));
    // One input with --to is a batch of one: no summary.
    const Result run = Kiv({"convert", "p1.tif", "--to", "bmp"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Exists("p1.bmp"));
}

// An output that is also an input has to be refused however the clash comes about: by the same
// name, another spelling of the path, --to, --out-dir, or a command with operands of its own.
TEST_F(Batch, NeverOverwritesAnInput) {
    Pictures(2);
    const std::string before = Read("p0.pgm");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"convert", "p0.pgm", "p0.pgm"}, "refusing to overwrite the input 'p0.pgm'"},
        {{"convert", "p0.pgm", "./p0.pgm"}, "refusing to overwrite the input './p0.pgm'"},
        {{"convert", "p0.pgm", "--to", "pgm"}, "refusing to overwrite the input 'p0.pgm'"},
        {{"convert", "p0.pgm", "--out-dir", "."}, "refusing to overwrite the input './p0.pgm'"},
        {{"pow", "p0.pgm", "--exp", "2", "p0.pgm"}, "refusing to overwrite"},
        {{"divide", "p0.pgm", "p0.pgm", "p0.pgm"}, "refusing to overwrite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Result run = Kiv(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Checked after each case, so a case that damaged the input is the one that fails.
        EXPECT_EQ(Read("p0.pgm"), before);
    }
    // An output that is another input of the batch; the unrelated file goes through.
    EXPECT_EQ(Kiv({"convert", "p0.pgm", "--to", "bmp", "--out-dir", "x"}).status, 0);
    const std::string bitmap = Read("x/p0.bmp");
    // p0.pgm would land on x/p0.bmp, which is also an input, and x/p0.bmp would land on itself.
    // Both are refused and only p1.pgm is written, hence 1 written and 2 failed.
    const Result cross =
        Kiv({"convert", "p0.pgm", "p1.pgm", "x/p0.bmp", "--to", "bmp", "--out-dir", "x"});
    EXPECT_EQ(cross.status, 1);
    EXPECT_NE(
        cross.err.find("refusing to overwrite the input 'x/p0.bmp' with the result of 'p0.pgm'"),
        std::string::npos)
        << cross.err;
    EXPECT_NE(cross.err.find("3 files, 1 written, 2 failed"), std::string::npos) << cross.err;
    EXPECT_EQ(Read("x/p0.bmp"), bitmap);
    EXPECT_TRUE(Exists("x/p1.bmp"));
}

// Both inputs map to p0.bmp. The first one keeps the name and the second is refused, which the
// width shows: 40 from p0.pgm against 5 from p0.tif.
TEST_F(Batch, TwoInputsOfOneOutputName) {
    Pictures(1);
    Save(Draw(5, 5, 1, [](int, int, int) { return 9; }), "p0.tif");
    const Result run = Kiv({"convert", "p0.pgm", "p0.tif", "--to", "bmp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("refusing to write 'p0.bmp' from both 'p0.pgm' and 'p0.tif'"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Load("p0.bmp").GetXSize(), 40);  // the first input's
}

TEST_F(Batch, NoProgressLineWhenStandardErrorIsAFile) {
    std::vector<std::string> args = {"convert"};
    for (const std::string& p : Pictures(5)) args.push_back(p);
    args.push_back("--to=bmp");
    const Result run = Kiv(args);
    EXPECT_EQ(run.status, 0);
    // Compared as a whole, so a single progress character in the captured text would fail the
    // test.
    EXPECT_EQ(run.err, "kiv convert: 5 files, 5 written, 0 failed\n");
}

// A file that can never fit is refused at once, while files that fit alone but not together take
// turns. The cases at the end have a small input or none, and it is their --size that breaks the
// budget: 20000 x 20000 is already 400 million pixels.
TEST_F(Batch, MemoryBudgetRefusesLargeFilesAndIsSharedByTheJobs) {
    std::vector<std::string> args = {"fft"};
    for (const std::string& p : Pictures(8)) args.push_back(p);
    Write("wide.bmp", BlackRleBitmap(4000, 3000));
    // Placed after p0 and p1, so that files are still queued behind the refused one. Its 12
    // million pixels are far beyond 120 KiB, or 122880 bytes, even at one byte each.
    args.insert(args.begin() + 3, "wide.bmp");
    // Each 40 x 30 picture needs well under 100 KiB (a 64 x 32 spectrum and its views); the
    // wide one far more. With four jobs and room for about one file at a time, the others
    // wait for room and all are written.
    for (const char* a : {"--out-dir", "out", "--to", "bmp", "-j", "4", "--max-memory", "120K"}) {
        args.push_back(a);
    }
    const Result run = Kiv(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("refusing 'wide.bmp': its images would need "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("more than the memory budget of 120.0 KiB (--max-memory)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("9 files, 8 written, 1 failed"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists("out/wide.bmp"));
    // The same picture alone and without a limit, to show that waiting for memory does not change
    // a result.
    const Result one = Kiv({"fft", "p3.pgm", "p3.bmp"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Read("out/p3.bmp"), Read("p3.bmp"));
    // Options that ask for large images by themselves meet the same budget.
    ExpectUsage({
        {{"gabor", "out.bmp", "--size", "20000", "--freq", "1", "--angle", "0", "--sigma", "2",
          "--max-memory", "1G"},
         1,
         "refusing 'out.bmp': its images would need 1.9 GiB, more than the memory budget of 1.0"},
        {{"polar", "p0.pgm", "out.bmp", "--centre", "6,3", "--radius", "0,3", "--size",
          "8,33554432", "--max-memory", "1G"},
         1,
         "more than the memory budget of 1.0 GiB"},
        {{"warp", "p0.pgm", "out.bmp", "--matrix", "1 0 0;0 1 0;0 0 1", "--size", "20000x20000",
          "--max-memory", "1G"},
         1,
         "more than the memory budget of 1.0 GiB"},
    });
}

// Names in a folder that look like the temporaries of a save ("." in front, ".kiv" inside).
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    // The iterator leaves out "." and "..", and does not enter subfolders. It throws when the
    // folder is missing, so a run that wrote nothing cannot pass as one that cleaned up.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name.find(".kiv") != std::string::npos) found.push_back(name);
    }
    return found;
}

// Asks for far more workers than the address space can hold. The threads that do start must finish
// all forty files, and the ones that do not must leave no trace in the status or the messages.
TEST_F(Batch, WorkersThatCannotStartLeaveTheWorkToOthers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so nothing below runs in such a build.
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
#if defined(KIV_TOOL_EMULATED)
    GTEST_SKIP() << "the emulator's own reservations do not fit under an address-space limit";
#endif
    std::vector<std::string> args = {"convert"};
    for (const std::string& p : Pictures(40)) args.push_back(p);
    for (const char* a : {"--to", "bmp", "--out-dir", "out", "-j", "1500"}) args.push_back(a);
    // Room for the process and a few thread stacks, not for forty.
    const Result run = Kiv(args, "ulimit -v 400000 &&");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "kiv convert: 40 files, 40 written, 0 failed\n");
    for (int i = 0; i < 40; ++i) EXPECT_GT(Size("out/p" + std::to_string(i) + ".bmp"), 0) << i;
    EXPECT_TRUE(Temporaries(Path("out")).empty());
}

// A stopped batch must end by itself, keep the outputs it finished and clear away its temporaries.
// The test starts the tool directly, because it needs the process id to send a signal while the
// batch is running.
TEST_F(Batch, StopSignalsFinishTheFilesInProgressAndLeaveNoTemporary) {
    // Enough files that two jobs are still busy when the signal arrives; the last check of the
    // loop depends on that.
    const int n = 300;
    std::vector<std::string> inputs;
    for (int i = 0; i < n; ++i) {
        inputs.push_back("p" + std::to_string(i) + ".pgm");
        Save(Draw(300, 200, 1, [i](int x, int y, int) { return (x * y + i) % 256; }),
             inputs.back());
    }
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // A folder for each signal, so that outputs of the first run are not counted in the
        // second.
        const std::string folder = "out" + std::to_string(signal);
        std::vector<std::string> args = {KIV_TOOL_PATH, "fft"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        for (const std::string a : {"--out-dir", folder.c_str(), "--to", "bmp", "-j", "2"}) {
            args.push_back(a);
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The inputs and the output folder are relative names, so the child has to move to the
            // scratch folder first. A relative KIV_TOOL_PATH would be looked up from there too.
            if (chdir(scratch.c_str()) != 0) _exit(127);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            // execv wants writable character pointers. They point into args, which must not change
            // between here and the call.
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and the buffered output
            // that the child copied from the test process.
            _exit(127);
        }
        // Once the first outputs are there, the batch is well under way.
        for (int wait = 0; wait < 2000 && !Exists(folder + "/p1.bmp"); ++wait) usleep(5000);
        // The wait above gives up after 2000 polls of 5 ms, about ten seconds. The signal is sent
        // even then, and the checks below decide.
        kill(pid, signal);
        int raw = 0;
        ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        // Holds only if the tool ended through a normal exit. A process killed by the signal's
        // default action would fail here.
        ASSERT_TRUE(WIFEXITED(raw));
        // The shell's convention for a stop by signal: 143 for SIGTERM (15) and 130 for SIGINT
        // (2).
        EXPECT_EQ(WEXITSTATUS(raw), 128 + signal);
        EXPECT_TRUE(Temporaries(Path(folder)).empty());
        // The files it stopped at are whole; the ones after were never started.
        int written = 0;
        for (int i = 0; i < n; ++i) {
            const std::string name = folder + "/p" + std::to_string(i) + ".bmp";
            if (!Exists(name)) continue;
            ++written;
            // The spectrum's sides are powers of two, so a width of 300 becomes 512, as 40 becomes
            // 64 in the budget test.
            EXPECT_EQ(Load(name).GetXSize(), 512) << name;
        }
        // At least one output proves that the batch had begun, and fewer than n that the signal
        // cut it short.
        EXPECT_GT(written, 0);
        EXPECT_LT(written, n);
    }
}

}  // namespace
}  // namespace kivtest
