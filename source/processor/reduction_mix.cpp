/*
 * Blends input back into the denoised signal in place, gliding its gain linearly toward the
 * target. As mix() changes no ramp state, call advance() once, after the last channel.
 */
#include "reduction_mix.h"

#include <algorithm>
#include <cmath>

namespace vst3::voicedenoiser {

void reduction_mix::prepare(double sample_rate_hz) {
  const double swing_samples = std::max(1.0, std::round(sample_rate_hz * full_swing_seconds));
  step_ = static_cast<float>(1.0 / swing_samples);
}

float reduction_mix::gain_after(uint32_t samples) const {
  const float distance = step_ * static_cast<float>(samples);
  return gain_ < target_ ? std::min(target_, gain_ + distance)
                         : std::max(target_, gain_ - distance);
}

void reduction_mix::mix(float* denoised, const float* input, uint32_t count) const {
  if (gain_ == target_) {  // the usual case: one gain for the block
    // With gain 0.25, denoised 0.2 and input 1.0 give 0.2 + 0.25 * 0.8 = 0.4.
    for (uint32_t i = 0; i < count; ++i) denoised[i] += gain_ * (input[i] - denoised[i]);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    denoised[i] += gain_after(i + 1) * (input[i] - denoised[i]);
  }
}

// Takes the count just mixed; another would make the gain jump between blocks.
void reduction_mix::advance(uint32_t count) {
  gain_ = gain_after(count);
}

}  // namespace vst3::voicedenoiser
