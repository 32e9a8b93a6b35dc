#pragma once
// The plugin's parameter IDs, shared by the controller that publishes them and the processor
// that receives their changes.

#include "pluginterfaces/vst/vsttypes.h"

namespace vst3::voicedenoiser {

// "Bypass": normalized 1.0 bypassed, 0.0 processing; the processor takes above 0.5 as bypassed.
inline constexpr Steinberg::Vst::ParamID bypass_parameter_id = 0;

}  // namespace vst3::voicedenoiser
