/*
 * Owns one plug-in instance and turns whole test signals into the block calls it receives. run()
 * cuts the signal into blocks, adds bypass changes and hands each block to process(), which builds
 * the bus structures and calls the plug-in. The plug-in keeps its state between calls, so
 * consecutive blocks continue one stream.
 */
#include "processor_host.h"

#include <algorithm>

#include "public.sdk/source/common/memorystream.h"

namespace hushwell::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

processor_host::processor_host(FUnknown* context, bool initialize)
    : plugin_(owned(new hushwell::processor)) {
  if (initialize) plugin_->initialize(context);
}

// Deactivation comes before terminate(), whatever state the test left the plug-in in.
processor_host::~processor_host() {
  plugin_->setActive(false);
  plugin_->terminate();
}

tresult processor_host::arrange(SpeakerArrangement arrangement) {
  return plugin_->setBusArrangements(&arrangement, 1, &arrangement, 1);
}

tresult processor_host::setup(double rate_hz, int32 max_block_samples) {
  ProcessSetup setup{kRealtime, kSample32, max_block_samples, rate_hz};
  return plugin_->setupProcessing(setup);
}

// The answer is setActive()'s alone; setProcessing() is called even when activation was refused.
tresult processor_host::activate(bool on) {
  const tresult result = plugin_->setActive(on);
  plugin_->setProcessing(on);
  return result;
}

std::uint64_t processor_host::process(const channels& inputs, channels& outputs, bool in_place,
                                      std::uint64_t input_silence, IParameterChanges* changes) {
  // The first channel sets the block length, so the others must be at least as long.
  const size_t count = inputs.empty() ? 0 : inputs.front().size();
  outputs.assign(inputs.size(), std::vector<float>(count, -9.0f));  // garbage to overwrite
  // In place, the plug-in overwrites this copy, so the caller's inputs stay intact.
  channels shared = inputs;
  std::vector<float*> in_pointers, out_pointers;
  for (size_t ch = 0; ch < inputs.size(); ++ch) {
    in_pointers.push_back(in_place ? shared[ch].data() : const_cast<float*>(inputs[ch].data()));
    out_pointers.push_back(in_place ? shared[ch].data() : outputs[ch].data());
  }
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = static_cast<int32>(inputs.size());
  in.channelBuffers32 = in_pointers.data();
  in.silenceFlags = input_silence;
  out.channelBuffers32 = out_pointers.data();
  ProcessData data = block(&in, &out, static_cast<int32>(count));
  data.inputParameterChanges = changes;
  plugin_->process(data);
  if (in_place) outputs = shared;
  return out.silenceFlags;
}

channels processor_host::run(const channels& input, const std::vector<std::uint32_t>& block_sizes,
                             const std::vector<std::size_t>& bypass_toggles, bool in_place) {
  const size_t length = input.front().size();
  channels output(input.size());
  size_t next_toggle = 0;
  bool bypass = false;
  for (size_t done = 0, block = 0; done < length; ++block) {
    // Sizes {128, 7, 100} cut 300 samples into 128, 7, 100 and 65. A zero size sends an empty
    // block; at least one size must be nonzero for the loop to end.
    const size_t count = std::min<size_t>(block_sizes[block % block_sizes.size()], length - done);
    channels in(input.size()), out;
    for (size_t ch = 0; ch < input.size(); ++ch) {
      in[ch].assign(input[ch].begin() + done, input[ch].begin() + done + count);
    }
    std::optional<parameter_changes> changes;
    // One toggle at most per block: with 256-sample blocks, 9000 and 9100 both lie in the block
    // from 8960, so the second switches at 9216.
    if (next_toggle < bypass_toggles.size() && bypass_toggles[next_toggle] < done + count) {
      bypass = !bypass;
      ++next_toggle;
      changes.emplace(0, std::vector<parameter_changes::point>{{0, bypass ? 1.0 : 0.0}});
    }
    process(in, out, in_place, 0, changes ? &*changes : nullptr);
    for (size_t ch = 0; ch < input.size(); ++ch) {
      output[ch].insert(output[ch].end(), out[ch].begin(), out[ch].end());
    }
    done += count;
  }
  return output;
}

bool processor_host::bypassed() {
  MemoryStream stream;
  plugin_->getState(&stream);
  char8 bytes[2] = {};
  // Writing left the stream at its end; reading starts over from the first byte.
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  stream.read(bytes, 2, nullptr);
  return bytes[1] != 0;
}

std::vector<float> delayed(const std::vector<float>& signal, std::size_t samples) {
  std::vector<float> result(signal.size(), 0.0f);
  // A delay as long as the signal or longer leaves only zeros.
  for (size_t i = samples; i < signal.size(); ++i) result[i] = signal[i - samples];
  return result;
}

}  // namespace hushwell::test
