#include "processor.h"

#include <algorithm>
#include <array>

#include "controller/parameter_ids.h"
#include "hushwell_sample_guard.h"
#include "module/class_ids.h"
#include "module/diagnostic_log.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor/component_state.h"
#include "processor/reduction_steps.h"
#include "processor/state_extension.h"

namespace vst3::voicedenoiser {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 max_channels = 64;  // one per bit of a speaker arrangement

template <typename sample>
bool all_zero(const sample* samples, int32 count) {
  return std::all_of(samples, samples + count, [](sample value) { return value == sample{0}; });
}

template <typename sample>
uint64 silence_flags(sample** channels, int32 channel_count, int32 count) {
  uint64 silence = 0;
  for (int32 ch = 0; ch < channel_count && count > 0; ++ch) {
    if (channels[ch] != nullptr && all_zero(channels[ch], count)) silence |= uint64{1} << ch;
  }
  return silence;
}

}  // namespace

processor::processor() : reduction_step(reduction_full_step) {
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
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue
                                                                            : kResultFalse;
}

uint32 PLUGIN_API processor::getLatencySamples() {
  ensure_built();
  if (!active && prepared_low_latency != low_latency.load()) prepare();
  return path.latency_samples();
}

uint32 PLUGIN_API processor::getTailSamples() {
  return getLatencySamples();
}

tresult PLUGIN_API processor::setState(IBStream* state) {
  const component_state_read restored = read_component_state(state);
  if (restored.bypass) {
    bypass.store(*restored.bypass);
    // After the flag: what this release added, or the defaults for an older project.
    const saved_settings settings = read_state_extension(state);
    reduction_step.store(settings.reduction_step);
    low_latency.store(settings.low_latency);
  }
  return restored.result;
}

tresult PLUGIN_API processor::getState(IBStream* state) {
  const tresult result = write_component_state(state, bypass.load());
  if (result != kResultOk) return result;
  return write_state_extension(state, {reduction_step.load(), low_latency.load()});
}

tresult PLUGIN_API processor::process(ProcessData& data) {
  // Near-silent input must cost what loud input costs, in the rate converters and the runtime
  // alike: no subnormal arithmetic during the call. The host's setting comes back on return.
  const hushwell::scoped_flush_denormals flush;
  read_parameter_changes(data.inputParameterChanges);
  if (data.numOutputs <= 0 || data.outputs == nullptr) return kResultOk;
  AudioBusBuffers& out = data.outputs[0];
  const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
  const bool wide = data.symbolicSampleSize == kSample64;
  const bool has_input =
      in != nullptr && (wide ? in->channelBuffers64 != nullptr : in->channelBuffers32 != nullptr);
  const bool has_output = wide ? out.channelBuffers64 != nullptr : out.channelBuffers32 != nullptr;
  // A host's negative count means no channels, not a huge unsigned one.
  const int32 in_channels = has_input ? std::clamp(in->numChannels, 0, max_channels) : 0;
  const int32 out_channels = has_output ? std::clamp(out.numChannels, 0, max_channels) : 0;
  const int32 count = std::max(data.numSamples, 0);
  if (wide) {
    process_64(data, in_channels, out_channels, count);
    // A channel is flagged silent only when its block really is all zero.
    out.silenceFlags = silence_flags(out.channelBuffers64, out_channels, count);
    return kResultOk;
  }

  // Every output channel goes through its engine; a silent or missing input goes in as zeros,
  // so that what the engine still holds keeps playing on time.
  std::array<const float*, max_channels> inputs{};
  for (int32 ch = 0; ch < std::min(in_channels, out_channels); ++ch) {
    const bool silent = (in->silenceFlags >> ch) & 1;
    inputs[ch] = silent ? nullptr : in->channelBuffers32[ch];
  }
  path.process(inputs.data(), out.channelBuffers32, static_cast<uint32>(out_channels),
               static_cast<uint32>(count), bypass.load(std::memory_order_relaxed),
               reduction_gain_from_step(reduction_step.load(std::memory_order_relaxed)));

  // A channel is flagged silent only when its block really is all zero: a delayed output
  // still sounds after its input went quiet.
  out.silenceFlags = silence_flags(out.channelBuffers32, out_channels, count);
  return kResultOk;
}

void processor::process_64(ProcessData& data, int32 in_channels, int32 out_channels, int32 count) {
  const AudioBusBuffers* in = data.inputs;
  double** outputs = data.outputs[0].channelBuffers64;
  // The path's channels go through the prepared 32-bit memory; any others are silent.
  const int32 path_channels = std::min(out_channels, static_cast<int32>(prepared_channels));
  for (int32 ch = path_channels; ch < out_channels; ++ch) {
    if (outputs[ch] != nullptr) std::fill_n(outputs[ch], count, 0.0);
  }
  if (prepared_block_samples == 0) {
    for (int32 ch = 0; ch < path_channels; ++ch) {
      if (outputs[ch] != nullptr) std::fill_n(outputs[ch], count, 0.0);
    }
    return;
  }
  const bool bypassed = bypass.load(std::memory_order_relaxed);
  const float gain = reduction_gain_from_step(reduction_step.load(std::memory_order_relaxed));
  std::array<const float*, max_channels> piece_inputs{};
  std::array<float*, max_channels> piece_outputs{};
  for (int32 offset = 0; offset < count;) {
    const int32 piece = std::min(count - offset, static_cast<int32>(prepared_block_samples));
    for (int32 ch = 0; ch < path_channels; ++ch) {
      float* scratch_in = sample64_inputs.data() + size_t(ch) * prepared_block_samples;
      const bool silent = ch >= in_channels || ((in->silenceFlags >> ch) & 1) != 0 ||
                          in->channelBuffers64[ch] == nullptr;
      if (!silent) {
        // NaN and infinities count as silence as on the 32-bit path; finite values beyond the
        // float range take its largest.
        const double* from = in->channelBuffers64[ch] + offset;
        for (int32 i = 0; i < piece; ++i) scratch_in[i] = hushwell::float_sample(from[i]);
      }
      piece_inputs[ch] = silent ? nullptr : scratch_in;
      piece_outputs[ch] = outputs[ch] != nullptr
                              ? sample64_outputs.data() + size_t(ch) * prepared_block_samples
                              : nullptr;
    }
    path.process(piece_inputs.data(), piece_outputs.data(), static_cast<uint32>(path_channels),
                 static_cast<uint32>(piece), bypassed, gain);
    for (int32 ch = 0; ch < path_channels; ++ch) {
      if (piece_outputs[ch] != nullptr) {
        std::copy_n(piece_outputs[ch], piece, outputs[ch] + offset);
      }
    }
    offset += piece;
  }
}

void processor::read_parameter_changes(IParameterChanges* changes) {
  if (changes == nullptr) return;
  for (int32 i = 0; i < changes->getParameterCount(); ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr) continue;
    const int32 points = queue->getPointCount();
    if (points <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    // The whole block takes the last point's value (the reduction glides to it); a NaN
    // compares false: not bypassed, not low latency, nothing removed.
    if (queue->getPoint(points - 1, offset, value) != kResultOk) continue;
    switch (queue->getParameterId()) {
      case bypass_parameter_id:
        bypass.store(value > 0.5);
        break;
      case reduction_parameter_id:
        reduction_step.store(reduction_step_from_normalized(value));
        break;
      case low_latency_parameter_id:
        low_latency.store(value > 0.5);
        break;
      default:
        break;
    }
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
  prepared_low_latency = low_latency.load();
  path.prepare(
      rate_hz, static_cast<uint32>(block),
      {bypass.load(), reduction_gain_from_step(reduction_step.load()), prepared_low_latency});
  // The 64-bit edges: whole pieces for every channel of the path, allocated here, not in process.
  prepared_channels = path.channel_count();
  prepared_block_samples = static_cast<uint32>(block);
  sample64_inputs.assign(size_t(prepared_channels) * prepared_block_samples, 0.0f);
  sample64_outputs.assign(size_t(prepared_channels) * prepared_block_samples, 0.0f);
}

}  // namespace vst3::voicedenoiser
