#pragma once
// Drives a processor through its VST 3 interfaces the way a host does: buses, set-up,
// activation, blocks of any size with parameter changes and silence flags.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "vst3/processor/processor.h"

namespace hushwell::test {

using channels = std::vector<std::vector<float>>;

// One queue of points for one parameter: what a host sends for an automated "Bypass".
// (The SDK's interfaces have no virtual destructor by design.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class parameter_changes : public Steinberg::Vst::IParameterChanges,
                          public Steinberg::Vst::IParamValueQueue {
 public:
  struct point {
    Steinberg::int32 offset;
    double value;
  };
  parameter_changes(Steinberg::Vst::ParamID id, std::vector<point> points)
      : id_(id), points_(std::move(points)) {}
  virtual ~parameter_changes() = default;

  Steinberg::int32 PLUGIN_API getParameterCount() override { return 1; }
  IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override {
    return index == 0 ? this : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                Steinberg::int32&) override {
    return nullptr;
  }
  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
  Steinberg::int32 PLUGIN_API getPointCount() override {
    return static_cast<Steinberg::int32>(points_.size());
  }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                         Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                         Steinberg::int32&) override {
    return Steinberg::kResultFalse;
  }
  // Lives on the test's stack: no reference counting.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  Steinberg::Vst::ParamID id_;
  std::vector<point> points_;
};
#pragma GCC diagnostic pop

// A bus of `count` channels over the given buffers.
inline Steinberg::Vst::AudioBusBuffers bus(Steinberg::int32 count, float** buffers) {
  Steinberg::Vst::AudioBusBuffers result;
  result.numChannels = count;
  result.silenceFlags = 0;
  result.channelBuffers32 = buffers;
  return result;
}

// One block over one input and one output bus (either may be null: no such bus).
inline Steinberg::Vst::ProcessData block(Steinberg::Vst::AudioBusBuffers* input,
                                         Steinberg::Vst::AudioBusBuffers* output,
                                         Steinberg::int32 samples) {
  Steinberg::Vst::ProcessData data{};
  data.processMode = Steinberg::Vst::kRealtime;
  data.symbolicSampleSize = Steinberg::Vst::kSample32;
  data.numSamples = samples;
  data.numInputs = input != nullptr ? 1 : 0;
  data.numOutputs = output != nullptr ? 1 : 0;
  data.inputs = input;
  data.outputs = output;
  return data;
}

// A processor created, initialized (with the host's context, if any; unless the test does it
// itself) and released as a host would.
class processor_host {
 public:
  explicit processor_host(Steinberg::FUnknown* context = nullptr, bool initialize = true);
  ~processor_host();

  vst3::voicedenoiser::processor& plugin() { return *plugin_; }

  Steinberg::tresult arrange(Steinberg::Vst::SpeakerArrangement arrangement);
  Steinberg::tresult setup(double rate_hz, Steinberg::int32 max_block_samples);
  Steinberg::tresult activate(bool on);

  // One block. `inputs` are read, `outputs` written (resized to the block); `in_place` hands
  // the plugin the same buffers for both. Answers the output bus's silence flags.
  std::uint64_t process(const channels& inputs, channels& outputs, bool in_place = false,
                        std::uint64_t input_silence = 0,
                        Steinberg::Vst::IParameterChanges* changes = nullptr);

  // A whole signal in blocks of the given sizes (repeated to the end); bypass switches at the
  // listed sample positions (on, off, on, ...), each at the start of the block holding it.
  channels run(const channels& input, const std::vector<std::uint32_t>& block_sizes,
               const std::vector<std::size_t>& bypass_toggles = {}, bool in_place = false);

  bool bypassed();  // as the saved state tells

 private:
  Steinberg::IPtr<vst3::voicedenoiser::processor> plugin_;
};

// `signal` delayed by `samples` (zeros first), cut to its own length.
std::vector<float> delayed(const std::vector<float>& signal, std::size_t samples);

}  // namespace hushwell::test
