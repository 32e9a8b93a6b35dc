#pragma once
// A value that moves in a straight line towards its target, a fixed amount per sample: the
// shared ramp of the bypass crossfade and the Reduction limit. Audio thread only, except prepare.

#include <cstdint>

namespace hushwell {

class linear_glide {
 public:
  // Main thread: a whole swing from 0 to 1 takes `full_swing_seconds` at this rate.
  void prepare(double sample_rate_hz, double full_swing_seconds);
  void set_target(float target) { target_ = target; }
  // Jumps to the target at once (a fresh stream has nothing to glide from).
  void settle() { value_ = target_; }
  bool settled_at(float end) const { return value_ == end && target_ == end; }
  bool moving() const { return value_ != target_; }
  float value() const { return value_; }
  // The value `samples` samples from now; then advance once the block is done.
  float value_after(uint32_t samples) const;
  void advance(uint32_t samples) { value_ = value_after(samples); }

 private:
  float step_ = 1.0f;  // the most the value moves per sample
  float value_ = 0.0f;
  float target_ = 0.0f;
};

}  // namespace hushwell
