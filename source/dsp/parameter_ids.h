#pragma once
// The plugin's parameters as every format publishes them: IDs (VST 3 parameter IDs, LV2 port
// indices follow the same order), names and what their values mean. Normalized values run
// from 0.0 to 1.0.

#include <cstdint>

#include "dsp/reduction_steps.h"

namespace hushwell {

// "Bypass": normalized 1.0 bypassed, 0.0 processing; above 0.5 counts as bypassed.
inline constexpr std::uint32_t bypass_parameter_id = 0;
inline constexpr const char* bypass_parameter_name = "Bypass";
// "Reduction": how far noise may be pulled down, in steps (see reduction_steps.h); text in
// reduction_text.h. Default: "Full".
inline constexpr std::uint32_t reduction_parameter_id = 1;
inline constexpr const char* reduction_parameter_name = "Reduction";
// "Low latency": above 0.5 on. Automatable, so that hosts that list only automatable
// parameters show it, but applied only at the next activation: the latency changes through a
// restart alone.
inline constexpr std::uint32_t low_latency_parameter_id = 2;
inline constexpr const char* low_latency_parameter_name = "Low latency";

inline constexpr std::uint32_t parameter_count = 3;

// A switch's state from its normalized value (Bypass, Low latency).
inline bool switch_on(double normalized) {
  return normalized > 0.5;
}

}  // namespace hushwell
