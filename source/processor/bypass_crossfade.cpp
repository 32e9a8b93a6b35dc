#include "bypass_crossfade.h"

#include <algorithm>
#include <cmath>

namespace vst3::voicedenoiser {

void bypass_crossfade::prepare(double sample_rate_hz) {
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
    const float g = gain_after(i + 1);
    output[i] = wet[i] * (1.0f - g) + dry[i] * g;  // exact at either end
  }
}

void bypass_crossfade::advance(uint32_t count) {
  dry_gain_ = gain_after(count);
}

}  // namespace vst3::voicedenoiser
