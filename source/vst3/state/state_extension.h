#pragma once
// The saved state's versioned extension (dsp/state_layout.h) on an IBStream, after the two
// bytes of the bypass flag.

#include "dsp/state_layout.h"
#include "pluginterfaces/base/ibstream.h"

namespace hushwell {

// Writes the extension in one transfer: kResultOk when the stream took all of it.
Steinberg::tresult write_state_extension(Steinberg::IBStream* stream,
                                         const saved_settings& settings);

// Reads from where the bypass flag ended. Anything unusable gives the defaults.
saved_settings read_state_extension(Steinberg::IBStream* stream);

}  // namespace hushwell
