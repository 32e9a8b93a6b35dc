#include "processor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

#include "dsp/parameter_ids.h"
#include "dsp/reduction_steps.h"
#include "engine/sample_rate_converter.h"
#include "hushwell_sample_guard.h"
#include "loading/bound_runtime.h"
#include "loading/bundled_runtime.h"
#include "loading/diagnostic_log.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "vst3/controller/low_latency_message.h"
#include "vst3/module/class_ids.h"
#include "vst3/state/plugin_state.h"

namespace hushwell {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 max_channels = 64;  // one per bit of a speaker arrangement

// Zero by its bits, not by comparison: process() runs with subnormals read as zero, and a
// subnormal sample is still sound the host must not drop.
template <typename sample>
bool all_zero(const sample* samples, int32 count) {
  using bits = std::conditional_t<sizeof(sample) == 4, std::uint32_t, std::uint64_t>;
  constexpr bits magnitude = std::numeric_limits<bits>::max() >> 1;  // all but the sign
  return std::all_of(samples, samples + count,
                     [](sample value) { return (std::bit_cast<bits>(value) & magnitude) == 0; });
}

template <typename sample>
uint64 silence_flags(sample** channels, int32 channel_count, int32 count) {
  uint64 silence = 0;
  for (int32 ch = 0; ch < channel_count && count > 0; ++ch) {
    if (channels[ch] != nullptr && all_zero(channels[ch], count)) silence |= uint64{1} << ch;
  }
  return silence;
}

std::string utf8(const std::filesystem::path& file) {
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

tresult copy_text(const std::string& text, char8* out, int32 size) {
  if (out == nullptr || size <= 0) return kInvalidArgument;
  const size_t length = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::copy_n(text.data(), length, out);
  out[length] = 0;
  return length == text.size() ? kResultOk : kResultFalse;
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
  try {
    addAudioInput(STR16("In"), SpeakerArr::kMono, kMain, BusInfo::kDefaultActive);
    addAudioOutput(STR16("Out"), SpeakerArr::kMono, kMain, BusInfo::kDefaultActive);
  } catch (const std::bad_alloc&) {
    // As if never initialized: the host may try again.
    removeAudioBusses();
    AudioEffect::terminate();
    return kOutOfMemory;
  }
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
  if (built && !active && !prepare()) return kResultFalse;
  return result;
}

tresult PLUGIN_API processor::setActive(TBool state) {
  if (state) {
    // Engines that could not be built (out of memory, say) get another chance here.
    ensure_built(true);
    if (!prepare()) {
      active = false;  // refused: the host may set up and activate again
      return kResultFalse;
    }
  }
  active = state != 0;
  return AudioEffect::setActive(state);
}

tresult PLUGIN_API processor::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue
                                                                            : kResultFalse;
}

uint32 PLUGIN_API processor::getLatencySamples() {
  ensure_built(false);
  if (!active && prepared_low_latency != low_latency.load()) prepare();
  return path.latency_samples();
}

uint32 PLUGIN_API processor::getTailSamples() {
  return getLatencySamples();
}

tresult PLUGIN_API processor::setState(IBStream* state) {
  // The controller reads the same bytes with the same reader and shows what this applies.
  const plugin_state_read restored = read_plugin_state(state);
  if (restored.values) {
    bypass.store(restored.values->bypass);
    reduction_step.store(restored.values->settings.reduction_step);
    low_latency.store(restored.values->settings.low_latency);
  }
  return restored.result;
}

tresult PLUGIN_API processor::getState(IBStream* state) {
  return write_plugin_state(state, {bypass.load(), {reduction_step.load(), low_latency.load()}});
}

tresult PLUGIN_API processor::notify(IMessage* message) {
  if (message == nullptr || !FIDStringsEqual(message->getMessageID(), low_latency_message_id)) {
    return AudioEffect::notify(message);
  }
  IAttributeList* attributes = message->getAttributes();
  int64 on = 0;
  if (attributes == nullptr || attributes->getInt(low_latency_message_on, on) != kResultOk) {
    return kResultFalse;
  }
  low_latency.store(on != 0);
  return kResultOk;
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
        bypass.store(switch_on(value));
        break;
      case reduction_parameter_id:
        reduction_step.store(reduction_step_from_normalized(value));
        break;
      case low_latency_parameter_id:
        low_latency.store(switch_on(value));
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

void processor::ensure_built(bool retry_failed) {
  // Also when the buses changed since (a latency asked before initialize built for none).
  const uint32 channel_count = std::min<uint32>(input_channel_count(), max_channels);
  if (!built || path.channel_count() != channel_count || (retry_failed && !engines_built)) {
    build(channel_count);
  }
}

bool processor::build(uint32 channel_count) {
  try {
    engines_built = build_engines(std::min<uint32>(channel_count, max_channels));
  } catch (...) {  // out of memory for a path or a message: never into the host
    engines_built = false;
    pass_through_because("Out of memory building the denoiser.");
  }
  built = true;
  const bool prepared = prepare();
  return engines_built && prepared;
}

// The module's runtime first; when it loads but cannot build its effect on this machine, the
// runtime that the bundle carries, from then on for this instance (building NVIDIA's effect
// may take long, and fails the same way each time). A failure is the plugin's reason to pass
// its input through.
bool processor::build_engines(uint32 channel_count) {
  if (prefer_bundled_runtime) {
    if (std::optional<effect_source> bundled = bundled_effect_source()) {
      engine_source = *bundled;
      if (path.build(channel_count, engine_source)) return true;
      pass_through_because(path.failure());
      return false;
    }
    prefer_bundled_runtime = false;
  }
  engine_source = bound_effect_source();
  if (path.build(channel_count, engine_source)) return true;
  const std::string failure = path.failure();
  const std::optional<effect_source> bundled = bundled_effect_source();
  if (!bundled) {
    pass_through_because(failure.c_str());
    return false;
  }
  const effect_source failed = engine_source;
  engine_source = *bundled;
  if (!path.build(channel_count, engine_source)) {
    const std::string both = failure + " The bundled runtime " + utf8(engine_source.library_file) +
                             " failed too: " + path.failure();
    pass_through_because(both.c_str());
    return false;
  }
  prefer_bundled_runtime = true;
  log_message(
      "The runtime %s cannot build its effect here (%s); using the bundled runtime %s "
      "with the model %s.",
      utf8(failed.library_file).c_str(), failure.c_str(), utf8(engine_source.library_file).c_str(),
      utf8(engine_source.model_file).c_str());
  return true;
}

// Logged once when it first applies; again only after the plugin denoised in between.
void processor::pass_through_because(const char* reason) {
  std::snprintf(pass_through_reason.data(), pass_through_reason.size(), "%s", reason);
  if (reason[0] == '\0') {
    last_logged[0] = '\0';
  } else {
    log_once(reason);
  }
}

tresult PLUGIN_API processor::getRuntimeFile(char8* text, int32 size) {
  try {
    return copy_text(built ? utf8(engine_source.library_file) : std::string(), text, size);
  } catch (...) {
    return kOutOfMemory;
  }
}

tresult PLUGIN_API processor::getModelFile(char8* text, int32 size) {
  try {
    return copy_text(built ? utf8(engine_source.model_file) : std::string(), text, size);
  } catch (...) {
    return kOutOfMemory;
  }
}

tresult PLUGIN_API processor::getPassThroughReason(char8* text, int32 size) {
  return copy_text(pass_through_reason.data(), text, size);
}

bool processor::prepare() {
  // The host's rate in whole hertz, cut toward zero; a rate no engine can take (also NaN)
  // becomes 0, which the engines refuse, leaving the delayed input. Longer blocks than the
  // prepared one go through in pieces, so an absurd maximum need not be allocated.
  constexpr int32 largest_prepared_block = 1 << 15;
  const double rate = processSetup.sampleRate;
  const uint32 rate_hz = rate >= 1.0 && rate <= 1.0e9 ? static_cast<uint32>(rate) : 0;
  const int32 block = std::clamp(processSetup.maxSamplesPerBlock, 1, largest_prepared_block);
  prepared_low_latency = low_latency.load();
  prepared_channels = 0;
  prepared_block_samples = 0;
  const denoising_path::readiness readiness = path.prepare(
      rate_hz, static_cast<uint32>(block),
      {bypass.load(), reduction_gain_from_step(reduction_step.load()), prepared_low_latency});
  std::array<char, 200> line{};
  if (readiness == denoising_path::readiness::denoising || path.channel_count() == 0) {
    if (engines_built) pass_through_because("");
  } else if (readiness == denoising_path::readiness::passing_through && engines_built) {
    if (!sample_rate_converter::supports_rates(rate_hz, denoiser_channel::model_rate_hz)) {
      std::snprintf(line.data(), line.size(),
                    "The sample rate of %.6g Hz cannot be converted to the denoiser's %u Hz; the "
                    "input passes through delayed.",
                    rate, denoiser_channel::model_rate_hz);
    } else {
      std::snprintf(line.data(), line.size(),
                    "The denoiser cannot be set up for %u Hz with blocks of %d samples; the input "
                    "passes through delayed.",
                    rate_hz, block);
    }
    pass_through_because(line.data());
  }
  // The 64-bit edges: whole pieces for every channel of the path, allocated here, not in process.
  bool have_memory = readiness != denoising_path::readiness::unprepared;
  if (have_memory) {
    const size_t samples = size_t(path.channel_count()) * static_cast<uint32>(block);
    try {
      sample64_inputs.assign(samples, 0.0f);
      sample64_outputs.assign(samples, 0.0f);
    } catch (const std::bad_alloc&) {
      have_memory = false;
    }
  }
  if (!have_memory) {
    // Silence, not a half-made set-up, until a set-up succeeds.
    path.unprepare();
    sample64_inputs = {};
    sample64_outputs = {};
    std::snprintf(line.data(), line.size(),
                  "Out of memory setting up for %u Hz with blocks of %d samples; the plugin "
                  "stays silent until a set-up succeeds.",
                  rate_hz, block);
    pass_through_because(line.data());
    return false;
  }
  prepared_channels = path.channel_count();
  prepared_block_samples = static_cast<uint32_t>(block);
  return true;
}

// The same failure at every set-up would repeat its line at each; the log allocates, so out of
// memory it may stay silent, but it never throws into the host.
void processor::log_once(const char* line) {
  if (std::strncmp(line, last_logged.data(), last_logged.size()) == 0) return;
  std::snprintf(last_logged.data(), last_logged.size(), "%s", line);
  try {
    log_message("%s", line);
  } catch (...) {
    last_logged[0] = '\0';
  }
}

}  // namespace hushwell
