/*
 * Splits each processed block into latency to drop and samples to write.
 */
#include "host/latency_trim.h"

#include <algorithm>

namespace hushwell::host {

output_part latency_trim::part_to_write(std::int64_t block_start,
                                        std::int64_t block_samples) const {
  if (keep_) return {0, block_samples};
  // Latency 700 with blocks of 512 skips 512, then 188, then 0.
  const std::int64_t skipped =
      std::clamp<std::int64_t>(latency_samples_ - block_start, 0, block_samples);
  return {skipped, block_samples - skipped};
}

}  // namespace hushwell::host
