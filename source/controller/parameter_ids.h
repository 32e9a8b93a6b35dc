#pragma once
// The plugin's parameter IDs, shared by the controller that publishes them and the processor
// that receives their changes.

#include "pluginterfaces/vst/vsttypes.h"

namespace vst3::voicedenoiser {

// "Bypass": normalized 1.0 bypassed, 0.0 processing; the processor takes above 0.5 as bypassed.
inline constexpr Steinberg::Vst::ParamID bypass_parameter_id = 0;
// "Reduction": how far noise may be pulled down, in steps (see processor/reduction_steps.h).
inline constexpr Steinberg::Vst::ParamID reduction_parameter_id = 1;
// "Low latency": above 0.5 on; applied at the next activation, never automated.
inline constexpr Steinberg::Vst::ParamID low_latency_parameter_id = 2;

}  // namespace vst3::voicedenoiser
