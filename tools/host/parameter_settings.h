#pragma once
// Parameters chosen on the command line, found by their title and applied before the run the
// way a host applies a user's choice: the controller takes the value, the processor gets it in
// a block without audio, and a restart the controller asks for (a new latency) is carried out
// before the host asks for the latency.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component_handler.h"
#include "host/audio_session.h"
#include "host/plugin_instance.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace hushwell::host {

struct parameter_setting {
  Steinberg::Vst::ParamID id;
  Steinberg::Vst::ParamValue normalized;
};

// The parameter titled `title`, at the value that the controller reads from `text`, or at
// `normalized`. Throws host_error when there is no such parameter or the text is refused.
parameter_setting parameter_from_text(Steinberg::Vst::IEditController& controller,
                                      const std::string& title, const std::string& text);
parameter_setting parameter_at(Steinberg::Vst::IEditController& controller,
                               const std::string& title, Steinberg::Vst::ParamValue normalized);

// What a run asks for besides bypass: "--reduction TEXT" and "--low-latency".
struct parameter_choices {
  std::optional<std::string> reduction;
  bool low_latency = false;
};
std::vector<parameter_setting> settings_for(Steinberg::Vst::IEditController& controller,
                                            const parameter_choices& choices);

// An active session whose processor has taken `settings` (the controller first). Throws
// host_error as active_session does.
class configured_session {
 public:
  configured_session(const plugin_instance& plugin, const Steinberg::Vst::ProcessSetup& setup,
                     const std::vector<parameter_setting>& settings, bool start_processing);
  ~configured_session();
  configured_session(const configured_session&) = delete;
  configured_session& operator=(const configured_session&) = delete;

 private:
  void start(const Steinberg::Vst::ProcessSetup& setup,
             const std::vector<parameter_setting>& settings, bool start_processing);
  const plugin_instance& plugin_;
  std::unique_ptr<hosting::component_handler> handler_;
  std::optional<active_session> session_;
};

}  // namespace hushwell::host
