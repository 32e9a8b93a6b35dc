#pragma once
// Our audio-effect base: a VST 3 component that is also an audio processor, with audio buses,
// a processing set-up and the process context requirements. Derived effects override what they
// change; every operation here has a plain default.

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vstcomponent.h"

namespace Steinberg::Vst {

// The SDK's interfaces have no virtual destructor by design: an object dies through its own
// release(), never by a delete through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class AudioEffect : public Component, public IAudioProcessor, public IProcessContextRequirements {
 public:
  // Set-up before the host's first setupProcessing: 44100 Hz, 1024 samples, real time, 32 bit.
  AudioEffect();

  // Adds an audio bus at the end of the input or output list; the list owns it. Out of memory,
  // std::bad_alloc leaves the list as it was.
  AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType type = kMain,
                          int32 flags = BusInfo::kDefaultActive);
  AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType type = kMain,
                           int32 flags = BusInfo::kDefaultActive);
  // The bus at `index`, or null when there is none.
  AudioBus* getAudioInput(int32 index);
  AudioBus* getAudioOutput(int32 index);

  // Main thread. Gives every bus the arrangement of the same index; refuses more arrangements
  // than buses (kResultFalse) and negative counts (kInvalidArgument).
  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                        SpeakerArrangement* outputs, int32 numOuts) override;
  // Main thread. The arrangement of audio bus `index`; kInvalidArgument when there is no such bus.
  tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index,
                                       SpeakerArrangement& arr) override;
  // Main thread. kResultTrue for 32-bit samples only.
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
  // Main thread. No latency.
  uint32 PLUGIN_API getLatencySamples() override;
  // Main thread, while inactive. Stores mode, block size and rate; the sample size only when
  // canProcessSampleSize accepts it, else kResultFalse and the previous size stays.
  tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
  // Main or audio thread. Nothing to start or stop here.
  tresult PLUGIN_API setProcessing(TBool state) override;
  // Audio thread. Derived effects do the work.
  tresult PLUGIN_API process(ProcessData& data) override;
  // Main thread. No tail.
  uint32 PLUGIN_API getTailSamples() override;

  // Main thread, between initialize and setActive. The flags in processContextRequirements.
  uint32 PLUGIN_API getProcessContextRequirements() override;

  OBJ_METHODS(AudioEffect, Component)
  // clang-format off
  DEFINE_INTERFACES
    DEF_INTERFACE(IAudioProcessor)
    DEF_INTERFACE(IProcessContextRequirements)
  END_DEFINE_INTERFACES(Component)
  // clang-format on
  REFCOUNT_METHODS(Component)

 protected:
  ProcessSetup processSetup;
  // IProcessContextRequirements::Flags bits; none until a derived effect sets them.
  uint32 processContextRequirements = 0;
};
#pragma GCC diagnostic pop

}  // namespace Steinberg::Vst
