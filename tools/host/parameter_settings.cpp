/*
 * Finds parameters by title, turns the user's choices into normalized values and brings the plugin
 * up with them. settings_for gathers the id and value pairs; configured_session gives them to the
 * controller, sets the processor up, then delivers them to it in a process call without audio. If
 * the plugin asks for a restart in response, the session is built anew. The component handler is
 * attached for the whole of this and detached when the session ends.
 */
#include "host/parameter_settings.h"

#include "host/host_error.h"
#include "host/vst3_text.h"
#include "parameter_changes.h"

namespace hushwell::host {

using namespace Steinberg;
using namespace Steinberg::Vst;
using hosting::parameter_changes;

namespace {

// The title must match exactly, including case, and the first match wins. Parameters without
// information are passed over; no match is an error rather than a setting silently ignored.
ParamID find_parameter(IEditController& controller, const std::string& title) {
  const int32 count = controller.getParameterCount();
  for (int32 index = 0; index < count; ++index) {
    ParameterInfo info{};
    if (controller.getParameterInfo(index, info) == kResultOk &&
        utf8_of(info.title, std::size(info.title)) == title)
      return info.id;
  }
  throw host_error("the plugin has no parameter \"" + title + "\"");
}

}  // namespace

parameter_setting parameter_from_text(IEditController& controller, const std::string& title,
                                      const std::string& text) {
  const ParamID id = find_parameter(controller, title);
  // Plugins read the text into a String128 of their own, so it never holds more.
  String128 wide{};
  if (!copy_to_string128(utf16_of(text), wide))
    throw host_error("\"" + title + "\" does not take the value '" + text +
                     "': longer than the 127 characters of a VST 3 string");
  ParamValue value = 0.0;
  // The plugin's own parser converts the text, so which spellings and units are accepted is up to
  // the plugin.
  if (controller.getParamValueByString(id, wide, value) != kResultOk)
    throw host_error("\"" + title + "\" does not take the value '" + text + "'");
  return {id, value};
}

// The value is taken as already normalized, from 0 to 1, and is not checked here.
parameter_setting parameter_at(IEditController& controller, const std::string& title,
                               ParamValue normalized) {
  return {find_parameter(controller, title), normalized};
}

// Choices that were not made add no setting, so those parameters keep the plugin's own values.
std::vector<parameter_setting> settings_for(IEditController& controller,
                                            const parameter_choices& choices) {
  std::vector<parameter_setting> settings;
  if (choices.reduction)
    settings.push_back(parameter_from_text(controller, "Reduction", *choices.reduction));
  if (choices.low_latency) settings.push_back(parameter_at(controller, "Low latency", 1.0));
  return settings;
}

configured_session::configured_session(const plugin_instance& plugin, const ProcessSetup& setup,
                                       const std::vector<parameter_setting>& settings,
                                       bool start_processing)
    : plugin_(plugin), handler_(std::make_unique<hosting::component_handler>()) {
  // Attached before any value is set, so that restart requests made during start are recorded.
  plugin_.controller().setComponentHandler(handler_.get());
  // A constructor that throws gets no destructor call, so the clean-up is repeated here.
  try {
    start(setup, settings, start_processing);
  } catch (...) {
    // The controller keeps the handler until told otherwise; it must not outlive it.
    session_.reset();
    plugin_.controller().setComponentHandler(nullptr);
    throw;
  }
}

void configured_session::start(const ProcessSetup& setup,
                               const std::vector<parameter_setting>& settings,
                               bool start_processing) {
  // Controller and processor hold separate values in VST 3; this informs the controller only, and
  // the flush below informs the processor.
  for (const auto& setting : settings)
    plugin_.controller().setParamNormalized(setting.id, setting.normalized);
  session_.emplace(plugin_.component(), plugin_.processor(), setup, start_processing);
  if (settings.empty()) return;

  // A block without audio delivers the values, as hosts flush parameter changes.
  parameter_changes changes(static_cast<int>(settings.size()), 1);
  // One queue per setting with a single point at offset 0 matches the capacity reserved above.
  for (const auto& setting : settings) {
    int32 index = 0;
    int32 point = 0;
    if (auto* queue = changes.addParameterData(setting.id, index))
      queue->addPoint(0, setting.normalized, point);
  }
  // Zero initialization leaves no samples and no buses; mode and sample size must still agree with
  // the set-up.
  ProcessData flush{};
  flush.processMode = setup.processMode;
  flush.symbolicSampleSize = setup.symbolicSampleSize;
  flush.inputParameterChanges = &changes;
  plugin_.processor().process(flush);

  int32 requested = 0;
  // Requests are merged, so several of them cause one rebuild at most.
  for (const int32 flags : handler_->restarts) requested |= flags;
  // VST 3 applies a new latency when the component is activated again. The values are not sent a
  // second time: the processor is expected to keep them.
  if (requested & (kLatencyChanged | kReloadComponent)) {
    session_.reset();
    session_.emplace(plugin_.component(), plugin_.processor(), setup, start_processing);
  }
}

configured_session::~configured_session() {
  // The session ends first, so the handler is still attached while the plugin shuts down.
  session_.reset();
  plugin_.controller().setComponentHandler(nullptr);
}

}  // namespace hushwell::host
