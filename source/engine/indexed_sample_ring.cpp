/*
 * Absolute stream indices are mapped onto a fixed ring by masking, so neither writer nor reader
 * keeps a wrapped position. Call reset first; after that write only advances the end index, and
 * read changes nothing, so a window can be read again until later writes reuse its slots.
 */
#include "indexed_sample_ring.h"

#include <algorithm>
#include <bit>

namespace hushwell {

void indexed_sample_ring::reset(std::size_t min_capacity) {
  // Masking equals modulo only for a power-of-two length: a request for 1000 gives 1024 slots and
  // mask 1023.
  samples_.assign(std::bit_ceil(std::max<std::size_t>(min_capacity, 1)), 0.0f);
  index_mask_ = samples_.size() - 1;
  written_end_ = 0;
}

void indexed_sample_ring::write(const float* source, std::size_t count,
                                std::int64_t oldest_wanted) {
  const std::int64_t first = written_end_;
  const std::int64_t end = first + static_cast<std::int64_t>(count);
  // Dropped samples count too, so later ones keep their true index.
  written_end_ = end;
  const std::int64_t keep_from = std::max(first, oldest_wanted);
  const std::int64_t keep_to = std::min(end, oldest_wanted + static_cast<std::int64_t>(capacity()));
  if (keep_from >= keep_to) return;
  copy_in(keep_from, source + (keep_from - first), static_cast<std::size_t>(keep_to - keep_from));
}

std::size_t indexed_sample_ring::read(std::int64_t first, std::size_t count,
                                      float* destination) const {
  const std::int64_t end = first + static_cast<std::int64_t>(count);
  // With first = -3, count = 8 and 2 samples written, this gives 3 zeros, samples 0 and 1, then 3
  // zeros; only the last 3 are returned as missing.
  const std::int64_t stored_from = std::clamp<std::int64_t>(0, first, end);
  const std::int64_t stored_to = std::clamp(written_end_, stored_from, end);
  std::fill(destination, destination + (stored_from - first), 0.0f);
  copy_out(stored_from, static_cast<std::size_t>(stored_to - stored_from),
           destination + (stored_from - first));
  std::fill(destination + (stored_to - first), destination + count, 0.0f);
  return static_cast<std::size_t>(end - stored_to);
}

void indexed_sample_ring::copy_in(std::int64_t first, const float* source, std::size_t count) {
  const std::size_t start = static_cast<std::size_t>(first) & index_mask_;
  // With 8 slots, 5 samples from index 6 fill slots 6 and 7, then 0 to 2.
  const std::size_t before_wrap = std::min(count, capacity() - start);
  std::copy_n(source, before_wrap, samples_.data() + start);
  std::copy_n(source + before_wrap, count - before_wrap, samples_.data());
}

void indexed_sample_ring::copy_out(std::int64_t first, std::size_t count,
                                   float* destination) const {
  const std::size_t start = static_cast<std::size_t>(first) & index_mask_;
  const std::size_t before_wrap = std::min(count, capacity() - start);
  std::copy_n(samples_.data() + start, before_wrap, destination);
  std::copy_n(samples_.data(), count - before_wrap, destination + before_wrap);
}

}  // namespace hushwell
