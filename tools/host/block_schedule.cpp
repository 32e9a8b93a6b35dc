#include "host/block_schedule.h"

#include <algorithm>

namespace hushwell::host {

namespace {
// One block in this many is empty: hosts send those to deliver parameter changes alone.
constexpr std::uint32_t empty_block_one_in = 16;
}  // namespace

block_schedule::block_schedule(std::uint32_t max_block_samples,
                               std::optional<std::uint32_t> random_seed)
    : max_block_samples_(max_block_samples) {
  if (random_seed) random_.emplace(*random_seed);
}

std::uint32_t block_schedule::next_block_samples(std::int64_t remaining_samples) {
  std::uint32_t samples = max_block_samples_;
  if (random_) {
    // The raw generator output, not a std:: distribution, keeps a seed's sizes the same with
    // every standard library.
    const std::uint32_t draw = static_cast<std::uint32_t>((*random_)());
    samples = draw % empty_block_one_in == 0 ? 0 : 1 + (draw >> 4) % max_block_samples_;
  }
  return static_cast<std::uint32_t>(std::min<std::int64_t>(samples, remaining_samples));
}

}  // namespace hushwell::host
