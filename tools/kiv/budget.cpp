/*
 * Works out how much memory the tool may use and makes the files in progress share it.
 * MemoryBudget fixes the total, ReadPictureSize supplies the dimensions from which a need is
 * reckoned, and Budget lets a thread proceed only while the sum held stays within the total. Each
 * Acquire must be matched by a Release of the same amount.
 */
#include "budget.h"

#include <kiv/image.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "messages.h"

namespace kivtool {

namespace {

constexpr long long kGiB = 1024LL * 1024 * 1024;

long long HalfTheMachine() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 4 * kGiB;
    return static_cast<long long>(pages) * pageSize / 2;
}

}  // namespace

OptionDecl MaxMemoryOption() { return {"--max-memory", true}; }

long long MemoryBudget(const Options& options) {
    if (!options.Has("--max-memory")) return std::min(4 * kGiB, HalfTheMachine());
    const std::string text = options.Get("--max-memory", "");
    const std::string what =
        "--max-memory needs a positive size such as 512M or 4G, not " + Quoted(text);
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    // Fifteen digits always fit in a long long, so stoll cannot overflow.
    if (digits == 0 || digits > 15) throw UsageError(what);
    long long value = std::stoll(text.substr(0, digits));
    std::string unit = text.substr(digits);
    if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.pop_back();
    int shift = 0;
    if (unit.size() == 1) {
        const size_t at = std::string("KMGT").find(
            static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))));
        if (at == std::string::npos) throw UsageError(what);
        // K, M, G and T give shifts of 10, 20, 30 and 40, so "4GB" loses its B and becomes 4 <<
        // 30.
        shift = 10 * (static_cast<int>(at) + 1);
    } else if (!unit.empty()) {
        throw UsageError(what);
    }
    // Compared before shifting, so the result cannot pass 2^62.
    if (value <= 0 || value > (1LL << (62 - shift))) throw UsageError(what);
    return value << shift;
}

bool ReadPictureSize(const std::string& file, PictureSize* size) {
    tKivPictureInfo info;
    if (!kivReadPictureInfo(file.c_str(), &info)) return false;
    size->width = info.width;
    size->height = info.height;
    size->channels = info.channels;
    return true;
}

std::string OverBudget(const std::string& file, long long need, long long budget) {
    return "refusing " + Quoted(file) + ": its images would need " + ByteCount(need) +
           ", more than the memory budget of " + ByteCount(budget) + " (--max-memory)";
}

void Budget::Acquire(long long bytes) {
    std::unique_lock<std::mutex> guard(lock);
    freed.wait(guard, [&] { return held + bytes <= total; });
    held += bytes;
}

void Budget::Release(long long bytes) {
    {
        std::lock_guard<std::mutex> guard(lock);
        held -= bytes;
    }
    // Wakes every waiter, since their needs differ and a single one woken might still not fit.
    freed.notify_all();
}

}  // namespace kivtool
