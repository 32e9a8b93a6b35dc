#pragma once
// The start of the plugin's saved component state on an IBStream: the bypass flag
// (dsp/state_layout.h), the versioned extension in state_extension.h follows. The processor
// writes and reads it; the controller reads it to follow the processor's bypass after a
// restore.

#include <optional>

#include "pluginterfaces/base/ibstream.h"

namespace hushwell {

inline constexpr Steinberg::int32 component_state_size_bytes = 2;

// Writes 0x00 0x01 for bypassed, 0x00 0x00 otherwise, in one transfer. kResultOk when the
// stream reports both bytes written, else kResultFalse (also for a null stream).
Steinberg::tresult write_component_state(Steinberg::IBStream* stream, bool bypass);

struct component_state_read {
  // kResultOk when both bytes arrived; kResultFalse for a null stream or a short read.
  Steinberg::tresult result;
  // What the reader stores: empty for a null stream (nothing was read), false after a short
  // read, else true for any non-zero value.
  std::optional<bool> bypass;
};

// Reads the two bytes in one transfer and leaves whatever follows them in the stream.
component_state_read read_component_state(Steinberg::IBStream* stream);

}  // namespace hushwell
