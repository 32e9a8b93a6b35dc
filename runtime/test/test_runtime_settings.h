#pragma once
// The test runtime's behaviour for one effect, parsed from a "key=value;..." settings text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hushwell::test_runtime {

// The calls that a "fail=" switch makes answer non-zero.
enum class failing_call : std::uint32_t {
  create = 1u << 0,
  set_u32 = 1u << 1,
  set_string = 1u << 2,
  load = 1u << 3,
  frame = 1u << 4,     // NvAFX_GetU32 "num_samples_per_frame"
  channels = 1u << 5,  // NvAFX_GetU32 "num_channels"
  latency = 1u << 6,   // NvAFX_GetU32 "latency_samples"
  destroy = 1u << 7,
};

struct effect_settings {
  std::uint32_t frame_samples = 480;
  std::uint32_t channel_count = 1;
  std::uint32_t delay_samples = 0;
  bool answers_latency_key = true;
  bool mute = false;                // outputs silence: tells the effect's output from its input
  std::uint32_t failing_calls = 0;  // failing_call bits
  std::uint32_t run_fail_at = 0;    // 0: no Run fails
  std::uint32_t run_fail_count = 1;

  bool fails(failing_call call) const {
    return (failing_calls & static_cast<std::uint32_t>(call)) != 0;
  }
};

struct parsed_settings {
  std::optional<effect_settings> settings;  // empty when the text is malformed
  std::string error;                        // what was wrong, when it was
};

// Empty text gives the defaults.
parsed_settings parse_effect_settings(std::string_view text);

}  // namespace hushwell::test_runtime
