// Benchmark driver: runs every benchmark, then prints the time ratio of each pair
// BM_<Op>_kiv / BM_<Op>_<peer> (arguments included in the pairing). The peer is OpenCV on one
// thread (suffix _opencv) or, where OpenCV has no counterpart, a plain C baseline (_stdio).
// Operations with vector kernels also have a row per processor path, BM_<Op>_scalar, _sse2 and
// _avx2, each against the same peer. The pairs with speed targets also run side by side
// (BM_<Op>_paired, whose counters give both times and the median of their ratios); those
// ratios are printed in a table of their own. The whole-machine pairs (BM_Machine_, every core
// on both sides), the scaling with the thread count (BM_Scaling_) and the small images at every
// thread against one (BM_Small_) have tables of their own, the first with the processor count.
#include <benchmark/benchmark.h>
#include <kiv/core.h>

#include <array>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "core/parallel.h"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark; otherwise the one run.
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.str();
            units_[name] = benchmark::GetTimeUnitString(run.time_unit);
            Record(name, "_kiv", run.GetAdjustedRealTime(), &kiv_);
            for (const char* path : {"_scalar", "_sse2", "_avx2"}) {
                Record(name, path, run.GetAdjustedRealTime(), &kiv_);
            }
            Record(name, "_opencv", run.GetAdjustedRealTime(), &opencv_);
            Record(name, "_stdio", run.GetAdjustedRealTime(), &opencv_);
            const auto ratio = run.counters.find("ratio");
            if (name.find("_paired") != std::string::npos && ratio != run.counters.end()) {
                const auto threads = run.counters.find("threads");
                paired_[name] = {run.counters.at("kiv_us"), run.counters.at("peer_us"),
                                 ratio->second,
                                 threads != run.counters.end() ? threads->second.value : 0.0};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\n%-40s %14s %14s %4s %8s\n", "operation", "kiv", "peer", "unit", "ratio");
        for (const auto& k : kiv_) {
            // "BM_Op/2048 [avx2]" is measured against the peer of "BM_Op/2048".
            auto o = opencv_.find(k.first.substr(0, k.first.find(' ')));
            if (o == opencv_.end()) continue;
            auto unit = units_.find(k.first);
            std::printf("%-40s %14.3f %14.3f %4s %8.2f\n", k.first.c_str(), k.second, o->second,
                        unit == units_.end() ? "" : unit->second.c_str(), k.second / o->second);
        }
        // Per-core pairs first; then the whole-machine pairs, the scaling and the small images,
        // each under its own heading.
        PrintPaired("side by side, one thread each", "", false);
        cv::setNumThreads(-1);
        const int peerThreads = cv::getNumThreads();
        cv::setNumThreads(1);
        const std::string machine = "with every core (P = " + std::to_string(kivProcessorCount()) +
                                    " processors, path " + kivGetCpuPath() + ", OpenCV at " +
                                    std::to_string(peerThreads) + " threads)";
        PrintPaired(machine.c_str(), "BM_Machine_", false);
        PrintPaired("scaling: time at n threads / time at 1 (0: every processor)", "BM_Scaling_",
                    true);
        PrintPaired("small images: time at every thread / time at 1", "BM_Small_", false);
    }

private:
    // The paired rows whose names start with prefix (with no prefix: those of no group).
    void PrintPaired(const char* title, const std::string& prefix, bool scaling) const {
        static const char* const kGroups[] = {"BM_Machine_", "BM_Scaling_", "BM_Small_"};
        bool any = false;
        for (const auto& p : paired_) {
            bool grouped = false;
            for (const char* g : kGroups) grouped = grouped || p.first.rfind(g, 0) == 0;
            if (prefix.empty() ? grouped : p.first.rfind(prefix, 0) != 0) continue;
            if (!any) {
                std::printf("\n%s\n%-48s %14s %14s %4s %8s%s\n", title, "operation", "kiv", "peer",
                            "unit", "ratio", scaling ? "  speed-up  efficiency" : "");
                any = true;
            }
            std::printf("%-48s %14.3f %14.3f %4s %8.2f", p.first.c_str(), p.second[0], p.second[1],
                        "us", p.second[2]);
            if (scaling) {
                const double threads = p.second[3] > 0 ? p.second[3] : 1;
                std::printf("  %8.2f  %10.2f", 1.0 / p.second[2], 1.0 / p.second[2] / threads);
            }
            std::printf("\n");
        }
    }

    // BM_Op_kiv/2048 -> key BM_Op/2048.
    void Record(const std::string& name, const std::string& tag, double time,
                std::map<std::string, double>* into) {
        const size_t slash = name.find('/');
        const std::string head = name.substr(0, slash);
        const std::string tail = slash == std::string::npos ? "" : name.substr(slash);
        if (head.size() <= tag.size() ||
            head.compare(head.size() - tag.size(), tag.size(), tag) != 0) {
            return;
        }
        std::string key = head.substr(0, head.size() - tag.size()) + tail;
        if (tag != "_kiv" && tag != "_opencv" && tag != "_stdio") key += " [" + tag.substr(1) + "]";
        if (into == &kiv_) units_[key] = units_[name];
        (*into)[key] = time;
    }

    std::map<std::string, double> kiv_;
    std::map<std::string, double> opencv_;
    std::map<std::string, std::string> units_;
    std::map<std::string, std::array<double, 4>> paired_;
};

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
