// The parallel engine: the thread count, the pool (oneTBB), and the runs of pieces on it.
//
// Each calling thread has a task arena of its thread count, made on first use. Arenas draw
// their threads from oneTBB's single pool of workers, which is also the one OpenCV's parallel
// loops use when it is built on oneTBB: however many arenas and calling threads there are, the
// process never runs more workers than the pool holds.
#include "core/parallel.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace {

// Counts above this are taken as this (no machine of today has as many processors).
constexpr int kMaxThreads = 1024;

int Clamp(int n) { return n < 1 ? 1 : (n > kMaxThreads ? kMaxThreads : n); }

// n >= 1: n; n <= 0: every processor.
int Resolve(long n) {
    return n >= 1 ? Clamp(n > kMaxThreads ? kMaxThreads : static_cast<int>(n))
                  : Clamp(kivProcessorCount());
}

// KIV_THREADS: an integer with the meaning of kivSetNumThreads; unset, empty or not a number
// gives 1.
int FromEnvironment() {
    const char* text = std::getenv("KIV_THREADS");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return 1;
    return Resolve(n);
}

// 0 until the first read or set.
std::atomic<int> g_threads{0};
// Set in a child made by fork() after the pool ran: its workers are not there.
std::atomic<bool> g_forked{false};
// Whether this thread is running a piece: a run inside a piece stays on its thread.
thread_local bool t_inPiece = false;

void ForkedChild() { g_forked.store(true, std::memory_order_relaxed); }

// Each calling thread runs its pieces in an arena of its own, of its thread count: a call on
// one thread never waits for a place in another's, and all the arenas draw on the one pool.
struct tArenaOfThread {
    int threads = 0;
    tbb::task_arena* arena = nullptr;
    ~tArenaOfThread() {
        // In a child made by fork() the pool's threads are gone: the arena is left as it is.
        if (!g_forked.load(std::memory_order_relaxed)) delete arena;
    }
};
thread_local tArenaOfThread t_arena;

tbb::task_arena* ArenaFor(int threads) {
    if (t_arena.threads != threads || t_arena.arena == nullptr) {
        static const bool registered = pthread_atfork(nullptr, nullptr, ForkedChild) == 0;
        (void)registered;
        tbb::task_arena* arena = new tbb::task_arena(threads, 1);
        delete t_arena.arena;
        t_arena.arena = arena;
        t_arena.threads = threads;
    }
    return t_arena.arena;
}

// The floating-point control of a thread.
struct tFloatControl {
#if defined(__SSE2__)
    // The control bits of MXCSR (rounding, flush to zero, masks), not its exception flags.
    static constexpr unsigned kFlags = 0x3Fu;
    unsigned csr;
    static tFloatControl Get() { return {_mm_getcsr() & ~kFlags}; }
    void Set() const { _mm_setcsr((_mm_getcsr() & kFlags) | csr); }
    bool operator!=(const tFloatControl& o) const { return csr != o.csr; }
#else
    int round;
    static tFloatControl Get() { return {std::fegetround()}; }
    void Set() const { std::fesetround(round); }
    bool operator!=(const tFloatControl& o) const { return round != o.round; }
#endif
};

// A run lives on the heap, held by the caller and by every task handed to the pool: a task
// that starts after the pieces are all taken still finds it, sees that no piece is left, and
// lets go. The tasks touch nothing of the caller's but the pieces they take. The caller returns
// once every piece is finished and every task has let go, so that no task outlives the call
// (one still queued at exit would keep its run, and what it holds, forever).
struct tRun {
    tKivParallelPlan plan;
    int pieces;
    tKivPieceFn fn;
    void* body;
    tFloatControl control;
    std::atomic<int> next{0};  // the next piece to take
    std::atomic<int> done{0};  // pieces finished (or skipped after a failure)
    std::atomic<int> holders{1};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::exception_ptr error;
};

void LetGo(tRun* run) {
    if (run->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete run;
}

// Runs pieces of the run under one slot until none is left. After a failure the pieces left
// are taken and counted without being run.
void Drain(tRun& run, int slot) {
    // Sees everything the caller wrote before the run (see kivRunPlan).
    if (run.next.load(std::memory_order_acquire) >= run.pieces) return;
    const tFloatControl saved = tFloatControl::Get();
    const bool differs = saved != run.control;
    if (differs) run.control.Set();
    const bool wasInPiece = t_inPiece;
    t_inPiece = true;
    const int count = run.plan.count, piece = run.plan.piece;
    for (;;) {
        const int p = run.next.fetch_add(1, std::memory_order_acq_rel);
        if (p >= run.pieces) break;
        if (!run.failed.load(std::memory_order_relaxed)) {
            const long long begin = static_cast<long long>(p) * piece;
            const int end = begin + piece < count ? static_cast<int>(begin + piece) : count;
            try {
                run.fn(run.body, slot, static_cast<int>(begin), end);
            } catch (...) {
                std::lock_guard<std::mutex> lock(run.errorLock);
                if (!run.error) run.error = std::current_exception();
                run.failed.store(true, std::memory_order_relaxed);
            }
        }
        // Publishes the piece's stores to the caller, which waits for this count.
        run.done.fetch_add(1, std::memory_order_release);
    }
    t_inPiece = wasInPiece;
    if (differs) saved.Set();
}

}  // namespace

// The functor oneTBB copies into its tasks: its fields are all it hands from thread to thread
// (tests/tsan.supp names it).
namespace kiv_pool {

struct tSlotTask {
    tRun* run;
    int slot;
    void operator()() const {
        Drain(*run, slot);
        LetGo(run);
    }
};

}  // namespace kiv_pool

int kivProcessorCount() {
    cpu_set_t* set = CPU_ALLOC(kMaxThreads * 4);
    if (set == nullptr) return 1;
    const size_t size = CPU_ALLOC_SIZE(kMaxThreads * 4);
    int n = 0;
    if (sched_getaffinity(0, size, set) == 0) n = CPU_COUNT_S(size, set);
    CPU_FREE(set);
    return n >= 1 ? n : 1;
}

int kivThreadsInEffect() {
    if (g_forked.load(std::memory_order_relaxed)) return 1;
    int n = g_threads.load(std::memory_order_relaxed);
    if (n == 0) {
        static const int start = FromEnvironment();
        int expected = 0;
        g_threads.compare_exchange_strong(expected, start, std::memory_order_relaxed);
        n = g_threads.load(std::memory_order_relaxed);
    }
    return n;
}

void kivSetNumThreads(int n) { g_threads.store(Resolve(n), std::memory_order_relaxed); }

int kivGetNumThreads() { return kivThreadsInEffect(); }

tKivParallelPlan kivPlanParallel(int count, int grain) {
    if (grain < 1) grain = 1;
    tKivParallelPlan plan{count, count, 1, 1};
    if (count <= 0 || t_inPiece || count / grain < 2) return plan;
    int threads = kivThreadsInEffect();
    if (threads <= 1) return plan;
    // No more at once than the pool can run: its processors, its workers and one caller (an
    // arena asking for more would only be refused, with a warning of oneTBB's own).
    static const int pool = tbb::info::default_concurrency();
    if (threads > pool) threads = pool;
    if (threads <= 1) return plan;
    const int most = count / grain;
    plan.threads = threads;
    plan.slots = threads < most ? threads : most;
    // A few pieces per slot even out pieces of unequal cost, each still worth a thread.
    const long long target = 4LL * plan.slots;
    long long piece = (count + target - 1) / target;
    if (piece < grain) piece = grain;
    plan.piece = static_cast<int>(piece);
    return plan;
}

void kivRunPlan(const tKivParallelPlan& plan, tKivPieceFn fn, void* body) {
    const int pieces =
        static_cast<int>((static_cast<long long>(plan.count) + plan.piece - 1) / plan.piece);
    tRun* run = nullptr;
    try {
        run = new tRun;
    } catch (const std::bad_alloc&) {
        // No room for the run: the calling thread does the work alone.
        fn(body, 0, 0, plan.count);
        return;
    }
    run->plan = plan;
    run->pieces = pieces;
    run->fn = fn;
    run->body = body;
    run->control = tFloatControl::Get();
    // Publishes everything the caller wrote before the run to the slots, which look at this
    // counter first.
    run->next.store(0, std::memory_order_release);
    try {
        // The arena of the thread count, whatever the slots of this run: a thread keeps one
        // arena while its count stays the same.
        tbb::task_arena* arena = ArenaFor(plan.threads > plan.slots ? plan.threads : plan.slots);
        for (int slot = 1; slot < plan.slots; ++slot) {
            run->holders.fetch_add(1, std::memory_order_relaxed);
            try {
                arena->enqueue(kiv_pool::tSlotTask{run, slot});
            } catch (...) {
                run->holders.fetch_sub(1, std::memory_order_relaxed);
                throw;
            }
        }
    } catch (...) {
        // The pool could not take (all) the slots: the calling thread runs what is left.
    }
    Drain(*run, 0);
    // The pieces other threads took; each is worth far more than a turn of this loop. Then the
    // tasks that found nothing left, which only look at the counters and let go.
    while (run->done.load(std::memory_order_acquire) < pieces) std::this_thread::yield();
    while (run->holders.load(std::memory_order_acquire) > 1) std::this_thread::yield();
    const std::exception_ptr error = run->error;
    delete run;
    if (error) std::rethrow_exception(error);
}

bool kivRowsIndependent(const void* a, long long aStep, long long aBytes, const void* b,
                        long long bStep, long long bBytes, int rows) {
    if (rows <= 0) return true;
    if (a == b && aStep == bStep) return true;
    auto span = [rows](const void* p, long long step, long long bytes, long long* lo,
                       long long* hi) {
        const long long base = static_cast<long long>(reinterpret_cast<uintptr_t>(p));
        const long long last = base + (rows - 1) * step;
        *lo = base < last ? base : last;
        *hi = (base > last ? base : last) + bytes;
    };
    long long aLo, aHi, bLo, bHi;
    span(a, aStep, aBytes, &aLo, &aHi);
    span(b, bStep, bBytes, &bLo, &bHi);
    return aHi <= bLo || bHi <= aLo;
}
