#pragma once
// Drives a processor through its VST 3 interfaces the way a host does: buses, set-up,
// activation, blocks of any size with parameter changes and silence flags.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/source/fobject.h"
#include "parameter_changes.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "process_data.h"
#include "vst3/processor/processor.h"

namespace hushwell::test {

using channels = std::vector<std::vector<float>>;

using hosting::block;
using hosting::bus;
using hosting::parameter_changes;

// A processor created, initialized (with the host's context, if any; unless the test does it
// itself) and released as a host would.
class processor_host {
 public:
  explicit processor_host(Steinberg::FUnknown* context = nullptr, bool initialize = true);
  ~processor_host();

  hushwell::processor& plugin() { return *plugin_; }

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
  Steinberg::IPtr<hushwell::processor> plugin_;
};

// `signal` delayed by `samples` (zeros first), cut to its own length.
std::vector<float> delayed(const std::vector<float>& signal, std::size_t samples);

}  // namespace hushwell::test
