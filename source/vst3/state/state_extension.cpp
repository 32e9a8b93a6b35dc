/*
 * Moves the extension as one block of fixed size between a stream and the settings, and leaves the
 * meaning of its bytes to dsp/state_layout.h.
 */
#include "vst3/state/state_extension.h"

#include <array>

#include "vst3/state/whole_transfer.h"

namespace hushwell {

using Steinberg::kResultFalse;
using Steinberg::kResultOk;

namespace {

constexpr Steinberg::int32 extension_bytes =
    static_cast<Steinberg::int32>(state_extension_size_bytes);

}  // namespace

Steinberg::tresult write_state_extension(Steinberg::IBStream* stream,
                                         const saved_settings& settings) {
  if (stream == nullptr) return kResultFalse;
  const auto bytes = state_extension_bytes(settings);
  return write_whole(*stream, bytes.data(), extension_bytes) ? kResultOk : kResultFalse;
}

saved_settings read_state_extension(Steinberg::IBStream* stream) {
  if (stream == nullptr) return {};
  // Bytes past this size, such as the tail of a later version's longer body, stay unread in the
  // stream, so they cannot spoil the settings before them.
  std::array<std::uint8_t, state_extension_size_bytes> bytes{};
  // Judged by the byte count alone, as the flag is.
  if (!read_whole(*stream, bytes.data(), extension_bytes)) return {};
  return settings_from_extension_bytes(bytes.data(), bytes.size());
}

}  // namespace hushwell
