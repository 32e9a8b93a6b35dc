#pragma once
// The "Reduction" parameter's values: limits of 0, -1, ..., -60 dB and a last step "Full"
// (no limit: the denoiser's own output). Shared by the processor, the controller and the
// saved state, so that all three agree on every step.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace hushwell {

inline constexpr std::int32_t reduction_deepest_limit_db = 60;
// Steps 0..60 are limits of 0..-60 dB; step 61 is "Full".
inline constexpr std::int32_t reduction_full_step = reduction_deepest_limit_db + 1;
inline constexpr std::int32_t reduction_step_count = reduction_full_step;  // VST 3 stepCount

inline std::int32_t reduction_step_from_normalized(double normalized) {
  if (!(normalized >= 0.0)) return 0;  // NaN and below: nothing removed
  return static_cast<std::int32_t>(
      std::lround(std::min(normalized, 1.0) * static_cast<double>(reduction_step_count)));
}

inline double reduction_normalized_from_step(std::int32_t step) {
  return static_cast<double>(std::clamp(step, 0, reduction_full_step)) / reduction_step_count;
}

// g in output = denoised + g x (input - denoised): 10^(-step/20), 0 for "Full". One table,
// made when the module loads, so that the audio thread only looks the gain up.
inline const std::array<float, reduction_full_step + 1> reduction_gains = [] {
  std::array<float, reduction_full_step + 1> gains{};
  for (std::int32_t step = 0; step < reduction_full_step; ++step) {
    gains[static_cast<std::size_t>(step)] =
        static_cast<float>(std::pow(10.0, -static_cast<double>(step) / 20.0));
  }
  gains[reduction_full_step] = 0.0f;
  return gains;
}();

inline float reduction_gain_from_step(std::int32_t step) {
  return reduction_gains[static_cast<std::size_t>(std::clamp(step, 0, reduction_full_step))];
}

}  // namespace hushwell
