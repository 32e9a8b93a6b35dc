/*
 * Keeps an effect's input and output buses in two lists and answers the host's arrangement and
 * set-up calls from them. Both directions share two file-local helpers, one that appends a bus and
 * one that looks it up, so the ownership and bounds rules are written once. Set-up calls write
 * into processSetup, which the constructor fills so that it can be read before the host's first
 * call. The processing calls only answer kNotImplemented, so audio work has to come from a derived
 * class.
 */
#include "vst3/sdk/audio_effect.h"

namespace Steinberg::Vst {
namespace {

AudioBus* audio_bus_at(BusList& buses, int32 index) {
  if (index < 0 || index >= static_cast<int32>(buses.size())) return nullptr;
  // FCast checks the type at run time, so an entry that is not an AudioBus also gives null, as a
  // bad index does.
  return FCast<AudioBus>(buses[static_cast<size_t>(index)].get());
}

// Out of memory, std::bad_alloc leaves the list as it was and the bus freed.
AudioBus* add_audio_bus(BusList& buses, const TChar* name, SpeakerArrangement arrangement,
                        BusType type, int32 flags) {
  // owned() takes over the creation reference without adding one; this local drops it on return,
  // leaving the list's.
  const IPtr<AudioBus> bus = owned(new AudioBus(name, type, flags, arrangement));
  buses.emplace_back(bus.get());  // the list's own reference
  return bus.get();
}

}  // namespace

AudioEffect::AudioEffect()
    : processSetup{.processMode = kRealtime,
                   .symbolicSampleSize = kSample32,
                   .maxSamplesPerBlock = 1024,
                   .sampleRate = 44100.0} {}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement,
                                     BusType type, int32 flags) {
  return add_audio_bus(audioInputs, name, arrangement, type, flags);
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement,
                                      BusType type, int32 flags) {
  return add_audio_bus(audioOutputs, name, arrangement, type, flags);
}

AudioBus* AudioEffect::getAudioInput(int32 index) {
  return audio_bus_at(audioInputs, index);
}

AudioBus* AudioEffect::getAudioOutput(int32 index) {
  return audio_bus_at(audioOutputs, index);
}

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
  // Every check comes before the first change, so a refused call alters no bus. Fewer arrangements
  // than buses are accepted: with two inputs and numIns 1, bus 1 keeps its arrangement.
  if (numIns < 0 || numOuts < 0) return kInvalidArgument;
  if (numIns > static_cast<int32>(audioInputs.size()) ||
      numOuts > static_cast<int32>(audioOutputs.size())) {
    return kResultFalse;
  }
  for (int32 index = 0; index < numIns; ++index) {
    if (auto* bus = getAudioInput(index)) bus->setArrangement(inputs[index]);
  }
  for (int32 index = 0; index < numOuts; ++index) {
    if (auto* bus = getAudioOutput(index)) bus->setArrangement(outputs[index]);
  }
  return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index,
                                                  SpeakerArrangement& arr) {
  // Any direction other than kInput is looked up among the outputs.
  auto* bus = dir == kInput ? getAudioInput(index) : getAudioOutput(index);
  if (bus == nullptr) return kInvalidArgument;
  arr = bus->getArrangement();
  return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API AudioEffect::getLatencySamples() {
  return 0;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
  // These are stored before the sample size is judged: a 64-bit request at 48000 Hz returns
  // kResultFalse here, yet the rate becomes 48000.
  processSetup.processMode = setup.processMode;
  processSetup.maxSamplesPerBlock = setup.maxSamplesPerBlock;
  processSetup.sampleRate = setup.sampleRate;
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
  processSetup.symbolicSampleSize = setup.symbolicSampleSize;
  return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool /*state*/) {
  return kNotImplemented;
}

tresult PLUGIN_API AudioEffect::process(ProcessData& /*data*/) {
  return kNotImplemented;
}

uint32 PLUGIN_API AudioEffect::getTailSamples() {
  return kNoTail;
}

uint32 PLUGIN_API AudioEffect::getProcessContextRequirements() {
  return processContextRequirements;
}

}  // namespace Steinberg::Vst
