#pragma once
// The lengths of the blocks that the host hands to the plugin: always the maximum, or random
// lengths from a seeded generator (1..max, and now and then 0) to shake out framing faults.

#include <cstdint>
#include <optional>
#include <random>

namespace hushwell::host {

class block_schedule {
 public:
  block_schedule(std::uint32_t max_block_samples, std::optional<std::uint32_t> random_seed);

  // The next block's length, never above `remaining_samples`.
  std::uint32_t next_block_samples(std::int64_t remaining_samples);

  std::uint32_t max_block_samples() const { return max_block_samples_; }

 private:
  std::uint32_t max_block_samples_;
  std::optional<std::mt19937> random_;
};

}  // namespace hushwell::host
