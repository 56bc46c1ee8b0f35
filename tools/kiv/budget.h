// The tool's memory budget: each file is sized from its picture header before anything is
// allocated, a file whose images would pass --max-memory is refused, and under -j N the files
// in progress share the budget.
#ifndef KIV_TOOL_BUDGET_H
#define KIV_TOOL_BUDGET_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "options.h"

namespace kivtool {

// What a picture file's header says: the size and channels it loads with into an 8-bit image.
struct PictureSize {
    int width = 0;
    int height = 0;
    int channels = 0;
};

// What the work on one picture needs: the bytes of the images it holds at once, or a reason
// it cannot be done at all (an image over the library's size limit, say).
struct Need {
    long long bytes = 0;
    std::string refusal;
};

// A command's need for a picture of the given size.
using Plan = std::function<Need(const PictureSize&)>;

// The --max-memory option, to append to a command's own.
OptionDecl MaxMemoryOption();
// Its help lines.
#define KIV_MAX_MEMORY_HELP                                                                       \
    "  --max-memory SIZE  refuse a picture whose images would need more than SIZE bytes (K,\n"    \
    "                M, G or T for powers of 1024; default 4G, or half of the machine's memory\n" \
    "                if that is less), reckoned from its header before anything is loaded;\n"     \
    "                with -j N the files at work share the budget, and a file starts only when\n" \
    "                its images fit beside theirs\n"
// The budget: --max-memory SIZE (bytes, or with K, M, G or T for powers of 1024), else 4 GiB
// or half of the machine's memory when that is less. Throws UsageError.
long long MemoryBudget(const Options& options);

// The size a picture file announces, from its header alone; false when the header cannot be
// read (the load then fails and says why).
bool ReadPictureSize(const std::string& file, PictureSize* size);

// The one-line refusal of a file whose need passes the budget.
std::string OverBudget(const std::string& file, long long need, long long budget);

// Bytes shared by the files in progress.
class Budget {
public:
    explicit Budget(long long total) : total(total) {}
    // Waits until bytes fit beside what the files in progress hold, then holds them. bytes
    // must not exceed the total.
    void Acquire(long long bytes);
    void Release(long long bytes);

private:
    std::mutex lock;
    std::condition_variable freed;
    long long total;
    long long held = 0;
};

}  // namespace kivtool

#endif  // KIV_TOOL_BUDGET_H
