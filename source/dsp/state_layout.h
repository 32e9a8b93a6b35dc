#pragma once
// The plugin's saved state as bytes, the same in every format: the bypass flag as one
// big-endian 16-bit integer (two bytes with nothing before them, exactly as the first release
// wrote them), then a versioned extension with the parameters added since. A release that knows
// only the flag reads its two bytes and leaves the rest; this one reads an extension that is
// absent, cut short or garbled as the defaults, so the flag before it always counts.
//
// Layout (big-endian):
//   u16 bypass (0 or 1; any other value reads as bypassed)
//   u16 version (1)   u16 body bytes (2 for version 1)   body
//   body of version 1: u8 reduction step (0..61, see reduction_steps.h), u8 low latency (0/1)
// A later version keeps version 1's body first and appends to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/reduction_steps.h"

namespace hushwell {

struct saved_settings {
  std::int32_t reduction_step = reduction_full_step;
  bool low_latency = false;
  bool operator==(const saved_settings&) const = default;
};

struct plugin_state {
  bool bypass = false;
  saved_settings settings;
  bool operator==(const plugin_state&) const = default;
};

inline constexpr std::size_t bypass_flag_size_bytes = 2;
inline constexpr std::uint16_t state_extension_version = 1;
inline constexpr std::size_t state_extension_size_bytes = 6;
inline constexpr std::size_t plugin_state_size_bytes =
    bypass_flag_size_bytes + state_extension_size_bytes;

std::array<std::uint8_t, bypass_flag_size_bytes> bypass_flag_bytes(bool bypass);
// Any non-zero value is bypassed.
bool bypass_from_flag_bytes(const std::array<std::uint8_t, bypass_flag_size_bytes>& bytes);

std::array<std::uint8_t, state_extension_size_bytes> state_extension_bytes(
    const saved_settings& settings);
// The settings in the extension's first `count` bytes; anything unusable (fewer bytes than the
// extension, an unknown version, a value out of range) gives the defaults.
saved_settings settings_from_extension_bytes(const std::uint8_t* bytes, std::size_t count);

// The whole state: the flag, then the extension.
std::vector<std::uint8_t> plugin_state_bytes(const plugin_state& state);
// The state that `count` bytes hold, as the VST 3 plugin reads it: fewer bytes than the flag
// give every default (not bypassed), as the first release read them; after the flag, what the
// extension holds, or the defaults when it is absent, cut short or garbled.
plugin_state plugin_state_from_bytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace hushwell
