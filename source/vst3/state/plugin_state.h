#pragma once
// The whole saved component state: the bypass flag (component_state.h), then the versioned
// extension (state_extension.h). The processor (what plays) and the controller (what the host
// shows) both read it here, so that from any bytes at all they take the same values.

#include <optional>

#include "pluginterfaces/base/ibstream.h"
#include "vst3/state/state_extension.h"

namespace hushwell {

struct plugin_state_read {
  // kResultOk when the flag arrived whole; kResultFalse for a null stream or a state too
  // short to hold the flag.
  Steinberg::tresult result;
  // What both sides apply. Empty for a null stream: nothing was read, nothing changes. A state
  // too short for the flag (empty, one byte) gives every default, as the first release read
  // it (not bypassed). Otherwise the flag, and what the extension holds, or the defaults when
  // it is absent, cut short or garbled.
  std::optional<plugin_state> values;
};

plugin_state_read read_plugin_state(Steinberg::IBStream* stream);

// The flag and the extension: kResultOk when the stream took every byte.
Steinberg::tresult write_plugin_state(Steinberg::IBStream* stream, const plugin_state& state);

}  // namespace hushwell
