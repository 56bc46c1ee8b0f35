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

// Counters kiv_us and peer_us (mean times) and ratio (median of kiv / peer).
template <typename Kiv, typename Peer>
void Paired(benchmark::State& state, Kiv kiv, Peer peer) {
    kiv();
    peer();
    std::vector<double> ratios;
    double kivTotal = 0.0;
    double peerTotal = 0.0;
    bool kivFirst = true;
    for (auto _ : state) {
        double k, p;
        if (kivFirst) {
            k = Seconds(kiv);
            p = Seconds(peer);
        } else {
            p = Seconds(peer);
            k = Seconds(kiv);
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

}  // namespace kiv_bench

#endif  // KIV_BENCH_PAIRS_H
