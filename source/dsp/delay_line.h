#pragma once
// A fixed delay for one channel: the latency-compensated dry signal of bypass and of a
// failed engine.

#include <cstdint>
#include <vector>

namespace hushwell {

class delay_line {
 public:
  // Main thread: sizes the line (allocates) and clears it.
  void prepare(uint32_t delay_samples, uint32_t max_block_samples);
  void clear();

  // Audio thread: `output` gets the input of `delay_samples` ago (zeros before the first input).
  // `count` is at most max_block_samples; `input` may equal `output`.
  void process(const float* input, float* output, uint32_t count);

  uint32_t delay_samples() const { return delay_samples_; }

 private:
  void write(const float* input, uint32_t count);
  void read(float* output, uint32_t count, uint32_t from);

  std::vector<float> ring_;  // delay + max block: a block's read never meets its own write
  uint32_t delay_samples_ = 0;
  uint32_t write_position_ = 0;
};

}  // namespace hushwell
