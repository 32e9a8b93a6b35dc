#include "controller/controller.h"

#include "controller/parameter_ids.h"
#include "processor/component_state.h"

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
  return kResultOk;
}

tresult PLUGIN_API controller::setComponentState(IBStream* state) {
  const auto read = read_component_state(state);
  if (read.result != kResultOk) return read.result;
  setParamNormalized(bypass_parameter_id, read.bypass.value_or(false) ? 1.0 : 0.0);
  return kResultOk;
}

tresult PLUGIN_API controller::setChannelContextInfos(IAttributeList* /*list*/) {
  return kResultOk;
}

}  // namespace vst3::voicedenoiser
