#pragma once
// The "Reduction" parameter as hosts see it: 62 steps, shown as "0 dB" .. "-60 dB" and "Full",
// and read back from such text.

#include <optional>
#include <string>

#include "public.sdk/source/vst/vstparameters.h"

namespace vst3::voicedenoiser {

// The step a text names: "Full" (any case), or a level in dB with an optional sign (ASCII or
// U+2212) and unit; levels beyond the deepest limit take the deepest. Empty for other text.
std::optional<Steinberg::int32> reduction_step_from_text(const std::u16string& text);
std::u16string reduction_text_from_step(Steinberg::int32 step);

class reduction_parameter : public Steinberg::Vst::Parameter {
 public:
  explicit reduction_parameter(Steinberg::Vst::ParamID id);

  void toString(Steinberg::Vst::ParamValue normalized,
                Steinberg::Vst::String128 string) const override;
  bool fromString(const Steinberg::Vst::TChar* string,
                  Steinberg::Vst::ParamValue& normalized) const override;
};

}  // namespace vst3::voicedenoiser
