/*
 * Converts the bypass flag to and from its two saved bytes and moves them through a host stream,
 * treating a partial transfer as a failure.
 */
#include "vst3/state/component_state.h"

#include <array>

#include "dsp/state_layout.h"
#include "vst3/state/whole_transfer.h"

namespace hushwell {

using Steinberg::kResultFalse;
using Steinberg::kResultOk;

Steinberg::tresult write_component_state(Steinberg::IBStream* stream, bool bypass) {
  if (stream == nullptr) return kResultFalse;
  const auto bytes = bypass_flag_bytes(bypass);
  return write_whole(*stream, bytes.data(), component_state_size_bytes) ? kResultOk : kResultFalse;
}

component_state_read read_component_state(Steinberg::IBStream* stream) {
  if (stream == nullptr) return {kResultFalse, std::nullopt};
  std::array<std::uint8_t, bypass_flag_size_bytes> bytes{};
  // Returns before decoding, so a single byte that did arrive cannot switch bypass on.
  if (!read_whole(*stream, bytes.data(), component_state_size_bytes)) return {kResultFalse, false};
  return {kResultOk, bypass_from_flag_bytes(bytes)};
}

}  // namespace hushwell
