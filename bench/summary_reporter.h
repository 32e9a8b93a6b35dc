#pragma once
// The console reporter of our benchmark programs: prints "x_realtime" (seconds of audio per
// second) as the plain factor it is, where Google Benchmark would give every rate counter a
// "/s" unit, and keeps each run's CPU time per sample for the program's summary.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hushwell::bench {

class summary_reporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, not in a file.
  summary_reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown = runs;
    for (auto& run : shown) {
      const auto factor = run.counters.find("x_realtime");
      // The value is final by now; the flag only picks the unit.
      if (factor != run.counters.end()) factor->second.flags = benchmark::Counter::kDefaults;
    }
    ConsoleReporter::ReportRuns(shown);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto samples = run.counters.find("samples");  // per iteration
      if (samples == run.counters.end()) continue;
      const double per_sample =
          1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit) / samples->second.value;
      const std::string& args = run.run_name.args;
      const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
      keep_fastest(ns_per_sample_[name], run.GetAdjustedCPUTime() * per_sample);
      keep_fastest(wall_ns_per_sample_[name], run.GetAdjustedRealTime() * per_sample);
    }
  }

  // The fastest repetition of a run (named "function/args"), if it was measured.
  std::optional<double> ns_per_sample(const std::string& name) const {
    const auto found = ns_per_sample_.find(name);
    if (found == ns_per_sample_.end()) return std::nullopt;
    return found->second;
  }
  // The same in wall-clock time, for what a caller waits for (file reads included).
  std::optional<double> wall_ns_per_sample(const std::string& name) const {
    const auto found = wall_ns_per_sample_.find(name);
    if (found == wall_ns_per_sample_.end()) return std::nullopt;
    return found->second;
  }
  bool measured_any() const { return !ns_per_sample_.empty(); }

 private:
  static void keep_fastest(double& best, double ns) { best = best == 0 ? ns : std::min(best, ns); }

  std::map<std::string, double> ns_per_sample_;
  std::map<std::string, double> wall_ns_per_sample_;
};

}  // namespace hushwell::bench
