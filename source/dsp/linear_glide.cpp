/*
 * Evaluates the ramp directly from a sample count, clamped so that it lands exactly on the target.
 */
#include "linear_glide.h"

#include <algorithm>
#include <cmath>

namespace hushwell {

void linear_glide::prepare(double sample_rate_hz, double full_swing_seconds) {
  // 48000 Hz and 0.010 s give 480 samples, a step of 1/480.
  const double swing_samples = std::max(1.0, std::round(sample_rate_hz * full_swing_seconds));
  step_ = static_cast<float>(1.0 / swing_samples);
}

float linear_glide::value_after(uint32_t samples) const {
  const float distance = step_ * static_cast<float>(samples);
  return value_ < target_ ? std::min(target_, value_ + distance)
                          : std::max(target_, value_ - distance);
}

}  // namespace hushwell
