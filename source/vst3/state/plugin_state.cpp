/*
 * Puts the bypass flag and then the extension through one stream; the stream's position carries
 * over between the two calls, so their order is the layout.
 */
#include "vst3/state/plugin_state.h"

#include "vst3/state/component_state.h"

namespace hushwell {

plugin_state_read read_plugin_state(Steinberg::IBStream* stream) {
  const component_state_read flag = read_component_state(stream);
  if (!flag.bypass) return {flag.result, std::nullopt};
  plugin_state values;
  // A flag beside a failed result means a state too short: defaults go back and no extension is
  // read.
  if (flag.result != Steinberg::kResultOk) return {flag.result, values};
  values.bypass = *flag.bypass;
  values.settings = read_state_extension(stream);
  return {flag.result, values};
}

Steinberg::tresult write_plugin_state(Steinberg::IBStream* stream, const plugin_state& state) {
  const Steinberg::tresult result = write_component_state(stream, state.bypass);
  if (result != Steinberg::kResultOk) return result;
  return write_state_extension(stream, state.settings);
}

}  // namespace hushwell
