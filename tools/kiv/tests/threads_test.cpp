// --threads, the thread count that --version prints, and -j with --threads: the share of the
// processors, and the same files whatever the share.
#include "../threads.h"

#include <sched.h>

#include <string>
#include <vector>

#include "tool_harness.h"

namespace kivtest {
namespace {

// Counts the processors this process may run on, not those of the machine. The tool inherits the
// same affinity when it is started from here, so the two counts can be compared. If the set can't
// be read the answer is 1.
int Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// Files at once never exceed the processors, and neither do their threads together.
TEST(ThreadShare, FilesAndTheirThreadsKeepToTheProcessors) {
    // A thread count of 0 stands for no request. With 4 jobs on 15 processors each file gets 15 /
    // 4 = 3 threads; asking for 2 is granted, asking for 9 is cut to 3. With 32 jobs the files are
    // cut to 15, one thread each.
    struct Case {
        int jobs, threads, processors;
        int expectJobs, expectThreads;
    } cases[] = {
        {1, 0, 15, 1, 15},  {4, 0, 15, 4, 3},    {4, 2, 15, 4, 2}, {4, 9, 15, 4, 3},
        {32, 0, 15, 15, 1}, {1, 100, 15, 1, 15}, {3, 0, 2, 2, 1},  {1, 0, 2, 1, 2},
        {2, 1, 2, 2, 1},    {1, 1, 1, 1, 1},     {8, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + std::to_string(c.threads) + " threads, " +
                     std::to_string(c.processors) + " processors");
        const kivtool::tShare share = kivtool::ShareProcessors(c.jobs, c.threads, c.processors);
        EXPECT_EQ(share.jobs, c.expectJobs);
        EXPECT_EQ(share.threads, c.expectThreads);
        EXPECT_LE(share.jobs * share.threads, c.processors);
    }
}

TEST(ThreadShare, OptionsAreFoundInEveryForm) {
    std::vector<std::string> args = {"fft", "a.pgm", "--threads", "3", "b.bmp", "--threads=5"};
    // Both forms are removed from the list and the last one given wins, so the command that parses
    // the rest does not meet them.
    EXPECT_EQ(kivtool::TakeThreads(&args), 5);
    EXPECT_EQ(args, (std::vector<std::string>{"fft", "a.pgm", "b.bmp"}));
    std::vector<std::string> after = {"fft", "--", "--threads", "3"};
    // After "--" the words are plain arguments: they stay in the list, and 0 says that no count
    // was given.
    EXPECT_EQ(kivtool::TakeThreads(&after), 0);
    EXPECT_EQ(after.size(), 4u);
    int at = 0;
    // The second argument receives the index of the word that holds the number: 2 for "-j 4" and 1
    // for "--jobs=6". Without the option the count is 1 and the index -1.
    EXPECT_EQ(kivtool::JobsIn({"x", "-j", "4"}, &at), 4);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(kivtool::JobsIn({"x", "-j7"}, &at), 7);
    EXPECT_EQ(kivtool::JobsIn({"x", "--jobs=6", "y"}, &at), 6);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(kivtool::JobsIn({"x", "--jobs", "2", "--", "-j", "9"}, &at), 2);
    EXPECT_EQ(kivtool::JobsIn({"x"}, &at), 1);
    EXPECT_EQ(at, -1);
}

class Threads : public PictureTest {};

// The tool asks for no more threads than processors.
TEST_F(Threads, VersionPrintsTheCountInEffect) {
    const int processors = Processors();
    // The closing bracket is part of the text searched for, since "threads: 1" alone would also
    // match "threads: 15".
    const std::string all = "threads: " + std::to_string(processors) + ")";
    const std::string three = "threads: " + std::to_string(processors < 3 ? processors : 3) + ")";
    EXPECT_NE(Kiv({"--version"}).out.find(all), std::string::npos);
    EXPECT_NE(Kiv({"--threads", "3", "--version"}).out.find(three), std::string::npos);
    EXPECT_NE(Kiv({"--version", "--threads=1"}).out.find("threads: 1)"), std::string::npos);
    EXPECT_NE(Kiv({"--threads", "0", "--version"}).out.find(all), std::string::npos);
}

TEST_F(Threads, BadCountsAreUsageErrors) {
    // The cases cover a word, a negative number, a missing value and an empty one, with the option
    // both before and after the command.
    ExpectUsage({{{"--threads", "x", "fft", "g.pgm", "out.bmp"}, 2, "--threads"},
                 {{"fft", "g.pgm", "out.bmp", "--threads", "-2"}, 2, "--threads"},
                 {{"fft", "g.pgm", "out.bmp", "--threads"}, 2, "--threads"},
                 {{"--threads=", "fft", "g.pgm", "out.bmp"}, 2, "--threads"}});
}

// Pictures large enough to be split: the files are the same on one thread, on every
// processor, and with two files at once.
TEST_F(Threads, FilesDoNotDependOnTheThreads) {
    for (int i = 0; i < 2; ++i) {
        // Blocks of 7 x 5 pixels are set to 255 where the pattern equals i, which gives label
        // regions to find, and a gradient fills the rest. Using i makes the two pictures differ,
        // so swapped outputs would show.
        Save(Draw(700, 520, 1,
                  [i](int x, int y, int) {
                      return ((x / 7) ^ (y / 5)) % 3 == i ? 255 : (x * 3 + y * 5 + i) % 256;
                  }),
             "big" + std::to_string(i) + ".pgm");
    }
    const std::vector<std::vector<std::string>> ops = {
        {"fft", "--log"},
        {"label"},
        {"warp", "--matrix", "0.9 0.3 0; -0.2 1.1 0; 0.0004 0 1"},
        {"color"},
        {"divide", "--by", "3", "--type", "32f"}};
    for (const auto& op : ops) {
        SCOPED_TRACE(op[0]);
        // Each run adds the bytes of its two output files, and the number of runs so far names the
        // next folder. Entry 0 is one thread, entry 1 the default and entry 2 two files at once.
        std::vector<std::vector<std::string>> lines;
        for (const std::vector<std::string>& extra :
             std::vector<std::vector<std::string>>{{"--threads", "1"}, {}, {"-j", "2"}}) {
            std::vector<std::string> args = {op[0], "big0.pgm", "big1.pgm"};
            args.insert(args.end(), op.begin() + 1, op.end());
            const std::string dir = "out" + std::to_string(lines.size());
            for (const char* a : {"--to", "bmp", "--out-dir"}) args.push_back(a);
            args.push_back(dir);
            args.insert(args.end(), extra.begin(), extra.end());
            const Result run = Kiv(args);
            ASSERT_EQ(run.status, 0) << run.err;
            lines.push_back({Read(dir + "/big0.bmp"), Read(dir + "/big1.bmp")});
        }
        // Read gives an empty string for a file that isn't there, and empty strings would compare
        // equal.
        EXPECT_GT(lines[0][0].size(), 0u);
        EXPECT_EQ(lines[0], lines[1]);
        EXPECT_EQ(lines[0], lines[2]);
    }
}

}  // namespace
}  // namespace kivtest
