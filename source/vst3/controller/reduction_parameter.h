#pragma once
// The "Reduction" parameter as VST 3 hosts see it: 62 steps, shown as "0 dB" .. "-60 dB" and
// "Full", and read back from such text (dsp/reduction_text.h).

#include "public.sdk/source/vst/vstparameters.h"

namespace hushwell {

class reduction_parameter : public Steinberg::Vst::Parameter {
 public:
  explicit reduction_parameter(Steinberg::Vst::ParamID id);

  void toString(Steinberg::Vst::ParamValue normalized,
                Steinberg::Vst::String128 string) const override;
  bool fromString(const Steinberg::Vst::TChar* string,
                  Steinberg::Vst::ParamValue& normalized) const override;
};

}  // namespace hushwell
