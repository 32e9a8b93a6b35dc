#include "vst3/state/state_extension.h"

#include <array>

namespace vst3::voicedenoiser {

using Steinberg::int32;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

namespace {

constexpr int32 extension_bytes = static_cast<int32>(state_extension_size_bytes);

}  // namespace

Steinberg::tresult write_state_extension(Steinberg::IBStream* stream,
                                         const saved_settings& settings) {
  if (stream == nullptr) return kResultFalse;
  const auto bytes = state_extension_bytes(settings);
  int32 written = 0;
  stream->write(const_cast<std::uint8_t*>(bytes.data()), extension_bytes, &written);
  return written == extension_bytes ? kResultOk : kResultFalse;
}

saved_settings read_state_extension(Steinberg::IBStream* stream) {
  if (stream == nullptr) return {};
  std::array<std::uint8_t, state_extension_size_bytes> bytes{};
  int32 read = 0;
  // Judged by the byte count alone, as the flag is.
  stream->read(bytes.data(), extension_bytes, &read);
  if (read != extension_bytes) return {};
  return settings_from_extension_bytes(bytes.data(), bytes.size());
}

}  // namespace vst3::voicedenoiser
