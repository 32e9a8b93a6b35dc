#pragma once
// The "Reduction" limit applied in the plugin, so that it works with any runtime:
//   output = denoised + g x (input - denoised)
// with g the limit as a linear gain (0 for full removal, 1 for none) and the input delayed
// like the denoised signal. g glides towards a new value at most 1 per 20 ms, so automation
// never steps. Shared by all channels; audio thread only, except prepare.

#include <cstdint>

#include "linear_glide.h"

namespace hushwell {

class reduction_mix {
 public:
  static constexpr double full_swing_seconds = 0.020;

  // Main thread: the glide's slope at this rate.
  void prepare(double sample_rate_hz);

  void set_gain(float gain) { gain_.set_target(gain); }
  // Jumps to the target at once (a fresh stream has nothing to glide from).
  void settle() { gain_.settle(); }

  // Settled at an end: the denoised signal alone, or the input alone.
  bool denoised_only() const { return gain_.settled_at(0.0f); }
  bool input_only() const { return gain_.settled_at(1.0f); }

  // Mixes `input` into `denoised` in place. Every channel of a block is mixed from the same
  // start; then advance once.
  void mix(float* denoised, const float* input, uint32_t count) const;
  void advance(uint32_t count) { gain_.advance(count); }

  float gain() const { return gain_.value(); }

 private:
  linear_glide gain_;  // g
};

}  // namespace hushwell
