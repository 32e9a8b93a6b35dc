/*
 * Fades linearly between wet (gain 0) and dry (gain 1). mix() leaves the ramp where it is, so
 * several channels can share it before one advance() by the same count.
 */
#include "bypass_crossfade.h"

#include <algorithm>
#include <cmath>

namespace vst3::voicedenoiser {

void bypass_crossfade::prepare(double sample_rate_hz) {
  // At least one sample, so a zero rate gives a step of 1, not a division by zero.
  const double ramp_samples = std::max(1.0, std::round(sample_rate_hz * ramp_seconds));
  step_ = static_cast<float>(1.0 / ramp_samples);
}

float bypass_crossfade::gain_after(uint32_t samples) const {
  const float distance = step_ * static_cast<float>(samples);
  return dry_gain_ < target_ ? std::min(target_, dry_gain_ + distance)
                             : std::max(target_, dry_gain_ - distance);
}

void bypass_crossfade::mix(const float* wet, const float* dry, float* output,
                           uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i) {
    // Counting from i + 1 makes the last sample's gain the one advance(count) stores.
    const float g = gain_after(i + 1);
    // Measured from the nearer end, so that either end and equal inputs come out unrounded.
    output[i] = g < 0.5f ? wet[i] + (dry[i] - wet[i]) * g : dry[i] + (wet[i] - dry[i]) * (1.0f - g);
  }
}

void bypass_crossfade::advance(uint32_t count) {
  dry_gain_ = gain_after(count);
}

}  // namespace vst3::voicedenoiser
