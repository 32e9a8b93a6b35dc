#include "bypass_crossfade.h"

namespace hushwell {

void bypass_crossfade::prepare(double sample_rate_hz) {
  dry_gain_.prepare(sample_rate_hz, ramp_seconds);
}

void bypass_crossfade::mix(const float* wet, const float* dry, float* output,
                           uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i) {
    const float g = dry_gain_.value_after(i + 1);
    // Measured from the nearer end, so that either end and equal inputs come out unrounded.
    output[i] = g < 0.5f ? wet[i] + (dry[i] - wet[i]) * g : dry[i] + (wet[i] - dry[i]) * (1.0f - g);
  }
}

}  // namespace hushwell
