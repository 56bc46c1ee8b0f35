// Running a range of rows in parallel: the library's one interface to its thread pool.
//
// An operation splits its work into items (rows, columns, strips) and asks for them to be run
// in pieces: body(slot, begin, end) handles items begin .. end - 1. With the thread count at 1
// (the default), with too little work, inside a piece of another parallel run, or in a child
// made by fork() after the pool ran, the whole range is one piece on the calling thread, and no
// thread is started. Otherwise pieces run on the process's one pool, the calling thread taking
// its share.
//
// Slots: at most plan.slots pieces run at once, each under its own slot number
// 0 .. plan.slots - 1, so that an operation can give every slot its own scratch, allocated
// before the run. Pieces of one slot run one after another, on one thread at a time.
//
// Every piece runs with the calling thread's floating-point control (rounding mode, flush to
// zero), so results cannot depend on which thread ran a piece. An exception thrown by a piece
// is the run's: the other pieces finish, and the first exception is rethrown on the calling
// thread. Should the pool fail to start a run (its own allocation failing), the calling thread
// runs the pieces left.
#ifndef KIV_SRC_CORE_PARALLEL_H
#define KIV_SRC_CORE_PARALLEL_H

#include <kiv/cpu.h>

#include <type_traits>
#include <utility>

// Items smaller than this much work are not worth a thread; in bytes read and written, or an
// equivalent for heavier items. Chosen by measurement (the parallel benchmarks at 64 x 64 and
// 256 x 256): below it, waking another thread costs more than it saves.
constexpr long long kKivPieceWork = 512LL << 10;

// Items per piece for items of the given cost (same units as kKivPieceWork), at least 1.
inline int kivGrain(long long itemCost) {
    if (itemCost <= 0) itemCost = 1;
    const long long g = (kKivPieceWork + itemCost - 1) / itemCost;
    return g > (1 << 30) ? (1 << 30) : static_cast<int>(g);
}

// How a range will be run: slots > 1 means in parallel.
struct tKivParallelPlan {
    int count;    // items
    int piece;    // items per piece (the last may hold fewer)
    int slots;    // pieces at most at once
    int threads;  // the thread count the plan was made under
};

// The plan for count items of which a piece should hold at least grain.
tKivParallelPlan kivPlanParallel(int count, int grain);

// Runs body(slot, begin, end) over the pieces of a plan; plan.slots == 1 runs one piece,
// (0, 0, count), on the calling thread.
typedef void (*tKivPieceFn)(void* body, int slot, int begin, int end);
void kivRunPlan(const tKivParallelPlan& plan, tKivPieceFn fn, void* body);

template <typename Body>
void kivRunParallel(const tKivParallelPlan& plan, Body&& body) {
    if (plan.count <= 0) return;
    if (plan.slots <= 1) {
        body(0, 0, plan.count);
        return;
    }
    using B = typename std::remove_reference<Body>::type;
    kivRunPlan(
        plan,
        [](void* b, int slot, int begin, int end) { (*static_cast<B*>(b))(slot, begin, end); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// The common case: body(begin, end) over count items, no scratch per slot.
template <typename Body>
void kivParallelFor(int count, int grain, Body&& body) {
    if (count <= 0) return;
    const tKivParallelPlan plan = kivPlanParallel(count, grain);
    kivRunParallel(plan, [&body](int, int begin, int end) { body(begin, end); });
}

// The thread count in effect: 1 until kivSetNumThreads or KIV_THREADS says otherwise, and 1 in
// a child made by fork() after the pool ran.
int kivThreadsInEffect();

// Processors the process may run on (its affinity mask), at least 1.
int kivProcessorCount();

// Whether two byte spans of rows rows (row r at base + r * step, bytes long) may be worked on
// row by row in any order: they share no byte, or row r of one is row r of the other.
bool kivRowsIndependent(const void* a, long long aStep, long long aBytes, const void* b,
                        long long bStep, long long bBytes, int rows);

#endif  // KIV_SRC_CORE_PARALLEL_H
