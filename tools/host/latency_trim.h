#pragma once
// Removing the plugin's latency from the output: the host feeds `latency_samples` of silence
// after the input and drops as many samples from the front of the output, so the output lines
// up with the input and has its length. Kept latency gives input + latency samples instead.

#include <cstdint>

namespace hushwell::host {

struct output_part {
  std::int64_t offset;  // into the block
  std::int64_t count;
};

class latency_trim {
 public:
  latency_trim(std::int64_t input_samples, std::int64_t latency_samples, bool keep_latency)
      : input_samples_(input_samples), latency_samples_(latency_samples), keep_(keep_latency) {}

  std::int64_t samples_to_process() const { return input_samples_ + latency_samples_; }
  std::int64_t output_samples() const { return keep_ ? samples_to_process() : input_samples_; }

  // Which part of the processed block at `block_start` belongs in the output file.
  output_part part_to_write(std::int64_t block_start, std::int64_t block_samples) const;

 private:
  std::int64_t input_samples_;
  std::int64_t latency_samples_;
  bool keep_;
};

}  // namespace hushwell::host
