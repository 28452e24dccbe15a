// Benchmarks that are read in pairs (the system's way beside a plain
// baseline, measured in the same run): each case records its figure, and
// after the run one line per pair gives the ratio beside its goal, so the
// comparison needs no arithmetic by the reader.
#ifndef ORVIK_BENCH_PAIRED_RATIOS_H_
#define ORVIK_BENCH_PAIRED_RATIOS_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace orvik::bench {

class PairedRatios {
 public:
  // Figures of one case, one per repetition.
  void record(const std::string& name, double value) { figures_[name].push_back(value); }

  struct Pair {
    std::string title;
    std::string ours;      // case name
    std::string baseline;  // case name
    // true: a rate (higher is better, ratio = ours / baseline); false: a
    // time (lower is better, ratio = ours / baseline as a factor).
    bool rate;
    double goal;  // at least this for a rate, at most this for a time
  };

  // Prints one line per pair whose two cases ran; the median of the
  // repetitions stands for each case.
  void print(const std::vector<Pair>& pairs) const {
    bool header = false;
    for (const auto& p : pairs) {
      auto ours = median(p.ours);
      auto base = median(p.baseline);
      if (ours <= 0 || base <= 0) continue;
      if (!header) {
        std::printf("\n%-58s %10s %10s %8s %8s\n", "pair (ours vs baseline)", "ours", "baseline",
                    "ratio", "goal");
        header = true;
      }
      const double ratio = ours / base;
      const bool met = p.rate ? ratio >= p.goal : ratio <= p.goal;
      std::printf("%-58s %10.4g %10.4g %7.2fx %s%.2fx %s\n", p.title.c_str(), ours, base, ratio,
                  p.rate ? ">=" : "<=", p.goal, met ? "met" : "NOT MET");
    }
  }

 private:
  double median(const std::string& name) const {
    auto it = figures_.find(name);
    if (it == figures_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> figures_;
};

// The console's report, with each case's figure recorded on the way: the
// counter `counter` when the case has it, else its real time per iteration.
// Cases are named "function/args" (for example "BM_RestClientGet/width:1").
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter(PairedRatios& ratios, std::string counter)
      : ratios_(ratios), counter_(std::move(counter)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto counter = run.counters.find(counter_);
      ratios_.record(name, counter != run.counters.end() ? double(counter->second)
                                                         : run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  PairedRatios& ratios_;
  const std::string counter_;
};

// How many turns each side of a pair gets: ORVIK_BENCH_ROUNDS, 3 by default.
inline int RoundsFromEnvironment() {
  const char* rounds = std::getenv("ORVIK_BENCH_ROUNDS");
  return rounds ? std::max(1, std::atoi(rounds)) : 3;
}

// A benchmark program's main(): runs what the command line selects, then
// prints the pairs.
inline int RunAndPrintPairs(int argc, char** argv, const std::string& counter,
                            const std::vector<PairedRatios::Pair>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PairedRatios ratios;
  RecordingReporter reporter(ratios, counter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ratios.print(pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvik::bench

#endif  // ORVIK_BENCH_PAIRED_RATIOS_H_
