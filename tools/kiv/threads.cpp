/*
 * Settles how many files run at once and how many library threads each gets, so that the two
 * together fit the processors this process may use. SetThreads drives it: it strips the thread
 * option from the arguments, reads the job count from what is left, divides the processors, then
 * writes a lowered job count back and sets the library's thread count. The only state is the
 * caller's argument vector, edited in place.
 */
#include "threads.h"

#include <kiv/cpu.h>
#include <sched.h>

#include <climits>
#include <cstdlib>

#include "options.h"

namespace kivtool {

namespace {

// A whole number of at least 0, or -1.
long Count(const std::string& text) {
    // Nine digits at most keep the result within a 32-bit int, so the callers' casts lose nothing.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
    }
    return std::strtol(text.c_str(), nullptr, 10);
}

int Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors in this process's affinity mask, which can be fewer than the machine
    // has; a failed call counts as one.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

}  // namespace

int TakeThreads(std::vector<std::string>* args) {
    int threads = 0;
    // Collected apart and assigned after the loop, so a throw leaves args unchanged.
    std::vector<std::string> rest;
    for (size_t i = 0; i < args->size(); ++i) {
        const std::string& a = (*args)[i];
        if (a == "--") {
            // The "--" itself is kept, since JobsIn stops at it too.
            rest.insert(rest.end(), args->begin() + i, args->end());
            break;
        }
        std::string value;
        if (a == "--threads") {
            if (i + 1 >= args->size()) throw UsageError("--threads needs a value");
            value = (*args)[++i];
        } else if (a.compare(0, 10, "--threads=") == 0) {
            value = a.substr(10);
        } else {
            rest.push_back(a);
            continue;
        }
        const long n = Count(value);
        if (n < 0) {
            throw UsageError("--threads needs a number of threads (0 for every processor), not '" +
                             value + "'");
        }
        threads = static_cast<int>(n);
    }
    *args = rest;
    return threads;
}

int JobsIn(const std::vector<std::string>& args, int* at) {
    long jobs = 1;
    if (at != nullptr) *at = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        int index = -1;
        std::string value;
        if ((a == "-j" || a == "--jobs") && i + 1 < args.size()) {
            index = static_cast<int>(i + 1);
            value = args[i + 1];
        } else if (a.compare(0, 7, "--jobs=") == 0) {
            index = static_cast<int>(i);
            value = a.substr(7);
        } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0) {
            index = static_cast<int>(i);
            value = a.substr(2);
        } else {
            continue;
        }
        const long n = Count(value);
        // One bad value discards even an earlier good one; with at back at -1, SetThreads leaves
        // the arguments as they are.
        if (n < 1) {
            if (at != nullptr) *at = -1;
            return 1;
        }
        jobs = n;
        if (at != nullptr) *at = index;
    }
    return static_cast<int>(jobs);
}

tShare ShareProcessors(int jobs, int threads, int processors) {
    if (processors < 1) processors = 1;
    if (jobs < 1) jobs = 1;
    if (threads <= 0 || threads > processors) threads = processors;
    tShare share;
    share.jobs = jobs < processors ? jobs : processors;
    // Rounds down: 3 jobs on 8 processors with threads 0 get 2 threads each, leaving two
    // processors idle.
    const int each = processors / share.jobs;
    share.threads = threads < each ? threads : each;
    if (share.threads < 1) share.threads = 1;
    return share;
}

void SetThreads(std::vector<std::string>* args) {
    // Must come before JobsIn, because removing arguments shifts the index it reports.
    const int threads = TakeThreads(args);
    int at = -1;
    const int jobs = JobsIn(*args, &at);
    const tShare share = ShareProcessors(jobs, threads, Processors());
    // The value is rewritten in the form it came in: on 8 processors, "-j16" becomes "-j8".
    if (at >= 0 && share.jobs != jobs) {
        std::string& a = (*args)[at];
        const std::string count = std::to_string(share.jobs);
        if (a.compare(0, 7, "--jobs=") == 0) {
            a = "--jobs=" + count;
        } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0) {
            a = "-j" + count;
        } else {
            a = count;
        }
    }
    kivSetNumThreads(share.threads);
}

}  // namespace kivtool
