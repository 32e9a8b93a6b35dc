#pragma once
// The plugin's parameter IDs, shared by the controller that publishes them and the processor
// that receives their changes.

#include "pluginterfaces/vst/vsttypes.h"

namespace vst3::voicedenoiser {

// "Bypass": normalized 1.0 bypassed, 0.0 processing; the processor takes above 0.5 as bypassed.
inline constexpr Steinberg::Vst::ParamID bypass_parameter_id = 0;
// "Reduction": how far noise may be pulled down, in steps (see processor/reduction_steps.h).
inline constexpr Steinberg::Vst::ParamID reduction_parameter_id = 1;
// "Low latency": above 0.5 on. Automatable, so that hosts that list only automatable
// parameters show it, but applied only at the next activation: the latency changes through a
// restart alone.
inline constexpr Steinberg::Vst::ParamID low_latency_parameter_id = 2;

// The controller's "Low latency" for the processor, through the connection the host makes
// between the two: attribute "on" (0 or 1) of this message, sent before the controller asks
// for a restart, so that the processor knows the value whenever the host restarts.
inline constexpr const char* low_latency_message_id = "HushwellLowLatency";
inline constexpr const char* low_latency_message_on = "on";

}  // namespace vst3::voicedenoiser
