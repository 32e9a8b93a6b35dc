/*
 * Packs the plugin's settings into bytes and reads them back. A state is the bypass flag followed
 * by an extension: version and body length, both high byte first, then the reduction step and the
 * low latency switch. Reading falls back to defaults for what it cannot use, and the flag and the
 * extension are judged separately.
 */
#include "dsp/state_layout.h"

#include <algorithm>

namespace hushwell {
namespace {

constexpr std::uint16_t version_1_body_bytes = 2;

}  // namespace

std::array<std::uint8_t, bypass_flag_size_bytes> bypass_flag_bytes(bool bypass) {
  return {0, static_cast<std::uint8_t>(bypass ? 1 : 0)};
}

bool bypass_from_flag_bytes(const std::array<std::uint8_t, bypass_flag_size_bytes>& bytes) {
  // Either byte being non-zero counts as bypassed, although writing only sets the second.
  return bytes[0] != 0 || bytes[1] != 0;
}

std::array<std::uint8_t, state_extension_size_bytes> state_extension_bytes(
    const saved_settings& settings) {
  return {static_cast<std::uint8_t>(state_extension_version >> 8),
          static_cast<std::uint8_t>(state_extension_version & 0xff),
          0,
          version_1_body_bytes,
          static_cast<std::uint8_t>(settings.reduction_step),
          static_cast<std::uint8_t>(settings.low_latency ? 1 : 0)};
}

saved_settings settings_from_extension_bytes(const std::uint8_t* bytes, std::size_t count) {
  const saved_settings defaults;
  if (bytes == nullptr || count < state_extension_size_bytes) return defaults;
  const unsigned version = (unsigned{bytes[0]} << 8) | bytes[1];
  const unsigned body_bytes = (unsigned{bytes[2]} << 8) | bytes[3];
  // A higher version or a longer body is still read, so the first two body bytes must keep their
  // meaning in any later layout.
  if (version < 1 || body_bytes < version_1_body_bytes) return defaults;
  saved_settings settings;
  settings.reduction_step = bytes[4];
  // One bad value drops both settings: step 62 also discards a valid low latency switch.
  if (settings.reduction_step > reduction_full_step || bytes[5] > 1) return defaults;
  settings.low_latency = bytes[5] == 1;
  return settings;
}

std::vector<std::uint8_t> plugin_state_bytes(const plugin_state& state) {
  const auto flag = bypass_flag_bytes(state.bypass);
  const auto extension = state_extension_bytes(state.settings);
  std::vector<std::uint8_t> bytes(plugin_state_size_bytes);
  std::copy(extension.begin(), extension.end(), std::copy(flag.begin(), flag.end(), bytes.begin()));
  return bytes;
}

plugin_state plugin_state_from_bytes(const std::uint8_t* bytes, std::size_t count) {
  plugin_state state;
  if (bytes == nullptr || count < bypass_flag_size_bytes) return state;
  std::array<std::uint8_t, bypass_flag_size_bytes> flag{};
  std::copy_n(bytes, flag.size(), flag.begin());
  state.bypass = bypass_from_flag_bytes(flag);
  // A state of just the flag leaves a count of 0 here, which yields default settings and keeps the
  // bypass already read.
  state.settings =
      settings_from_extension_bytes(bytes + bypass_flag_size_bytes, count - bypass_flag_size_bytes);
  return state;
}

}  // namespace hushwell
