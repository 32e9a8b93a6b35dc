#pragma once
// The host's command line: "info MODULE" or "process MODULE IN OUT" with options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/parameter_settings.h"

namespace hushwell::host {

inline constexpr std::uint32_t default_max_block_samples = 512;
inline constexpr double default_info_rate_hz = 48000.0;

// Paths come from the command line's UTF-8 text (see path_text.h).
struct info_options {
  std::filesystem::path module_path;
  std::uint32_t max_block_samples = default_max_block_samples;
  double sample_rate_hz = default_info_rate_hz;  // for the latency report only
  parameter_choices parameters;                  // the latency in low-latency mode
};

struct process_options {
  std::filesystem::path module_path;
  std::filesystem::path input_path;
  std::filesystem::path output_path;
  std::uint32_t max_block_samples = default_max_block_samples;
  std::optional<std::uint32_t> random_blocks_seed;
  std::optional<double> bypass_at_seconds;
  std::optional<double> bypass_until_seconds;
  bool keep_latency = false;
  bool allow_pass_through = false;  // run on when the plugin only passes its input through
  parameter_choices parameters;
};

struct help_request {};

using host_command = std::variant<help_request, info_options, process_options>;

// `arguments` in UTF-8, the command's name left out. Throws usage_error with a one-line reason.
host_command parse_command_line(const std::vector<std::string>& arguments);

// "2.5s", "2500ms" or a bare number of seconds; throws usage_error for anything else.
double parse_duration_seconds(const std::string& text);

extern const char* const usage_text;

}  // namespace hushwell::host
