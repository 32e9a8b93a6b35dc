#include "processor.h"

#include <algorithm>
#include <array>

#include "controller/parameter_ids.h"
#include "module/class_ids.h"
#include "module/diagnostic_log.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor/component_state.h"

namespace vst3::voicedenoiser {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 max_channels = 64;  // one per bit of a speaker arrangement

bool all_zero(const float* samples, int32 count) {
  return std::all_of(samples, samples + count, [](float sample) { return sample == 0.0f; });
}

}  // namespace

processor::processor() {
  processContextRequirements |= IProcessContextRequirements::kNeedContinousTimeSamples;
  processContextRequirements |= IProcessContextRequirements::kNeedSamplesToNextClock;
  setControllerClass(controller_class_id);
}

tresult PLUGIN_API processor::initialize(FUnknown* context) {
  const tresult result = AudioEffect::initialize(context);
  if (result != kResultOk) return result;
  addAudioInput(STR16("In"), SpeakerArr::kMono, kMain, BusInfo::kDefaultActive);
  addAudioOutput(STR16("Out"), SpeakerArr::kMono, kMain, BusInfo::kDefaultActive);
  return kResultOk;
}

tresult PLUGIN_API processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) {
  if (numIns < 0 || numOuts < 0) return kInvalidArgument;
  if (numIns > static_cast<int32>(audioInputs.size()) ||
      numOuts > static_cast<int32>(audioOutputs.size())) {
    return kResultFalse;
  }
  // Rebuilding under a running audio thread would pull the engines from under it.
  if (active) return kResultFalse;
  if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) {
    return kInvalidArgument;
  }
  // Every output bus follows the input bus of its index, whatever was asked for it.
  for (int32 i = 0; i < numIns && i < static_cast<int32>(audioInputs.size()); ++i) {
    if (auto* input = getAudioInput(i)) input->setArrangement(inputs[i]);
    if (auto* output = getAudioOutput(i)) output->setArrangement(inputs[i]);
  }
  const bool built_all = build(input_channel_count());
  return built_all && buses_carry(inputs, numIns, outputs, numOuts) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API processor::setupProcessing(ProcessSetup& setup) {
  const tresult result = AudioEffect::setupProcessing(setup);
  // While active (a host quirk) the engines keep their set-up until the next activation.
  if (built && !active) prepare();
  return result;
}

tresult PLUGIN_API processor::setActive(TBool state) {
  if (state) {
    ensure_built();
    prepare();
  }
  active = state != 0;
  return AudioEffect::setActive(state);
}

tresult PLUGIN_API processor::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API processor::getLatencySamples() {
  ensure_built();
  return path.latency_samples();
}

uint32 PLUGIN_API processor::getTailSamples() {
  return getLatencySamples();
}

tresult PLUGIN_API processor::setState(IBStream* state) {
  const component_state_read restored = read_component_state(state);
  if (restored.bypass) bypass.store(*restored.bypass);
  return restored.result;
}

tresult PLUGIN_API processor::getState(IBStream* state) {
  return write_component_state(state, bypass.load());
}

tresult PLUGIN_API processor::process(ProcessData& data) {
  read_bypass_changes(data.inputParameterChanges);
  if (data.numOutputs <= 0 || data.outputs == nullptr) return kResultOk;
  AudioBusBuffers& out = data.outputs[0];
  const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
  const int32 in_channels = in != nullptr && in->channelBuffers32 != nullptr ? in->numChannels : 0;
  const int32 out_channels =
      out.channelBuffers32 != nullptr ? std::min(out.numChannels, max_channels) : 0;
  const int32 count = std::max(data.numSamples, 0);

  // Every output channel goes through its engine; a silent or missing input goes in as zeros,
  // so that what the engine still holds keeps playing on time.
  std::array<const float*, max_channels> inputs{};
  for (int32 ch = 0; ch < std::min(in_channels, out_channels); ++ch) {
    const bool silent = (in->silenceFlags >> ch) & 1;
    inputs[ch] = silent ? nullptr : in->channelBuffers32[ch];
  }
  path.process(inputs.data(), out.channelBuffers32, static_cast<uint32>(out_channels),
               static_cast<uint32>(count), bypass.load(std::memory_order_relaxed));

  // A channel is flagged silent only when its block really is all zero: a delayed output
  // still sounds after its input went quiet.
  uint64 silence = 0;
  for (int32 ch = 0; ch < out_channels && count > 0; ++ch) {
    const float* samples = out.channelBuffers32[ch];
    if (samples != nullptr && all_zero(samples, count)) silence |= uint64{1} << ch;
  }
  out.silenceFlags = silence;
  return kResultOk;
}

void processor::read_bypass_changes(IParameterChanges* changes) {
  if (changes == nullptr) return;
  for (int32 i = 0; i < changes->getParameterCount(); ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr || queue->getParameterId() != bypass_parameter_id) continue;
    const int32 points = queue->getPointCount();
    if (points <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    // The whole block takes the last point's state; a NaN compares false: not bypassed.
    if (queue->getPoint(points - 1, offset, value) == kResultOk) bypass.store(value > 0.5);
  }
}

// Whether the buses now carry the requested arrangements: kResultTrue says so to the host,
// kResultFalse sends it to read back the ones the plugin adapted.
bool processor::buses_carry(const SpeakerArrangement* inputs, int32 numIns,
                            const SpeakerArrangement* outputs, int32 numOuts) {
  const auto carries = [](AudioBus* bus, SpeakerArrangement arrangement) {
    return bus != nullptr && bus->getArrangement() == arrangement;
  };
  for (int32 i = 0; i < numIns; ++i) {
    if (!carries(getAudioInput(i), inputs[i])) return false;
  }
  for (int32 i = 0; i < numOuts; ++i) {
    if (!carries(getAudioOutput(i), outputs[i])) return false;
  }
  return true;
}

uint32 processor::input_channel_count() {
  SpeakerArrangement arrangement = 0;
  if (auto* input = getAudioInput(0)) arrangement = input->getArrangement();
  return static_cast<uint32>(SpeakerArr::getChannelCount(arrangement));
}

void processor::ensure_built() {
  // Also when the buses changed since (a latency asked before initialize built for none).
  const uint32 channel_count = std::min<uint32>(input_channel_count(), max_channels);
  if (!built || path.channel_count() != channel_count) build(channel_count);
}

bool processor::build(uint32 channel_count) {
  const std::string failure = path.build(std::min<uint32>(channel_count, max_channels));
  if (!failure.empty()) log_message("%s", failure.c_str());
  built = true;
  prepare();
  return failure.empty();
}

void processor::prepare() {
  // The host's rate in whole hertz, cut toward zero; a rate no engine can take (also NaN)
  // becomes 0, which the engines refuse, leaving the delayed input. Longer blocks than the
  // prepared one go through in pieces, so an absurd maximum need not be allocated.
  constexpr int32 largest_prepared_block = 1 << 15;
  const double rate = processSetup.sampleRate;
  const uint32 rate_hz = rate >= 1.0 && rate <= 1.0e9 ? static_cast<uint32>(rate) : 0;
  const int32 block = std::clamp(processSetup.maxSamplesPerBlock, 1, largest_prepared_block);
  path.prepare(rate_hz, static_cast<uint32>(block), bypass.load());
}

}  // namespace vst3::voicedenoiser
