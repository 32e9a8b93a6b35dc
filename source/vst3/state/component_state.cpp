#include "vst3/state/component_state.h"

#include "base/source/fstreamer.h"

namespace vst3::voicedenoiser {

using Steinberg::IBStreamer;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

// IBStreamer carries a bool as a 16-bit integer and judges a transfer only by the byte count
// that the stream reports, whatever result code the stream's own call returns.

Steinberg::tresult write_component_state(Steinberg::IBStream* stream, bool bypass) {
  if (stream == nullptr) return kResultFalse;
  IBStreamer streamer(stream, kBigEndian);
  return streamer.writeBool(bypass) ? kResultOk : kResultFalse;
}

component_state_read read_component_state(Steinberg::IBStream* stream) {
  if (stream == nullptr) return {kResultFalse, std::nullopt};
  IBStreamer streamer(stream, kBigEndian);
  bool bypass = false;  // readBool leaves it false after a short read
  const bool complete = streamer.readBool(bypass);
  return {complete ? kResultOk : kResultFalse, bypass};
}

}  // namespace vst3::voicedenoiser
