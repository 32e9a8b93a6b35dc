#pragma once
// A small LV2 host on Debian's lilv, for the tests: loads one bundle as lilv-based hosts do,
// instantiates a plugin with the features a host may offer (URID map, log, block-length
// options), runs a whole signal through it in a given pattern of run() lengths, and hands back
// the output, the latency port's value and what the plugin logged.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hushwell::lv2::testing {

using channels = std::vector<std::vector<float>>;

struct run_settings {
  std::string plugin_uri;
  double sample_rate = 48000.0;
  std::uint32_t nominal_block = 0;  // 0: no options, no URID map, no log (as lv2apply)
  std::vector<std::uint32_t> run_lengths = {512};  // cycled
  float reduction_db = -61.0f;
  float low_latency = 0.0f;
  float enabled = 1.0f;
  // How the audio buffers are handed over: apart; each output on its own input (in place);
  // or, stereo only, the left output on the right input (which the plugin must read first).
  enum class sharing { separate, in_place, crossed } buffers = sharing::separate;
};

struct run_result {
  channels output;
  float latency = -1.0f;              // the latency port after the first run()
  std::vector<std::string> messages;  // through the host's log (with nominal_block only)
};

// Loads `bundle` (a folder) into a fresh lilv world, runs `input` (one vector per channel, as
// many as the plugin has inputs) through the plugin and frees everything again. Throws
// std::runtime_error when the plugin cannot be found or instantiated.
run_result run_plugin(const std::filesystem::path& bundle, const run_settings& settings,
                      const channels& input);

}  // namespace hushwell::lv2::testing
