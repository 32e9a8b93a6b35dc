#pragma once
// The ProcessData of one block as a host assembles it.

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace hushwell::hosting {

// A bus of `count` channels over the given buffers.
inline Steinberg::Vst::AudioBusBuffers bus(Steinberg::int32 count, float** buffers) {
  Steinberg::Vst::AudioBusBuffers result;
  result.numChannels = count;
  result.silenceFlags = 0;
  result.channelBuffers32 = buffers;
  return result;
}

// One real-time block of 32-bit samples over the given buses (null arrays: no such buses).
inline Steinberg::Vst::ProcessData block(Steinberg::Vst::AudioBusBuffers* inputs,
                                         Steinberg::Vst::AudioBusBuffers* outputs,
                                         Steinberg::int32 samples, Steinberg::int32 input_count = 1,
                                         Steinberg::int32 output_count = 1) {
  Steinberg::Vst::ProcessData data{};
  data.processMode = Steinberg::Vst::kRealtime;
  data.symbolicSampleSize = Steinberg::Vst::kSample32;
  data.numSamples = samples;
  data.numInputs = inputs != nullptr ? input_count : 0;
  data.numOutputs = outputs != nullptr ? output_count : 0;
  data.inputs = inputs;
  data.outputs = outputs;
  return data;
}

}  // namespace hushwell::hosting
