#pragma once
// What a Hushwell processor says of itself through its own status interface: the runtime and
// model it runs, and why it only passes its input through when it does. Other plugins do not
// have the interface; their status is unknown.

#include <optional>
#include <string>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace hushwell::host {

struct denoiser_status {
  std::string runtime_file;
  std::string model_file;
  std::string pass_through_reason;  // empty while it denoises
};

// Nullopt for a processor without the interface.
std::optional<denoiser_status> read_denoiser_status(Steinberg::Vst::IAudioProcessor& processor);

}  // namespace hushwell::host
