#include "plugin_instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include "engine/runtime_functions.h"
#include "engine/sample_rate_converter.h"
#include "hushwell_sample_guard.h"
#include "loading/bound_runtime.h"
#include "loading/bundled_runtime.h"
#include "loading/diagnostic_log.h"

namespace hushwell::lv2 {
namespace {

namespace engine = hushwell;

std::string utf8(const std::filesystem::path& file) {
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

// The host's rate in whole hertz, cut toward zero; a rate no engine can take (also NaN) becomes
// 0, which the engines refuse, leaving the delayed input (as in the VST 3 plugin).
std::uint32_t whole_hertz(double rate) {
  return rate >= 1.0 && rate <= 1.0e9 ? static_cast<std::uint32_t>(rate) : 0;
}

}  // namespace

message_sink::message_sink(void* log_feature, void* urid_map_feature) {
  auto* map = static_cast<LV2_URID_Map*>(urid_map_feature);
  if (log_feature == nullptr || map == nullptr || map->map == nullptr) return;
  log_ = log_feature;
  note_type_ = map->map(map->handle, LV2_LOG__Note);
  error_type_ = map->map(map->handle, LV2_LOG__Error);
}

void message_sink::note(const char* text) const {
  say(note_type_, text);
}

void message_sink::error(const char* text) const {
  say(error_type_, text);
}

void message_sink::say(std::uint32_t type, const char* text) const {
  const auto* log = static_cast<const LV2_Log_Log*>(log_);
  if (log == nullptr || log->printf == nullptr) {
    engine::log_message("%s", text);
    return;
  }
  log->printf(log->handle, type, "[Murmex] %s\n", text);
}

plugin_instance::plugin_instance(std::uint32_t channels, double sample_rate,
                                 const std::filesystem::path& bundle_directory,
                                 std::uint32_t block_samples, message_sink messages)
    : channels_(std::min<std::uint32_t>(channels, 2)),
      rate_hz_(whole_hertz(sample_rate)),
      sample_rate_(sample_rate),
      block_samples_(std::clamp<std::uint32_t>(block_samples, 1, largest_block_samples)),
      messages_(messages),
      runtime_(bundle_directory) {
  for (const std::string& line : runtime_.use.notes) messages_.note(line.c_str());
  aliased_input_.assign(block_samples_, 0.0f);
  build_engines();
}

plugin_instance::~plugin_instance() = default;

// The runtime in use first; when it loads but cannot build its effect here (NVIDIA's without a
// supported GPU, say), the CPU runtime that the bundle carries.
void plugin_instance::build_engines() {
  if (!runtime_.use.bound) {
    // No engines, but the path still learns its channels, so that their input plays delayed.
    path_.build(channels_, engine::effect_source{});
    pass_through_because("Failed to load library; the input passes through delayed.");
    return;
  }
  const engine::effect_source bound = engine::bound_effect_source();
  if (path_.build(channels_, bound)) {
    engines_built_ = true;
    return;
  }
  std::string failure = path_.failure();
  const std::optional<engine::effect_source> bundled = engine::bundled_effect_source();
  if (bundled && path_.build(channels_, *bundled)) {
    engines_built_ = true;
    const std::string line = "The runtime " + utf8(bound.library_file) +
                             " cannot build its effect here (" + failure +
                             "); using the bundled runtime " + utf8(bundled->library_file) +
                             " with the model " + utf8(bundled->model_file) + ".";
    messages_.note(line.c_str());
    return;
  }
  if (bundled) {
    failure +=
        " The bundled runtime " + utf8(bundled->library_file) + " failed too: " + path_.failure();
  }
  failure += " The input passes through delayed.";
  pass_through_because(failure.c_str());
}

// Each reason is said once, not at every activation that meets it again.
void plugin_instance::pass_through_because(const char* reason) {
  if (std::strncmp(reason, last_reason_.data(), last_reason_.size() - 1) == 0) return;
  std::snprintf(last_reason_.data(), last_reason_.size(), "%s", reason);
  messages_.error(reason);
}

void plugin_instance::connect(std::uint32_t port, void* data) {
  if (port < first_audio_port) {
    if (port == latency_port) {
      latency_output_ = static_cast<float*>(data);
    } else {
      controls_[port] = static_cast<const float*>(data);
    }
  } else if (port < input_port(channels_)) {
    inputs_[port - input_port(0)] = static_cast<const float*>(data);
  } else if (port < output_port(channels_, channels_)) {
    outputs_[port - output_port(channels_, 0)] = static_cast<float*>(data);
  }
}

float plugin_instance::control(std::uint32_t port, float fallback) const {
  return controls_[port] != nullptr ? *controls_[port] : fallback;
}

void plugin_instance::activate() {
  // Hosts set their control values before activating; a port not connected yet keeps the
  // value that the last run() saw.
  if (controls_[low_latency_port] != nullptr) {
    low_latency_requested_ = toggled_on(*controls_[low_latency_port]);
  }
  const bool bypassed = bypassed_by(control(enabled_port, 1.0f));
  const float gain =
      engine::reduction_gain_from_step(reduction_step_from_db(control(reduction_port, -61.0f)));
  const engine::denoising_path::readiness readiness =
      path_.prepare(rate_hz_, block_samples_, {bypassed, gain, low_latency_requested_});
  std::array<char, 200> line{};
  if (readiness == engine::denoising_path::readiness::unprepared) {
    std::snprintf(line.data(), line.size(),
                  "Out of memory setting up for %u Hz with blocks of %u samples; the plugin "
                  "stays silent until an activation succeeds.",
                  rate_hz_, block_samples_);
    pass_through_because(line.data());
  } else if (readiness == engine::denoising_path::readiness::passing_through && engines_built_) {
    if (!engine::sample_rate_converter::supports_rates(rate_hz_,
                                                       engine::denoiser_channel::model_rate_hz)) {
      std::snprintf(line.data(), line.size(),
                    "The sample rate of %.6g Hz cannot be converted to the denoiser's %u Hz; the "
                    "input passes through delayed.",
                    sample_rate_, engine::denoiser_channel::model_rate_hz);
    } else {
      std::snprintf(line.data(), line.size(),
                    "The denoiser cannot be set up for %u Hz with blocks of %u samples; the input "
                    "passes through delayed.",
                    rate_hz_, block_samples_);
    }
    pass_through_because(line.data());
  } else if (engines_built_) {
    last_reason_[0] = '\0';  // denoising again: a later failure is news
  }
  if (latency_output_ != nullptr) *latency_output_ = static_cast<float>(path_.latency_samples());
}

void plugin_instance::run(std::uint32_t count) {
  // Near-silent input costs what loud input costs: no subnormal arithmetic during the call.
  const hushwell::scoped_flush_denormals flush;
  if (latency_output_ != nullptr) *latency_output_ = static_cast<float>(path_.latency_samples());
  if (controls_[low_latency_port] != nullptr) {
    low_latency_requested_ = toggled_on(*controls_[low_latency_port]);
  }
  const bool bypassed = bypassed_by(control(enabled_port, 1.0f));
  const float gain =
      engine::reduction_gain_from_step(reduction_step_from_db(control(reduction_port, -61.0f)));

  std::array<const float*, 2> piece_inputs{};
  std::array<float*, 2> piece_outputs{};
  for (std::uint32_t offset = 0; offset < count;) {
    const std::uint32_t piece = std::min(count - offset, block_samples_);
    for (std::uint32_t ch = 0; ch < channels_; ++ch) {
      piece_inputs[ch] = inputs_[ch] != nullptr ? inputs_[ch] + offset : nullptr;
      piece_outputs[ch] = outputs_[ch] != nullptr ? outputs_[ch] + offset : nullptr;
    }
    // The path reads each channel's input just before it writes that channel's output; an
    // input that shares its buffer with an earlier channel's output is read before any is
    // written. (Only the second channel can meet this.)
    if (channels_ == 2 && piece_inputs[1] != nullptr && piece_inputs[1] == piece_outputs[0]) {
      std::copy_n(piece_inputs[1], piece, aliased_input_.data());
      piece_inputs[1] = aliased_input_.data();
    }
    path_.process(piece_inputs.data(), piece_outputs.data(), channels_, piece, bypassed, gain);
    offset += piece;
  }
}

}  // namespace hushwell::lv2
