#include "delay_line.h"

#include <algorithm>

namespace hushwell {

void delay_line::prepare(uint32_t delay_samples, uint32_t max_block_samples) {
  delay_samples_ = delay_samples;
  ring_.assign(std::size_t{delay_samples} + std::max(max_block_samples, 1u), 0.0f);
  write_position_ = 0;
}

void delay_line::clear() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  write_position_ = 0;
}

void delay_line::process(const float* input, float* output, uint32_t count) {
  if (ring_.empty() || count == 0) return;
  const auto size = static_cast<uint32_t>(ring_.size());
  // Counts back from the write position, with size added first so the unsigned subtraction cannot
  // wrap. With delay 3 and blocks of 4 the ring holds 7: writing at 0, reading starts at 4.
  const uint32_t read_position = (write_position_ + size - delay_samples_ % size) % size;
  write(input, count);  // first, so that input == output is safe
  read(output, count, read_position);
}

void delay_line::write(const float* input, uint32_t count) {
  const auto size = static_cast<uint32_t>(ring_.size());
  // The part that fits before the ring's end goes first and the rest continues at index 0; this
  // handles one wrap, so count must not exceed the ring's size.
  const uint32_t first = std::min(count, size - write_position_);
  std::copy_n(input, first, ring_.begin() + write_position_);
  std::copy_n(input + first, count - first, ring_.begin());
  write_position_ = (write_position_ + count) % size;
}

void delay_line::read(float* output, uint32_t count, uint32_t from) {
  const auto size = static_cast<uint32_t>(ring_.size());
  const uint32_t first = std::min(count, size - from);
  std::copy_n(ring_.begin() + from, first, output);
  std::copy_n(ring_.begin(), count - first, output + first);
}

}  // namespace hushwell
