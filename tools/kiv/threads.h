// The tool's threads: --threads N for the library's operations, and how they share the
// processors with the files that -j works on at once.
#ifndef KIV_TOOL_THREADS_H
#define KIV_TOOL_THREADS_H

#include <string>
#include <vector>

namespace kivtool {

// Takes every --threads N (or --threads=N) before a "--" out of args and returns the last N;
// 0, every processor, when there is none. Throws UsageError for a value that is not a count.
int TakeThreads(std::vector<std::string>* args);

// The number of files that -j N (-jN, --jobs N, --jobs=N) asks for in args before a "--", 1
// without one; a value that is not a positive integer is left for the command to refuse.
// With at, the index of the argument that holds the value (-1 without one).
int JobsIn(const std::vector<std::string>& args, int* at = nullptr);

// Files at once and the library's threads for each, on processors processors with threads
// asked for (0: every processor): at most as many files as processors, and together never
// more busy threads than processors, each file keeping at least one.
struct tShare {
    int jobs;
    int threads;
};
tShare ShareProcessors(int jobs, int threads, int processors);

// Applies the share to args and to the library: the -j value lowered to the files the share
// allows, the library's thread count set. Throws UsageError as TakeThreads does.
void SetThreads(std::vector<std::string>* args);

}  // namespace kivtool

#endif  // KIV_TOOL_THREADS_H
