#include "vst3/state/component_state.h"

#include <array>

#include "dsp/state_layout.h"

namespace vst3::voicedenoiser {

using Steinberg::int32;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

// A transfer is judged only by the byte count that the stream reports, whatever result code
// the stream's own call returns (as the SDK's IBStreamer, which the first release used, judges
// it).

Steinberg::tresult write_component_state(Steinberg::IBStream* stream, bool bypass) {
  if (stream == nullptr) return kResultFalse;
  const auto bytes = bypass_flag_bytes(bypass);
  int32 written = 0;
  stream->write(const_cast<std::uint8_t*>(bytes.data()), component_state_size_bytes, &written);
  return written == component_state_size_bytes ? kResultOk : kResultFalse;
}

component_state_read read_component_state(Steinberg::IBStream* stream) {
  if (stream == nullptr) return {kResultFalse, std::nullopt};
  std::array<std::uint8_t, bypass_flag_size_bytes> bytes{};
  int32 read = 0;
  stream->read(bytes.data(), component_state_size_bytes, &read);
  if (read != component_state_size_bytes) return {kResultFalse, false};
  return {kResultOk, bypass_from_flag_bytes(bytes)};
}

}  // namespace vst3::voicedenoiser
