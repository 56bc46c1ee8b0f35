// The parallel engine: its controls, one thread and no thread started by default, the pieces
// of a run, exceptions and floating-point control across threads, fork(), and the bound on
// the threads of a process whose threads all ask for every core.
#include <gtest/gtest.h>
#include <kiv/kiv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/core_internal.h"
#include "core/parallel.h"
#include "parallel_util.h"

namespace parallel_test {
namespace {

// The parallel operations once each, on images large enough to be split.
std::string RunEveryOperation() {
    const Bytes grey = Noise(700, 600, 1, 1);
    Floats floats;
    floats = grey;
    Labels labels;
    const int regions = Labelling(Mask(700, 600, 0.5, 2), labels, false);
    CMatrix<float> M(3, 3);
    M._CopyBeforeWrite();
    const float m[9] = {1.1f, 0.2f, 3.0f, -0.1f, 0.9f, 2.0f, 0.0001f, 0.0002f, 1.0f};
    for (int i = 0; i < 9; ++i) M.rowPtr[i / 3][i % 3] = m[i];
    return std::to_string(regions) + Content(labels) + Content(FFT(floats, 1024, 1024)) +
           Content(GrayToColor(grey)) + Content(TransferImage(M, grey)) +
           Content(MakePolarTable(350, 300, 0, 300, 300, 700).xMap);
}

class Engine : public ::testing::Test {
protected:
    void TearDown() override { kivSetNumThreads(1); }
};

TEST_F(Engine, ControlsAndTheirMeaning) {
    const int processors = kivProcessorCount();
    ASSERT_GE(processors, 1);
    struct Case {
        int asked, expected;
    };
    const Case cases[] = {{4, 4}, {1, 1}, {0, processors}, {-3, processors}, {2, 2}, {100, 100}};
    for (const Case& c : cases) {
        kivSetNumThreads(c.asked);
        EXPECT_EQ(kivGetNumThreads(), c.expected) << "asked " << c.asked;
    }
}

// More threads than processors run as many as there are processors, and print nothing (the
// pool would warn of workers it refuses).
TEST_F(Engine, CountsAboveTheProcessorsPrintNothing) {
    kivSetNumThreads(1);
    const std::string one = RunEveryOperation();
    kivSetNumThreads(kivProcessorCount() + 5);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const std::string more = RunEveryOperation();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(more == one);
}

// In a fresh process (the death test runs the program anew): the count starts at KIV_THREADS,
// or 1 when it is unset or not a number.
TEST_F(Engine, StartsFromTheEnvironmentOrOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string all = std::to_string(kivProcessorCount());
    struct Case {
        const char* value;  // null: unset
        std::string expected;
    };
    const Case cases[] = {{nullptr, "1"}, {"3", "3"},    {"0", all}, {"-1", all},
                          {"", "1"},      {"four", "1"}, {"2x", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        if (c.value != nullptr) {
            setenv("KIV_THREADS", c.value, 1);
        } else {
            unsetenv("KIV_THREADS");
        }
        EXPECT_EXIT(
            {
                std::fprintf(stderr, "count %d\n", kivGetNumThreads());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "count " + c.expected + "\n");
    }
    unsetenv("KIV_THREADS");
}

// A program that never asks runs every operation on its own thread: no thread is started.
TEST_F(Engine, OneThreadByDefaultStartsNoThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsetenv("KIV_THREADS");
    EXPECT_EXIT(
        {
            const int before = ThreadCount();
            RunEveryOperation();
            std::fprintf(stderr, "threads %d %d count %d\n", before, ThreadCount(),
                         kivGetNumThreads());
            std::exit(before == ThreadCount() && kivGetNumThreads() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Every item is in exactly one piece; pieces of one slot never overlap in time; a run inside a
// piece stays on its thread.
TEST_F(Engine, PiecesCoverEveryItemOnceUnderTheirSlots) {
    for (int threads : {2, 3, 7, 0}) {
        kivSetNumThreads(threads);
        for (int count : {2, 3, 17, 1000, 4099}) {
            const tKivParallelPlan plan = kivPlanParallel(count, 1);
            ASSERT_LE(plan.slots, kivGetNumThreads());
            ASSERT_GE(plan.slots, 1);
            std::vector<std::atomic<int>> seen(count);
            std::vector<std::atomic<int>> busy(plan.slots);
            std::atomic<int> errors{0};
            kivRunParallel(plan, [&](int slot, int begin, int end) {
                if (slot < 0 || slot >= plan.slots || busy[slot].exchange(1) != 0) ++errors;
                if (kivPlanParallel(1000, 1).slots != 1) ++errors;
                for (int i = begin; i < end; ++i) seen[i].fetch_add(1);
                busy[slot].store(0);
            });
            EXPECT_EQ(errors.load(), 0);
            for (int i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << i << " of " << count;
        }
    }
}

// An exception of a piece, on whichever thread, is the run's own, rethrown on the caller.
TEST_F(Engine, AnExceptionOfAPieceReachesTheCaller) {
    kivSetNumThreads(4);
    for (int failing : {0, 500, 999}) {
        EXPECT_THROW(kivParallelFor(1000, 1,
                                    [failing](int begin, int end) {
                                        if (failing >= begin && failing < end) {
                                            throw std::bad_alloc();
                                        }
                                    }),
                     std::bad_alloc);
    }
    EXPECT_THROW(kivParallelFor(1000, 1, [](int, int) { throw std::runtime_error("each"); }),
                 std::runtime_error);
    // The engine is whole afterwards.
    std::atomic<long> sum{0};
    kivParallelFor(1000, 1, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) sum += i;
    });
    EXPECT_EQ(sum.load(), 999L * 1000 / 2);
}

// Pieces run under the caller's rounding mode, whichever thread runs them: float quotients
// rounded upward are the same at every count (and differ from those rounded to nearest).
TEST_F(Engine, PiecesRunUnderTheCallersRoundingMode) {
    Floats numbers;
    numbers = Noise(1031, 700, 1, 5);
    auto quotients = [&] {
        Floats out(1031, 700, 1);
        kivDivideSFP(numbers.GetIplImageConst(), out.GetIplImage(), 3.0f, true);
        return Content(out);
    };
    kivSetNumThreads(1);
    const std::string nearest = quotients();
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    std::string upward;
    ExpectSameAtEveryCount([&] { return upward = quotients(); });
    std::fesetround(saved);
    EXPECT_NE(upward, nearest);
}

// A child made by fork() after the pool ran calls the library as before: on one thread, with
// the results of every thread.
TEST_F(Engine, AChildOfForkRunsTheOperationsOnOneThread) {
    kivSetNumThreads(0);
    const std::string expected = RunEveryOperation();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool same = RunEveryOperation() == expected;
        kivSetNumThreads(0);
        const bool one = kivGetNumThreads() == 1 && ThreadCount() == 1;
        const bool again = RunEveryOperation() == expected;
        std::exit(same && one && again ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's pool goes on.
    EXPECT_EQ(RunEveryOperation(), expected);
}

// Eight threads of the caller at once, each on its own objects, every operation split across
// the one pool (the test ThreadSanitizer runs): each gets the results of one thread.
TEST_F(Engine, EightCallersEachOnTheirOwnObjects) {
    const std::string expected = RunEveryOperation();
    kivSetNumThreads(0);
    std::vector<std::thread> callers;
    std::atomic<int> same{0};
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            if (RunEveryOperation() == expected) ++same;
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(same.load(), 8);
}

// Eight threads of the caller, each transforming 1024 x 1024 in a loop with every core asked
// for, share the one pool: the process runs no more threads than it had before, plus the
// eight, plus the pool's workers.
TEST_F(Engine, ManyCallersShareOnePool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kivSetNumThreads(0);
            const int pool = kivGetNumThreads();
            Floats picture;
            picture = Noise(1024, 1024, 1, 9);
            std::atomic<bool> done{false};
            std::atomic<int> most{0};
            std::thread watcher([&] {
                while (!done.load()) {
                    const int n = ThreadCount();
                    if (n > most.load()) most.store(n);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            // Counted with the watcher running (a sanitizer's own thread starts with the first
            // thread the program makes).
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int before = ThreadCount();
            std::vector<std::thread> callers;
            for (int t = 0; t < 8; ++t) {
                callers.emplace_back([&] {
                    for (int k = 0; k < 4; ++k) FFT(picture);
                });
            }
            for (std::thread& t : callers) t.join();
            done.store(true);
            watcher.join();
            // The pool's workers are its size less the caller's slot.
            const int bound = before + 8 + (pool - 1);
            std::fprintf(stderr, "threads before %d, at most %d, bound %d\n", before, most.load(),
                         bound);
            std::exit(most.load() <= bound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace parallel_test
