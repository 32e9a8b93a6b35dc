/*
 * Builds the buffers of one process call, hands them to the plug-in and checks what comes back.
 * run_block fills the inputs from the delay model or from seeded noise, applies the pointers and
 * arrays the shape leaves out, and calls process. It then checks the result code, the bypass
 * state, the untouched inputs and the outputs. A modelled block goes to the model as begin_block,
 * one engine_block for each engine channel with an output, and end_block; the input must be
 * generated before that, because engine_block advances the stream positions it is read from.
 */
#include "host_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "fuzz_failure.h"
#include "fuzz_input.h"
#include "process_data.h"
#include "public.sdk/source/common/memorystream.h"

namespace hushwell::fuzz {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 max_engines = 64;  // the processor's limit, one per speaker bit

using buffer = std::vector<float>;

float garbage(std::uint64_t seed) {
  // Maps the hash linearly onto -2 to 2: 0 gives -2 and 2^31 gives 0. The same seed gives the same
  // sample, so an input replays identically.
  return static_cast<float>(mix_bits(seed) / 4294967296.0 * 4.0 - 2.0);
}

// A quarter special values, a quarter huge (+-3e38 times the garbage's sign), a quarter
// subnormal noise, a quarter garbage.
float wild(std::uint64_t seed) {
  constexpr float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min(),
                                1e20f,
                                -0.0f,
                                3e38f,
                                -3e38f,
                                1e-38f,
                                -std::numeric_limits<float>::quiet_NaN()};
  const std::uint32_t bits = mix_bits(seed);
  switch (bits % 4) {
    case 0:
      // The shift takes the index from other bits than the case. In this case bits is a multiple
      // of 4, so bits % 12 would only reach entries 0, 4 and 8.
      return specials[(bits >> 8) % std::size(specials)];
    case 1:
      return garbage(seed) < 0.0f ? -3e38f : 3e38f;
    case 2:
      return 1e-38f * garbage(seed);
    default:
      return garbage(seed);
  }
}

// Buffers and the bus records that point into them, for one direction.
struct buses {
  // Owns the samples. The pointers lead into these buffers and the records into the pointers, so
  // none of the vectors may be resized once they are wired up.
  std::vector<std::vector<buffer>> channels;  // [bus][channel]
  std::vector<std::vector<float*>> pointers;  // [bus][channel]
  std::vector<AudioBusBuffers> records;
};

// Bus 0 takes the given channel count and a second bus has two channels. With 0 samples the
// buffers are empty and data() may be null.
void allocate(buses& side, int32 bus_count, int32 bus0_channels, std::size_t samples) {
  side.channels.resize(static_cast<size_t>(bus_count));
  side.pointers.resize(side.channels.size());
  side.records.resize(side.channels.size());
  for (int32 bus = 0; bus < bus_count; ++bus) {
    const int32 channels = bus == 0 ? bus0_channels : 2;
    side.channels[bus].assign(static_cast<size_t>(channels), buffer(samples));
    side.pointers[bus].resize(static_cast<size_t>(channels));
    for (int32 ch = 0; ch < channels; ++ch) side.pointers[bus][ch] = side.channels[bus][ch].data();
  }
}

void check_finite(const float* samples, std::uint32_t count, int32 channel) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) {
      fuzz_failure("output channel %d sample %u is %g", channel, i, samples[i]);
    }
  }
}

bool all_zero(const float* samples, std::uint32_t count) {
  // Negative zero compares equal to zero and so counts as silence; NaN does not.
  return std::all_of(samples, samples + count, [](float sample) { return sample == 0.0f; });
}

}  // namespace

bool saved_bypass(hushwell::processor& plugin) {
  MemoryStream saved;
  plugin.getState(&saved);
  // A state shorter than two bytes reads as not bypassed.
  return saved.getSize() >= 2 && saved.getData()[1] != 0;  // the flag, then the extension
}

std::uint32_t run_block(hushwell::processor& plugin, const block_shape& shape,
                        IParameterChanges* changes, bool bypassed, delay_model& model) {
  // A negative length gives empty buffers here, while shape.samples itself still goes into the
  // process data unchanged.
  const std::uint32_t count = static_cast<std::uint32_t>(std::max(shape.samples, 0));
  // A wild block does not advance the model's streams, so a model left running would expect the
  // wrong input in later blocks.
  const bool modelled = model.running() && !shape.wild_input;
  // The seed depends only on the block's length and silence flags, so garbage repeats between
  // calls that share both.
  const std::uint64_t call_seed =
      mix_bits(count) ^ (std::uint64_t{mix_bits(shape.input_silence)} << 32);

  buses in, out;
  allocate(in, shape.input_buses, shape.input_channels, count);
  allocate(out, shape.output_buses, shape.output_channels, count);
  for (std::size_t bus = 0; bus < in.channels.size(); ++bus) {
    for (std::uint32_t ch = 0; ch < in.channels[bus].size(); ++ch) {
      buffer& samples = in.channels[bus][ch];
      const bool engine_channel = modelled && bus == 0 && ch < model.engine_count();
      // Continues the channel's stream where the last modelled block ended: after two blocks of
      // 480 samples this is 960.
      const std::uint64_t first = engine_channel ? model.fed_samples(ch) : 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        // Sample index, bus and channel occupy separate bit ranges, so seeds within a call stay
        // distinct for blocks of up to 2^20 samples.
        const std::uint64_t seed = call_seed + (std::uint64_t{ch} << 40) + (bus << 20) + i;
        samples[i] = engine_channel     ? model.signal(ch, first + i)
                     : shape.wild_input ? wild(seed)
                                        : garbage(seed);
      }
    }
  }
  // Recorded before process runs, since an in-place call may overwrite this buffer.
  if (shape.record_input != nullptr && !in.channels.empty() && !in.channels[0].empty()) {
    shape.record_input->insert(shape.record_input->end(), in.channels[0][0].begin(),
                               in.channels[0][0].end());
  }
  for (auto& bus : out.channels) {
    for (auto& samples : bus) std::fill(samples.begin(), samples.end(), std::nanf(""));
  }
  // In place: output channel i is written into input channel i's buffer.
  const int32 shared_channels = shape.in_place && !in.channels.empty() && !out.channels.empty()
                                    ? std::min(shape.input_channels, shape.output_channels)
                                    : 0;
  // Done before wire nulls any pointers, so a null input channel does not also remove the output
  // that shares its buffer. A shared output starts with the input's samples instead of NaN.
  for (int32 ch = 0; ch < shared_channels; ++ch) out.pointers[0][ch] = in.pointers[0][ch];
  // A deep copy, taken after the fill and before the call, for the comparison afterwards.
  const std::vector<std::vector<buffer>> input_before = in.channels;

  // Only bus 0 loses pointers. numChannels keeps the full count even when its channels are null,
  // and the limit of 64 keeps the shift of the mask defined.
  const auto wire = [](buses& side, bool buffers_missing, std::uint64_t null_channels) {
    for (std::size_t bus = 0; bus < side.records.size(); ++bus) {
      auto& pointers = side.pointers[bus];
      if (bus == 0) {
        for (std::size_t ch = 0; ch < pointers.size() && ch < 64; ++ch) {
          if ((null_channels >> ch) & 1) pointers[ch] = nullptr;
        }
      }
      AudioBusBuffers& record = side.records[bus];
      record.numChannels = static_cast<int32>(pointers.size());
      record.silenceFlags = 0;
      record.channelBuffers32 = bus == 0 && buffers_missing ? nullptr : pointers.data();
    }
  };
  wire(in, shape.input_buffers_missing, shape.null_input_channels);
  wire(out, shape.output_buffers_missing, shape.null_output_channels);
  // Has to follow wire, which clears the flags. The buffers keep their signal, so a modelled
  // engine that plays a flagged channel differs from the zeros the model expects.
  if (!in.records.empty()) in.records[0].silenceFlags = shape.input_silence;

  ProcessData data = hosting::block(
      shape.input_array_missing || in.records.empty() ? nullptr : in.records.data(),
      shape.output_array_missing || out.records.empty() ? nullptr : out.records.data(),
      shape.samples);
  // The counts as the host claims them, arrays or not.
  data.numInputs = shape.input_buses;
  data.numOutputs = shape.output_buses;
  data.inputParameterChanges = changes;
  const tresult result = plugin.process(data);
  if (result != kResultOk) fuzz_failure("process answered %d", result);
  // Comes before the early return below, so calls that carry only parameters are checked as well.
  if (saved_bypass(plugin) != bypassed) {
    fuzz_failure("bypass is not %d after the block's parameter changes", bypassed);
  }

  // The host's input is for reading only.
  for (std::size_t bus = 0; bus < in.channels.size(); ++bus) {
    // Goes through the owned buffers, not the pointers, so channels hidden from the plug-in are
    // compared too. memcmp is used because a NaN input would never equal itself with ==.
    for (std::size_t ch = 0; ch < in.channels[bus].size(); ++ch) {
      if (bus == 0 && static_cast<int32>(ch) < shared_channels) continue;
      const buffer& now = in.channels[bus][ch];
      if (!now.empty() &&
          std::memcmp(now.data(), input_before[bus][ch].data(), now.size() * sizeof(float)) != 0) {
        fuzz_failure("input bus %zu channel %zu was written to", bus, ch);
      }
    }
  }

  if (data.numOutputs <= 0 || data.outputs == nullptr) return 0;  // parameters only
  const AudioBusBuffers& output = data.outputs[0];
  const AudioBusBuffers* input = data.numInputs > 0 ? data.inputs : nullptr;
  // The cap also keeps the shifts of the 64-bit silence flags below in range.
  const int32 out_channels =
      output.channelBuffers32 != nullptr ? std::min(output.numChannels, max_engines) : 0;
  const int32 in_channels =
      input != nullptr && input->channelBuffers32 != nullptr ? input->numChannels : 0;
  // Sets the block length that each engine_block call relies on, and starts a new crossfade window
  // if bypass changed.
  if (modelled) model.begin_block(bypassed, count);
  for (int32 ch = 0; ch < out_channels; ++ch) {
    const float* samples = output.channelBuffers32[ch];
    if (samples == nullptr) continue;  // no engine runs without its output
    check_finite(samples, count, ch);
    // Checked in one direction only: a silent channel without the flag passes.
    if (((output.silenceFlags >> ch) & 1) != 0 && !all_zero(samples, count)) {
      fuzz_failure("output channel %d is flagged silent but is not", ch);
    }
    if (!modelled) continue;
    if (static_cast<std::uint32_t>(ch) >= model.engine_count()) {
      if (!all_zero(samples, count)) fuzz_failure("output channel %d has no engine but sounds", ch);
      continue;
    }
    // An input channel that is missing, null or flagged silent goes in as zeros.
    const bool heard = ch < std::min(in_channels, out_channels) &&
                       ((input->silenceFlags >> ch) & 1) == 0 &&
                       input->channelBuffers32[ch] != nullptr;
    // The model generates its own copy of the signal, so it does not matter that an in-place call
    // overwrote the input. The stream advances by count even when the channel goes in as zeros.
    model.engine_block(static_cast<std::uint32_t>(ch), !heard, samples);
  }
  // Moves the clock shared by the channels once, after the last of them, so their crossfade
  // windows line up.
  if (modelled) model.end_block();
  // Samples per channel, not multiplied by the number of channels.
  return count;
}

}  // namespace hushwell::fuzz
