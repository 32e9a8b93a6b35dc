#include "controller/controller.h"

#include "controller/parameter_ids.h"
#include "controller/reduction_parameter.h"
#include "processor/component_state.h"
#include "processor/state_extension.h"

namespace vst3::voicedenoiser {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API controller::initialize(FUnknown* context) {
  const tresult result = EditControllerEx1::initialize(context);
  if (result != kResultOk) return result;
  // One step: the two states 0.0 and 1.0, shown by the SDK's plain parameter as "Off" and "On".
  parameters.addParameter(STR16("Bypass"), nullptr, 1, 0.0,
                          ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                          bypass_parameter_id, kRootUnitId, nullptr);
  parameters.addParameter(new reduction_parameter(reduction_parameter_id));
  // Not automatable: it changes the latency, which hosts take only through a restart.
  parameters.addParameter(STR16("Low latency"), nullptr, 1, 0.0, ParameterInfo::kNoFlags,
                          low_latency_parameter_id, kRootUnitId, nullptr);
  return kResultOk;
}

tresult PLUGIN_API controller::setParamNormalized(ParamID tag, ParamValue value) {
  const bool was_low = getParamNormalized(low_latency_parameter_id) > 0.5;
  const tresult result = EditControllerEx1::setParamNormalized(tag, value);
  const bool low = getParamNormalized(low_latency_parameter_id) > 0.5;
  // The processor takes the new latency at its next activation, which the host starts now.
  if (result == kResultOk && tag == low_latency_parameter_id && low != was_low &&
      componentHandler != nullptr) {
    componentHandler->restartComponent(kLatencyChanged);
  }
  return result;
}

tresult PLUGIN_API controller::setComponentState(IBStream* state) {
  const auto read = read_component_state(state);
  if (read.result != kResultOk) return read.result;
  setParamNormalized(bypass_parameter_id, read.bypass.value_or(false) ? 1.0 : 0.0);
  const saved_settings settings = read_state_extension(state);
  setParamNormalized(reduction_parameter_id,
                     reduction_normalized_from_step(settings.reduction_step));
  setParamNormalized(low_latency_parameter_id, settings.low_latency ? 1.0 : 0.0);
  return kResultOk;
}

tresult PLUGIN_API controller::setChannelContextInfos(IAttributeList* /*list*/) {
  return kResultOk;
}

}  // namespace vst3::voicedenoiser
