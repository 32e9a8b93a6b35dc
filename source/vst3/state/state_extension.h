#pragma once
// What the saved state holds after the two bytes of the bypass flag: a versioned extension
// with the parameters added since. A release that knows only the flag reads its two bytes and
// leaves the rest; this one reads an extension that is absent, cut short or garbled as the
// defaults, so the flag before it always counts.
//
// Layout (big-endian), after the flag:
//   u16 version (1)   u16 body bytes (2 for version 1)   body
//   body of version 1: u8 reduction step (0..61, see reduction_steps.h), u8 low latency (0/1)
// A later version keeps version 1's body first and appends to it.

#include <cstdint>

#include "dsp/reduction_steps.h"
#include "pluginterfaces/base/ibstream.h"

namespace vst3::voicedenoiser {

struct saved_settings {
  std::int32_t reduction_step = reduction_full_step;
  bool low_latency = false;
  bool operator==(const saved_settings&) const = default;
};

inline constexpr std::uint16_t state_extension_version = 1;
inline constexpr std::int32_t state_extension_size_bytes = 6;

// Writes the extension in one transfer: kResultOk when the stream took all of it.
Steinberg::tresult write_state_extension(Steinberg::IBStream* stream,
                                         const saved_settings& settings);

// Reads from where the bypass flag ended. Anything unusable gives the defaults.
saved_settings read_state_extension(Steinberg::IBStream* stream);

}  // namespace vst3::voicedenoiser
