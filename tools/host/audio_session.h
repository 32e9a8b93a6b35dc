#pragma once
// The processor's set-up in the usual host order, and its undoing in reverse.

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace hushwell::host {

// A bus's speakers are the bits of a 64-bit arrangement: no bus carries more channels.
inline constexpr int max_bus_channels = 64;

// Asks for `channel_count` channels on the first input and output bus (other audio buses
// empty) and activates both. Throws host_error for more channels than a bus carries, and when
// the plugin refuses either step or answers with another channel count.
void arrange_main_buses(Steinberg::Vst::IComponent& component,
                        Steinberg::Vst::IAudioProcessor& processor, int channel_count);

// setupProcessing, setActive(true) and, when asked, setProcessing(true); the destructor runs
// setProcessing(false) and setActive(false). Throws host_error when any of them is refused
// (kNotImplemented from setProcessing is no refusal).
class active_session {
 public:
  active_session(Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor,
                 const Steinberg::Vst::ProcessSetup& setup, bool start_processing);
  ~active_session();
  active_session(const active_session&) = delete;
  active_session& operator=(const active_session&) = delete;

 private:
  Steinberg::Vst::IComponent& component_;
  Steinberg::Vst::IAudioProcessor& processor_;
  bool processing_ = false;
};

}  // namespace hushwell::host
