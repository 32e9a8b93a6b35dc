#pragma once
// The plugins' ports, in the order hushwell.ttl gives them, and how control values are read.
// Both plugins share the four control ports; the audio inputs follow, then the outputs.

#include <cmath>
#include <cstdint>

#include "dsp/reduction_steps.h"

namespace hushwell::lv2 {

enum port_index : std::uint32_t {
  reduction_port = 0,    // dB: 0 .. -60, and -61 for "Full"
  low_latency_port = 1,  // toggle, applied at the next activation
  enabled_port = 2,      // lv2:enabled: 0 bypasses
  latency_port = 3,      // output: the delay in samples
  first_audio_port = 4,
};

inline constexpr std::uint32_t input_port(std::uint32_t channel) {
  return first_audio_port + channel;
}
inline constexpr std::uint32_t output_port(std::uint32_t channels, std::uint32_t channel) {
  return first_audio_port + channels + channel;
}

// The Reduction step of a port value in dB, as the VST 3 parameter's steps: the nearest whole
// dB, 0 .. 60 for 0 .. -60 dB, and the range's floor (-61) or anything below it "Full". NaN
// and values above 0 remove nothing.
inline std::int32_t reduction_step_from_db(float db) {
  namespace steps = hushwell;
  if (!(db < 0.0f)) return 0;
  const float depth = std::round(-db);
  return depth >= static_cast<float>(steps::reduction_full_step) ? steps::reduction_full_step
                                                                 : static_cast<std::int32_t>(depth);
}

// Toggles are on above one half; NaN is off.
inline bool toggled_on(float value) {
  return value > 0.5f;
}

// lv2:enabled is 1 while the plugin processes; NaN counts as enabled, as the VST 3 plugin
// takes a NaN bypass value as not bypassed.
inline bool bypassed_by(float enabled) {
  return enabled <= 0.5f;
}

}  // namespace hushwell::lv2
