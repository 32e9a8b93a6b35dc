#pragma once
// One process call as a host makes it, in any shape the VST 3 interfaces can carry: 0-2 buses
// each way, 0-8 channels, buses or channel pointers left out, in-place or separate buffers,
// silence flags, any block length. The input carries the model's test signal on every engine's
// channel (garbage elsewhere, or everywhere wild samples: NaN, infinities, the largest floats,
// subnormals); the outputs start as NaN, so that a sample left unwritten shows.

#include <cstdint>
#include <vector>

#include "delay_model.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "vst3/processor/processor.h"

namespace hushwell::fuzz {

struct block_shape {
  std::int32_t samples = 0;
  std::int32_t input_buses = 1;  // numInputs and numOutputs, 0..2
  std::int32_t output_buses = 1;
  bool input_array_missing = false;  // inputs / outputs null despite the counts
  bool output_array_missing = false;
  std::int32_t input_channels = 1;  // of bus 0, 0..8; a bus 1 has two
  std::int32_t output_channels = 1;
  bool input_buffers_missing = false;  // channelBuffers32 null
  bool output_buffers_missing = false;
  std::uint64_t null_input_channels = 0;  // channel pointers left null, by bit
  std::uint64_t null_output_channels = 0;
  std::uint64_t input_silence = 0;
  bool in_place = false;    // output channel i in input channel i's buffer
  bool wild_input = false;  // NaN, infinities, huge and subnormal samples: no model then
  std::vector<float>* record_input = nullptr;  // gets input bus 0 channel 0 appended, if any
};

// Runs the call and checks, beyond no crash and no sanitizer report: the processor's bypass is
// `bypassed` afterwards (the caller worked it out from the changes); no output sample is left
// unwritten or non-finite, whatever the input; a channel flagged silent is all zero; separate input
// buffers stay untouched; and, while `model` runs, every channel plays what delay_model says.
// Answers the samples that went through the signal path.
std::uint32_t run_block(hushwell::processor& plugin, const block_shape& shape,
                        Steinberg::Vst::IParameterChanges* changes, bool bypassed,
                        delay_model& model);

// The bypass state that the processor's getState reports.
bool saved_bypass(hushwell::processor& plugin);

}  // namespace hushwell::fuzz
