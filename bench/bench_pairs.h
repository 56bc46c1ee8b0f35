// The paired method: each iteration runs the library's call and the peer's call once each, in
// alternating order, and times both; the pair's ratio is the median of the per-iteration
// ratios. On a shared host, whose speed drifts from one second to the next, that ratio is much
// steadier than one formed from two benchmarks run at different times.
#ifndef KIV_BENCH_PAIRS_H
#define KIV_BENCH_PAIRS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kiv_bench {

template <typename F>
double Seconds(F& f) {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Counters kiv_us and peer_us (mean times) and ratio (median of kiv / peer), from two
// functions that each make one timed run of their side and return its seconds.
template <typename TimeKiv, typename TimePeer>
void PairedTimes(benchmark::State& state, TimeKiv timeKiv, TimePeer timePeer) {
    timeKiv();
    timePeer();
    std::vector<double> ratios;
    double kivTotal = 0.0;
    double peerTotal = 0.0;
    bool kivFirst = true;
    for (auto _ : state) {
        double k, p;
        if (kivFirst) {
            k = timeKiv();
            p = timePeer();
        } else {
            p = timePeer();
            k = timeKiv();
        }
        kivFirst = !kivFirst;
        kivTotal += k;
        peerTotal += p;
        ratios.push_back(k / p);
    }
    if (ratios.empty()) return;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    const double n = static_cast<double>(ratios.size());
    state.counters["kiv_us"] = kivTotal / n * 1e6;
    state.counters["peer_us"] = peerTotal / n * 1e6;
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

template <typename Kiv, typename Peer>
void Paired(benchmark::State& state, Kiv kiv, Peer peer) {
    PairedTimes(
        state, [&] { return Seconds(kiv); }, [&] { return Seconds(peer); });
}

// As Paired, but each side runs twice in a row and only its second call is timed: each side then
// meets the cache and the pool its own first call left, as in a program that uses one of the
// two, and not the other side's leftovers. That matters where a call writes a block near the
// size of the cache: with a new image a call, each side's image is the block the other side
// has just freed, and which of the two left it dirty decides much of the next call's time.
template <typename Kiv, typename Peer>
void PairedAfterItself(benchmark::State& state, Kiv kiv, Peer peer) {
    PairedTimes(
        state,
        [&] {
            kiv();
            return Seconds(kiv);
        },
        [&] {
            peer();
            return Seconds(peer);
        });
}

}  // namespace kiv_bench

#endif  // KIV_BENCH_PAIRS_H
