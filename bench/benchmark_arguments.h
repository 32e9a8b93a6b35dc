#pragma once
// Our benchmark programs run many short repetitions of all their benchmarks in random order
// and summarise the fastest of each: a load on the shared machine that comes and goes then
// spreads over every ratio they print rather than skewing one. Flags on the command line still
// override these defaults.

#include <string>
#include <vector>

namespace hushwell::bench {

// argv with our defaults ahead of the caller's flags; pass the answer to
// benchmark::Initialize and keep it alive while the benchmarks run.
class benchmark_arguments {
 public:
  benchmark_arguments(int argc, char** argv) {
    if (argc > 0) pointers_.push_back(argv[0]);
    for (auto& flag : defaults_) pointers_.push_back(flag.data());
    for (int i = 1; i < argc; ++i) pointers_.push_back(argv[i]);
    count_ = static_cast<int>(pointers_.size());
    pointers_.push_back(nullptr);
  }
  int* count() { return &count_; }
  char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> defaults_ = {"--benchmark_enable_random_interleaving=true",
                                        "--benchmark_repetitions=10"};
  std::vector<char*> pointers_;
  int count_ = 0;
};

}  // namespace hushwell::bench
