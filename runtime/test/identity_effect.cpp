/*
 * Delays each channel through a ring of its own and counts run calls, so that a chosen span of
 * them can fail. The caller asks next_run_fails first and calls run only for a frame that is to be
 * processed.
 */
#include "identity_effect.h"

#include <algorithm>

namespace hushwell::test_runtime {

// Without a delay no rings are made. Rings start at zero, so the first delay_samples outputs are
// silent.
identity_effect::identity_effect(const effect_settings& settings)
    : settings_(settings),
      delay_lines_(settings.delay_samples == 0 ? 0 : settings.channel_count,
                   std::vector<float>(settings.delay_samples, 0.0f)) {}

bool identity_effect::next_run_fails() {
  ++run_calls_;
  const auto first = settings_.run_fail_at;
  // With run_fail_at 3 and a count of 2, calls 3 and 4 fail. Subtracting avoids the overflow that
  // first + count could have.
  return first != 0 && run_calls_ >= first && run_calls_ - first < settings_.run_fail_count;
}

void identity_effect::run(const float* const* input, float* const* output,
                          std::uint32_t frame_samples) {
  const auto start = ring_position_;
  for (std::uint32_t channel = 0; channel < settings_.channel_count; ++channel) {
    // Each channel starts at the same slot; the last one leaves the position for the next frame.
    ring_position_ = start;
    delay_channel(channel, input[channel], output[channel], frame_samples);
    // Muting comes after the delay, so the rings keep advancing.
    if (settings_.mute) std::fill_n(output[channel], frame_samples, 0.0f);
  }
}

void identity_effect::delay_channel(std::uint32_t channel, const float* input, float* output,
                                    std::uint32_t frame_samples) {
  if (settings_.delay_samples == 0) {
    if (input != output) std::copy_n(input, frame_samples, output);
    return;
  }
  auto& ring = delay_lines_[channel];
  for (std::uint32_t i = 0; i < frame_samples; ++i) {
    const float sample = input[i];  // read first: output may be the input
    output[i] = ring[ring_position_];
    ring[ring_position_] = sample;
    if (++ring_position_ == ring.size()) ring_position_ = 0;
  }
}

}  // namespace hushwell::test_runtime
