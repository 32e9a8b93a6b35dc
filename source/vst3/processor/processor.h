#pragma once
// The plugin's audio component: buses "In" and "Out", one engine per input channel, the
// "Bypass", "Reduction" and "Low latency" parameters, latency and the saved state.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <string>

#include "dsp/denoising_path.h"
#include "vst3/interfaces/denoiser_status.h"
#include "vst3/sdk/audio_effect.h"

namespace hushwell {

// The SDK's interfaces have no virtual destructor by design: the processor dies through its own
// release(), never by a delete through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class processor : public Steinberg::Vst::AudioEffect, public IDenoiserStatus {
 public:
  using tresult = Steinberg::tresult;
  using int32 = Steinberg::int32;
  using uint32 = Steinberg::uint32;

  processor();

  // Main thread. Publishes the mono buses "In" and "Out"; kOutOfMemory, uninitialized, when
  // they cannot be made.
  tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  // Main thread, while inactive. Both buses take the input's arrangement; the engines are
  // rebuilt for its channels. kResultTrue when the buses now carry the requested arrangements;
  // kResultFalse when they were adapted (the host reads them back), an engine cannot be built
  // (logged; the input passes through delayed) or memory ran out in the set-up (logged).
  // Nothing here, in setupProcessing, setActive or getLatencySamples throws into the host:
  // out of memory, the set-up is refused and the plugin plays silence until one succeeds.
  tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs,
                                        int32 numOuts) override;
  // Main thread, while inactive. A new rate or block size reaches the engines at once;
  // kResultFalse when memory ran out for it.
  tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  // Main thread. Activation builds missing engines (and tries again to build those that
  // failed) and starts every stream afresh; kResultFalse, inactive, when memory ran out.
  tresult PLUGIN_API setActive(Steinberg::TBool state) override;
  // Main thread. 32-bit and 64-bit samples (the latter converted at the edges).
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
  // Main thread. The engines' real delay for the current set-up, the same on every path.
  // While inactive a changed "Low latency" is set up first, so that the answer is the delay
  // the next activation keeps; while active it stays the delay that is playing.
  uint32 PLUGIN_API getLatencySamples() override;
  uint32 PLUGIN_API getTailSamples() override;
  // Main thread, also while the audio thread processes.
  tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
  tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
  // Main thread, also while the audio thread processes. The controller's "Low latency"
  // (vst3/controller/low_latency_message.h), which it sends before it asks the host for a restart:
  // the restart's activation and latency then follow it even when no process call has delivered the
  // parameter yet. Other messages go to the base.
  tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
  // Audio thread.
  tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

  // Main thread. The runtime and model of the built engines, and why the processor passes its
  // input through, if it does.
  tresult PLUGIN_API getRuntimeFile(Steinberg::char8* text, int32 size) override;
  tresult PLUGIN_API getModelFile(Steinberg::char8* text, int32 size) override;
  tresult PLUGIN_API getPassThroughReason(Steinberg::char8* text, int32 size) override;

  // clang-format off
  DEFINE_INTERFACES
    DEF_INTERFACE(IDenoiserStatus)
  END_DEFINE_INTERFACES(AudioEffect)
  // clang-format on
  REFCOUNT_METHODS(AudioEffect)

 private:
  void read_parameter_changes(Steinberg::Vst::IParameterChanges* changes);
  void process_64(Steinberg::Vst::ProcessData& data, Steinberg::int32 in_channels,
                  Steinberg::int32 out_channels, Steinberg::int32 count);
  void ensure_built(bool retry_failed);
  // False when the engines could not be built or the set-up was refused.
  bool build(uint32 channel_count);
  // Builds with the module's runtime, else the bundled one; false when neither can.
  bool build_engines(uint32 channel_count);
  // False, with the path unprepared (silent) and a log line, when memory ran out.
  bool prepare();
  // The reason the plugin only passes its input through, logged once; "" while it denoises.
  void pass_through_because(const char* reason);
  void log_once(const char* line);
  uint32 input_channel_count();
  bool buses_carry(const Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                   const Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts);

  // Written by process, setState and notify, read by both threads.
  std::atomic<bool> bypass{false};
  std::atomic<std::int32_t> reduction_step;
  std::atomic<bool> low_latency{false};  // as requested; applied by prepare

  denoising_path path;
  bool prepared_low_latency = false;
  // 64-bit blocks go through the path as 32-bit pieces of at most prepared_block_samples.
  std::vector<float> sample64_inputs;   // channel-major, prepared_block_samples each
  std::vector<float> sample64_outputs;  // the same
  std::uint32_t prepared_block_samples = 0;
  std::uint32_t prepared_channels = 0;
  bool built = false;
  bool engines_built = false;
  bool active = false;

  // What the engines run, and why the path passes its input through ("" while it denoises).
  effect_source engine_source;
  bool prefer_bundled_runtime = false;  // the module's runtime could not build its effect here
  std::array<char, 512> pass_through_reason{};
  std::array<char, 512> last_logged{};  // the last line logged, "" after a success
};
#pragma GCC diagnostic pop

}  // namespace hushwell
