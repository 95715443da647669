// Main for every qv_bench_* program.  Benchmarks come in pairs named
// "<label>/ours" and "<label>/peer"; after the run each pair is printed as
// "speedup <label> <x>" with x = peer time / our time (above 1: we are faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

class SpeedupCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.benchmark_name();
      // Timing options add their own parts to the name ("/real_time",
      // "/iterations:1" etc.).
      for (bool cut = true; cut;) {
        cut = false;
        for (const char* part : {"/real_time", "/process_time", "/manual_time"}) {
          const std::string tail(part);
          if (name.size() > tail.size() && name.ends_with(tail)) {
            name.resize(name.size() - tail.size());
            cut = true;
          }
        }
        const auto at = name.rfind("/iterations:");
        if (at != std::string::npos && name.find('/', at + 1) == std::string::npos) {
          name.resize(at);
          cut = true;
        }
      }
      const auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      const std::string side = name.substr(slash + 1);
      const std::string label = name.substr(0, slash);
      const double perIteration = run.GetAdjustedRealTime();
      if (side == "ours") times_[label].first = perIteration;
      if (side == "peer") times_[label].second = perIteration;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSpeedups() const {
    for (const auto& [label, pair] : times_) {
      if (pair.first > 0 && pair.second > 0)
        std::printf("speedup %s %.2f\n", label.c_str(), pair.second / pair.first);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SpeedupCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  reporter.PrintSpeedups();
  return 0;
}
