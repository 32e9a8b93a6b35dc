/*
 * Agrees a channel layout with a plugin, then takes its processor through set-up, activation and
 * processing. arrange_main_buses belongs before an active_session is constructed, because VST 3
 * changes bus arrangements only while the component is inactive. A refused step becomes a
 * host_error that says what the plugin would not do.
 */
#include "host/audio_session.h"

#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/vst3_text.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace hushwell::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Examples: 1 gives mono, 2 gives stereo, 6 gives 0x3F. The 64-channel case is separate because
// shifting a 64-bit value by 64 is undefined.
SpeakerArrangement arrangement_for(int channel_count) {
  if (channel_count < 1 || channel_count > max_bus_channels)
    throw host_error("a VST 3 bus carries 1 to " + std::to_string(max_bus_channels) +
                     " channels, not " + std::to_string(channel_count));
  if (channel_count == 1) return SpeakerArr::kMono;
  if (channel_count == 2) return SpeakerArr::kStereo;
  // Any N speakers: the lowest N bits.
  return channel_count == max_bus_channels ? ~SpeakerArrangement{0}
                                           : (SpeakerArrangement{1} << channel_count) - 1;
}

// For three buses this gives {main, empty, empty}.
std::vector<SpeakerArrangement> main_bus_first(int32 bus_count, SpeakerArrangement main) {
  std::vector<SpeakerArrangement> arrangements(static_cast<std::size_t>(bus_count),
                                               SpeakerArr::kEmpty);
  if (bus_count > 0) arrangements[0] = main;
  return arrangements;
}

}  // namespace

void arrange_main_buses(IComponent& component, IAudioProcessor& processor, int channel_count) {
  const int32 input_buses = component.getBusCount(kAudio, kInput);
  const int32 output_buses = component.getBusCount(kAudio, kOutput);
  // Both directions need a bus 0, as the loop below queries and activates it.
  if (input_buses < 1 || output_buses < 1)
    throw host_error("the plugin has no audio input or no audio output bus");
  const SpeakerArrangement wanted = arrangement_for(channel_count);
  auto inputs = main_bus_first(input_buses, wanted);
  auto outputs = main_bus_first(output_buses, wanted);
  // Anything but kResultOk counts as a refusal, including kResultFalse from a plugin that chose a
  // different layout.
  if (processor.setBusArrangements(inputs.data(), input_buses, outputs.data(), output_buses) !=
      kResultOk)
    throw host_error("the plugin refused the bus arrangement " + arrangement_name(wanted));
  for (BusDirection direction : {kInput, kOutput}) {
    // Reads back what the plugin really set. Only the channel count must match, so another
    // two-channel layout passes for stereo.
    SpeakerArrangement got = 0;
    if (processor.getBusArrangement(direction, 0, got) != kResultOk ||
        SpeakerArr::getChannelCount(got) != channel_count)
      throw host_error("the plugin accepted " + arrangement_name(wanted) + " but its main " +
                       (direction == kInput ? "input" : "output") + " bus has " +
                       arrangement_name(got));
    if (component.activateBus(kAudio, direction, 0, true) != kResultOk)
      throw host_error(std::string("the plugin refused to activate its main ") +
                       (direction == kInput ? "input" : "output") + " bus (activateBus)");
  }
}

active_session::active_session(IComponent& component, IAudioProcessor& processor,
                               const ProcessSetup& setup, bool start_processing)
    : component_(component), processor_(processor) {
  // setupProcessing takes a non-const reference, so the caller's setup is copied.
  ProcessSetup copy = setup;
  if (processor_.setupProcessing(copy) != kResultOk)
    throw host_error("the plugin refused to process at " +
                     std::to_string(static_cast<long long>(setup.sampleRate)) +
                     " Hz with blocks of at most " + std::to_string(setup.maxSamplesPerBlock) +
                     " samples (setupProcessing)");
  // Must follow setupProcessing, which VST 3 allows only while inactive. Up to here a throw leaves
  // nothing to undo.
  if (component_.setActive(true) != kResultOk)
    throw host_error("the plugin refused to become active (setActive)");
  if (!start_processing) return;
  // Many plugins answer kNotImplemented here: they need no notice; only a "no" is a refusal.
  const tresult started = processor_.setProcessing(true);
  if (started != kResultOk && started != kNotImplemented) {
    // No destructor runs for a constructor that throws.
    component_.setActive(false);
    throw host_error("the plugin refused to start processing (setProcessing)");
  }
  // Also set after kNotImplemented, so the destructor then sends the matching
  // setProcessing(false).
  processing_ = true;
}

active_session::~active_session() {
  // Skipped when processing was never started. Both references must outlive the session, since
  // they are used here.
  if (processing_) processor_.setProcessing(false);
  component_.setActive(false);
}

}  // namespace hushwell::host
