#pragma once
// The click-free switch between the denoised (wet) and the delayed input (dry) signal:
// a linear crossfade of about 10 ms. Bypass uses one for all channels, so they switch
// together; each channel has another for its way back to wet after its engine failed.
// Audio thread only, except prepare.

#include <cstdint>

#include "linear_glide.h"

namespace hushwell {

class bypass_crossfade {
 public:
  static constexpr double ramp_seconds = 0.010;

  // Main thread: the ramp's length at this rate.
  void prepare(double sample_rate_hz);

  // Where the fade heads; a change starts from the current position.
  void set_bypassed(bool bypassed) { dry_gain_.set_target(bypassed ? 1.0f : 0.0f); }
  // Jumps to the end position at once (a fresh stream has nothing to fade from).
  void settle() { dry_gain_.settle(); }

  bool fully_wet() const { return dry_gain_.settled_at(0.0f); }
  bool fully_dry() const { return dry_gain_.settled_at(1.0f); }

  // out = wet x (1 - g) + dry x g, g moving from its current value towards the target; exact
  // at either end and where wet equals dry. Every channel of a block is mixed from the same
  // start; then advance once.
  void mix(const float* wet, const float* dry, float* output, uint32_t count) const;
  void advance(uint32_t count) { dry_gain_.advance(count); }

 private:
  linear_glide dry_gain_;
};

}  // namespace hushwell
