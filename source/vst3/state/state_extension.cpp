#include "vst3/state/state_extension.h"

#include <array>

namespace vst3::voicedenoiser {

using Steinberg::int32;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

namespace {

constexpr std::uint16_t version_1_body_bytes = 2;

}  // namespace

Steinberg::tresult write_state_extension(Steinberg::IBStream* stream,
                                         const saved_settings& settings) {
  if (stream == nullptr) return kResultFalse;
  const std::array<std::uint8_t, state_extension_size_bytes> bytes = {
      static_cast<std::uint8_t>(state_extension_version >> 8),
      static_cast<std::uint8_t>(state_extension_version & 0xff),
      0,
      version_1_body_bytes,
      static_cast<std::uint8_t>(settings.reduction_step),
      static_cast<std::uint8_t>(settings.low_latency ? 1 : 0)};
  int32 written = 0;
  stream->write(const_cast<std::uint8_t*>(bytes.data()), state_extension_size_bytes, &written);
  return written == state_extension_size_bytes ? kResultOk : kResultFalse;
}

saved_settings read_state_extension(Steinberg::IBStream* stream) {
  const saved_settings defaults;
  if (stream == nullptr) return defaults;
  std::array<std::uint8_t, state_extension_size_bytes> bytes{};
  int32 read = 0;
  // Judged by the byte count alone, as the flag is.
  stream->read(bytes.data(), state_extension_size_bytes, &read);
  if (read != state_extension_size_bytes) return defaults;
  const unsigned version = (unsigned{bytes[0]} << 8) | bytes[1];
  const unsigned body_bytes = (unsigned{bytes[2]} << 8) | bytes[3];
  if (version < 1 || body_bytes < version_1_body_bytes) return defaults;
  saved_settings settings;
  settings.reduction_step = bytes[4];
  if (settings.reduction_step > reduction_full_step || bytes[5] > 1) return defaults;
  settings.low_latency = bytes[5] == 1;
  return settings;
}

}  // namespace vst3::voicedenoiser
