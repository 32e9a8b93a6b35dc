#pragma once
// A stream of samples addressed by absolute index (0 = the stream's first sample), kept in a
// ring. Samples are appended in order; a reader asks for any window by index and gets zeros
// where the stream has not been written yet or lies before its start.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hushwell {

class indexed_sample_ring {
 public:
  // Starts an empty stream with room for at least `min_capacity` samples. Allocates.
  void reset(std::size_t min_capacity);

  std::size_t capacity() const { return samples_.size(); }

  // Index of the next sample to be written: the count written since reset.
  std::int64_t written_end() const { return written_end_; }

  // Appends `count` samples. Those before `oldest_wanted` (the reader's position) are dropped
  // as too late; so are any that would overwrite the window from `oldest_wanted` on.
  void write(const float* source, std::size_t count, std::int64_t oldest_wanted);

  // Copies samples [first, first + count) to `destination`, with zeros before index 0 and from
  // written_end() on. Answers how many were missing (zeros from written_end() on).
  std::size_t read(std::int64_t first, std::size_t count, float* destination) const;

 private:
  void copy_in(std::int64_t first, const float* source, std::size_t count);
  void copy_out(std::int64_t first, std::size_t count, float* destination) const;

  std::vector<float> samples_;  // power-of-two length
  std::size_t index_mask_ = 0;
  std::int64_t written_end_ = 0;
};

}  // namespace hushwell
