/*
 * Prints a report on a module from the outside in: the factory and its classes need only the
 * loaded module, while buses, parameters, latency and status need a created instance. run_info
 * owns both and lends them to the print functions, which share no other state. The latency step
 * must precede the status step because it sets the processor up. Details the plugin does not give
 * are skipped or noted, while a thrown error ends the report after the parts already written.
 */
#include <cstdio>
#include <string>

#include "host/audio_session.h"
#include "host/commands.h"
#include "host/denoiser_status.h"
#include "host/parameter_settings.h"
#include "host/path_text.h"
#include "host/plugin_instance.h"
#include "host/vst3_module.h"
#include "host/vst3_text.h"

namespace hushwell::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string hex_flags(uint32 flags) {
  // The longest result, 0xFFFFFFFF, takes 10 characters and the closing zero, so 16 is enough.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", flags);
  return text;
}

void print_factory(IPluginFactory& factory, std::ostream& out) {
  PFactoryInfo info{};
  // A factory that gives no information is noted but is no failure, so the class list still
  // follows.
  if (factory.getFactoryInfo(&info) != kResultOk) {
    out << "factory: no information\n";
    return;
  }
  out << "factory:\n"
      << "  vendor: " << quoted(text_of(info.vendor, sizeof info.vendor)) << "\n"
      << "  url:    " << quoted(text_of(info.url, sizeof info.url)) << "\n"
      << "  email:  " << quoted(text_of(info.email, sizeof info.email)) << "\n"
      << "  flags:  " << hex_flags(static_cast<uint32>(info.flags))
      << ((info.flags & PFactoryInfo::kUnicode) ? " (unicode)" : "") << "\n";
}

void print_classes(IPluginFactory& factory, std::ostream& out) {
  // Null when the factory lacks the newer interface; every class is then described through the
  // basic one.
  FUnknownPtr<IPluginFactory2> factory2(&factory);
  const int32 count = factory.countClasses();
  out << "classes: " << count << "\n";
  for (int32 index = 0; index < count; ++index) {
    PClassInfo2 info{};
    // The fuller record is tried first for each class. If the interface is missing or the call
    // fails for this index, the code below falls back to PClassInfo, which has no sub-categories,
    // vendor, versions or class flags.
    if (factory2 && factory2->getClassInfo2(index, &info) == kResultOk) {
      out << "  [" << index << "] " << quoted(text_of(info.name, sizeof info.name)) << "\n"
          << "      category:       " << text_of(info.category, sizeof info.category) << "\n"
          << "      sub-categories: "
          << quoted(text_of(info.subCategories, sizeof info.subCategories)) << "\n"
          << "      vendor:         " << quoted(text_of(info.vendor, sizeof info.vendor)) << "\n"
          << "      version:        " << text_of(info.version, sizeof info.version) << "\n"
          << "      sdk version:    " << text_of(info.sdkVersion, sizeof info.sdkVersion) << "\n"
          << "      class id:       " << hex_of(FUID::fromTUID(info.cid)) << "\n"
          << "      cardinality:    " << info.cardinality << "\n"
          << "      class flags:    " << hex_flags(info.classFlags) << "\n";
      continue;
    }
    PClassInfo basic{};
    if (factory.getClassInfo(index, &basic) != kResultOk) {
      // The index is printed even without information, so the numbers in the list stay the
      // factory's own.
      out << "  [" << index << "] no information\n";
      continue;
    }
    out << "  [" << index << "] " << quoted(text_of(basic.name, sizeof basic.name)) << "\n"
        << "      category:       " << text_of(basic.category, sizeof basic.category) << "\n"
        << "      class id:       " << hex_of(FUID::fromTUID(basic.cid)) << "\n"
        << "      cardinality:    " << basic.cardinality << "\n";
  }
}

// Lists audio buses before event buses, and inputs before outputs within each. Indices restart at
// 0 for each pair of media type and direction, as VST 3 numbers them.
void print_buses(IComponent& component, IAudioProcessor& processor, std::ostream& out) {
  out << "  buses:\n";
  for (MediaType media : {kAudio, kEvent}) {
    for (BusDirection direction : {kInput, kOutput}) {
      const int32 count = component.getBusCount(media, direction);
      for (int32 index = 0; index < count; ++index) {
        BusInfo info{};
        // A bus that cannot be described is left out, so the printed indices may have a gap.
        if (component.getBusInfo(media, direction, index, info) != kResultOk) continue;
        out << "    " << (media == kAudio ? "audio" : "event") << " "
            << (direction == kInput ? "input " : "output") << " " << index << " "
            << quoted(utf8_of(info.name, 128)) << ": " << (info.busType == kMain ? "main" : "aux")
            << ((info.flags & BusInfo::kDefaultActive) ? ", active by default" : "");
        // Only audio buses have a speaker arrangement. Event buses, and audio buses whose
        // arrangement the processor does not give, show the channel count from BusInfo instead.
        SpeakerArrangement arrangement = 0;
        if (media == kAudio &&
            processor.getBusArrangement(direction, index, arrangement) == kResultOk)
          out << ", " << arrangement_name(arrangement);
        else
          out << ", " << info.channelCount << " channels";
        out << "\n";
      }
    }
  }
}

// The count in the heading is the controller's own; it can exceed the lines below it, since
// parameters without information are skipped.
void print_parameters(IEditController& controller, std::ostream& out) {
  const int32 count = controller.getParameterCount();
  out << "  parameters: " << count << "\n";
  for (int32 index = 0; index < count; ++index) {
    ParameterInfo info{};
    if (controller.getParameterInfo(index, info) != kResultOk) continue;
    // The default is the normalized value from 0 to 1, not a value in the printed units. 128 is
    // the length of the SDK's String128 fields.
    out << "    id " << info.id << " " << quoted(utf8_of(info.title, 128)) << ": short title "
        << quoted(utf8_of(info.shortTitle, 128)) << ", units " << quoted(utf8_of(info.units, 128))
        << ", flags " << hex_flags(static_cast<uint32>(info.flags)) << " ("
        << parameter_flag_names(info.flags) << "), steps " << info.stepCount << ", default "
        << info.defaultNormalizedValue << ", unit " << info.unitId << "\n";
  }
}

// Latency may depend on the sample rate, the block size and parameters such as low latency, so the
// processor is set up with the user's choices before it is asked.
void print_latency(const plugin_instance& plugin, const info_options& options, std::ostream& out) {
  ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(options.max_block_samples),
                     options.sample_rate_hz};
  // The session is a named object so that it lives until both values are read; a temporary would
  // end its set-up before the first question. The final false asks for no start of processing.
  const configured_session session(plugin, setup,
                                   settings_for(plugin.controller(), options.parameters), false);
  out << "  latency: " << plugin.processor().getLatencySamples() << " samples at "
      << options.sample_rate_hz << " Hz with blocks of at most " << options.max_block_samples
      << " samples" << (options.parameters.low_latency ? ", low latency" : "") << "\n"
      << "  tail:    " << plugin.processor().getTailSamples() << " samples\n";
}

// Hushwell's own processors say which runtime and model they run (after the latency's set-up
// built their engines).
void print_denoiser_status(const plugin_instance& plugin, std::ostream& out) {
  const std::optional<denoiser_status> status = read_denoiser_status(plugin.processor());
  // Other plugins lack the interface, which is normal, so nothing is printed for them.
  if (!status) return;
  out << "  runtime: " << status->runtime_file << "\n"
      << "  model:   " << status->model_file << "\n";
  if (!status->pass_through_reason.empty()) {
    out << "  passes its input through: " << status->pass_through_reason << "\n";
  }
}

}  // namespace

void run_info(const info_options& options, std::ostream& out) {
  // Declared before the plugin and so destroyed after it: the instance's code lies in the loaded
  // module and is still needed while the instance is released.
  vst3_module module(options.module_path);
  out << "module: " << utf8_of_path(module.file()) << "\n";
  print_factory(module.factory(), out);
  print_classes(module.factory(), out);

  const audio_class audio = find_audio_class(module.factory());
  plugin_instance plugin(module.factory(), audio);
  // A separate controller is shown by its class id; a single component implements both roles and
  // has no second class to name.
  out << "audio class: " << quoted(audio.name) << "\n"
      << "  controller: "
      << (plugin.single_component() ? "the component itself" : hex_of(plugin.controller_class_id()))
      << "\n";
  print_buses(plugin.component(), plugin.processor(), out);
  print_parameters(plugin.controller(), out);
  print_latency(plugin, options, out);
  print_denoiser_status(plugin, out);
}

}  // namespace hushwell::host
