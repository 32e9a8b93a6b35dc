/*
 * Blends the input into the denoised buffer, with a single gain when the glide rests.
 */
#include "reduction_mix.h"

namespace hushwell {

void reduction_mix::prepare(double sample_rate_hz) {
  gain_.prepare(sample_rate_hz, full_swing_seconds);
}

void reduction_mix::mix(float* denoised, const float* input, uint32_t count) const {
  if (!gain_.moving()) {  // the usual case: one gain for the block
    const float g = gain_.value();
    for (uint32_t i = 0; i < count; ++i) denoised[i] += g * (input[i] - denoised[i]);
    return;
  }
  // Counting from i + 1 makes the last sample use the gain that advance(count) then stores.
  for (uint32_t i = 0; i < count; ++i) {
    denoised[i] += gain_.value_after(i + 1) * (input[i] - denoised[i]);
  }
}

}  // namespace hushwell
