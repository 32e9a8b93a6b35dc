#include "vst3/controller/controller.h"

#include "dsp/parameter_ids.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "vst3/controller/low_latency_message.h"
#include "vst3/controller/reduction_parameter.h"
#include "vst3/state/plugin_state.h"

namespace hushwell {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

ParameterInfo switch_info(const char* title, ParamID id, int32 flags) {
  ParameterInfo info{};
  UString(info.title, str16BufferSize(String128)).fromAscii(title);
  info.stepCount = 1;  // the two states 0.0 and 1.0, shown by the SDK as "Off" and "On"
  info.defaultNormalizedValue = 0.0;
  info.flags = flags;
  info.id = id;
  info.unitId = kRootUnitId;
  return info;
}

}  // namespace

tresult PLUGIN_API controller::initialize(FUnknown* context) {
  const tresult result = EditControllerEx1::initialize(context);
  if (result != kResultOk) return result;
  try {
    parameters.init(
        parameter_count);  // room for all three, so that adding one cannot fail half-way
    add_parameter(
        owned(new Parameter(switch_info(bypass_parameter_name, bypass_parameter_id,
                                        ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass))));
    add_parameter(owned(new reduction_parameter(reduction_parameter_id)));
    // Automatable so that hosts listing only such parameters show it (Ardour). Automation of
    // it plays safely: the processor applies a new value only at its next activation, and a
    // change that reaches this controller asks the host for that restart.
    add_parameter(owned(new Parameter(switch_info(
        low_latency_parameter_name, low_latency_parameter_id, ParameterInfo::kCanAutomate))));
  } catch (const std::bad_alloc&) {
    // As if never initialized: the host may try again.
    parameters.removeAll();
    EditControllerEx1::terminate();
    return kOutOfMemory;
  }
  return kResultOk;
}

// The container takes the reference only once it holds the parameter: a failure before that
// leaves it to `made`.
void controller::add_parameter(IPtr<Parameter> made) {
  parameters.addParameter(made.get());
  made.take();
}

tresult PLUGIN_API controller::setParamNormalized(ParamID tag, ParamValue value) {
  const bool was_low = switch_on(getParamNormalized(low_latency_parameter_id));
  const tresult result = EditControllerEx1::setParamNormalized(tag, value);
  const bool low = switch_on(getParamNormalized(low_latency_parameter_id));
  if (result != kResultOk || tag != low_latency_parameter_id) return result;
  // First the processor, since a host may restart within the call below, before any process
  // call delivers the value; then the restart, whose activation takes the new latency.
  send_low_latency(low);
  if (low != was_low && componentHandler != nullptr) {
    componentHandler->restartComponent(kLatencyChanged);
  }
  return result;
}

// Without a host that makes messages, or a connection, the value reaches the processor only
// through process, which still applies it at the activation after that.
void controller::send_low_latency(bool on) {
  const IPtr<IMessage> message = owned(allocateMessage());
  if (!message) return;
  message->setMessageID(low_latency_message_id);
  IAttributeList* attributes = message->getAttributes();
  if (attributes == nullptr ||
      attributes->setInt(low_latency_message_on, on ? 1 : 0) != kResultOk) {
    return;
  }
  sendMessage(message);
}

tresult PLUGIN_API controller::setComponentState(IBStream* state) {
  // The processor's own reader: whatever the bytes, the host shows what plays.
  const plugin_state_read restored = read_plugin_state(state);
  if (restored.values) {
    const plugin_state& values = *restored.values;
    setParamNormalized(bypass_parameter_id, values.bypass ? 1.0 : 0.0);
    setParamNormalized(reduction_parameter_id,
                       reduction_normalized_from_step(values.settings.reduction_step));
    setParamNormalized(low_latency_parameter_id, values.settings.low_latency ? 1.0 : 0.0);
  }
  return restored.result;
}

tresult PLUGIN_API controller::setChannelContextInfos(IAttributeList* /*list*/) {
  return kResultOk;
}

}  // namespace hushwell
