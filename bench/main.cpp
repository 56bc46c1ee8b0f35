// Benchmark driver: runs every benchmark, then prints the time ratio of each pair
// BM_<Op>_kiv / BM_<Op>_<peer> (arguments included in the pairing). The peer is OpenCV on one
// thread (suffix _opencv) or, where OpenCV has no counterpart, a plain C baseline (_stdio).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <map>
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
            Record(name, "_kiv", run.GetAdjustedRealTime(), &kiv_);
            Record(name, "_opencv", run.GetAdjustedRealTime(), &opencv_);
            Record(name, "_stdio", run.GetAdjustedRealTime(), &opencv_);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\n%-48s %14s %14s %8s\n", "operation", "kiv", "peer", "ratio");
        for (const auto& op : order_) {
            auto k = kiv_.find(op);
            auto o = opencv_.find(op);
            if (k == kiv_.end() || o == opencv_.end()) continue;
            std::printf("%-48s %14.3f %14.3f %8.2f\n", op.c_str(), k->second, o->second,
                        k->second / o->second);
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
        const std::string key = head.substr(0, head.size() - tag.size()) + tail;
        if (kiv_.count(key) == 0 && opencv_.count(key) == 0) order_.push_back(key);
        (*into)[key] = time;
    }

    std::map<std::string, double> kiv_;
    std::map<std::string, double> opencv_;
    std::vector<std::string> order_;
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
