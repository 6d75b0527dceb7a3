#pragma once
// A console reporter that also compares throughput: after the run it prints, for each
// (ours, reference) pair of benchmark names, ours' bytes per second over the reference's
// from the same run, so that the number does not depend on the machine. With repetitions
// the medians are compared; withDefaults() asks for 5 repetitions in random interleaving,
// which keeps the load of a shared machine from favouring one side.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void compare(std::string ours, std::string reference) {
    pairs_.emplace_back(std::move(ours), std::move(reference));
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      if (run.run_type == Run::RT_Iteration) {
        rates_.try_emplace(run.run_name.str(), rate->second.value);
      } else if (run.aggregate_name == "median") {
        rates_[run.run_name.str()] = rate->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [ours, reference] : pairs_) {
      auto a = rates_.find(ours);
      auto b = rates_.find(reference);
      if (a == rates_.end() || b == rates_.end() || b->second <= 0) continue;
      std::printf("ratio (bytes per second)  %-40s / %-40s = %.3f\n", ours.c_str(), reference.c_str(),
                  a->second / b->second);
    }
  }

  // argv with the repetition flags added unless the caller gave their own.
  static std::vector<char*> withDefaults(int argc, char** argv) {
    static std::string repetitions = "--benchmark_repetitions=5";
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> out(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
      given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) {
      out.push_back(repetitions.data());
      out.push_back(interleave.data());
    }
    out.push_back(nullptr);
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> rates_;
};

}  // namespace orv::bench
