#pragma once
// The edit controller: publishes "Bypass", "Reduction" and "Low latency", follows the
// processor's saved state, and has no editor and no state of its own.

#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace hushwell {

// The SDK's interfaces have no virtual destructor by design: the controller dies through its
// own release(), never by a delete through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class controller : public Steinberg::Vst::EditControllerEx1,
                   public Steinberg::Vst::ChannelContext::IInfoListener {
 public:
  // Main thread. Adds the parameters unless the base refuses a second initialization;
  // kOutOfMemory, uninitialized, when they cannot be made.
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  // Main thread. "Low latency" goes to the processor through the connection point at once,
  // and a change of it then asks the host to restart for the new latency.
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                   Steinberg::Vst::ParamValue value) override;
  // Main thread. Sets every parameter from the processor's state, read with the processor's
  // own reader (vst3/state/plugin_state.h), so that the host shows what plays whatever the
  // bytes. kResultFalse for a null stream (nothing changes) or a state too short for the flag
  // (every default, as on the processor).
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
  // Main thread. The channel's name, colour and position mean nothing to a denoiser.
  Steinberg::tresult PLUGIN_API
  setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

  OBJ_METHODS(controller, EditControllerEx1)
  // IUnitInfo is left out on purpose: after IInfoListener the table continues with
  // EditController's, not EditControllerEx1's, since the controller declares no units.
  // clang-format off
  DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::ChannelContext::IInfoListener)
  END_DEFINE_INTERFACES(EditController)
  // clang-format on
  REFCOUNT_METHODS(EditControllerEx1)

 private:
  void add_parameter(Steinberg::IPtr<Steinberg::Vst::Parameter> made);
  void send_low_latency(bool on);
};
#pragma GCC diagnostic pop

}  // namespace hushwell
