// Benchmark driver: runs every benchmark, then prints the time ratio of each pair
// BM_<Op>_kiv / BM_<Op>_<peer> (arguments included in the pairing). The peer is OpenCV on one
// thread (suffix _opencv) or, where OpenCV has no counterpart, a plain C baseline (_stdio).
// Operations with vector kernels also have a row per processor path, BM_<Op>_scalar, _sse2 and
// _avx2, each against the same peer. The pairs with speed targets also run side by side
// (BM_<Op>_paired, whose counters give both times and the median of their ratios); those
// ratios are printed in a table of their own.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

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
                paired_[name] = {run.counters.at("kiv_us"), run.counters.at("peer_us"),
                                 ratio->second};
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
        if (paired_.empty()) return;
        std::printf("\n%-40s %14s %14s %4s %8s\n", "side by side", "kiv", "peer", "unit", "ratio");
        for (const auto& p : paired_) {
            std::printf("%-40s %14.3f %14.3f %4s %8.2f\n", p.first.c_str(), p.second[0],
                        p.second[1], "us", p.second[2]);
        }
    }

private:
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
    std::map<std::string, std::array<double, 3>> paired_;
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
