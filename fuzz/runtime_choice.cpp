#include "runtime_choice.h"

#include <cstdint>
#include <iterator>
#include <string_view>

namespace hushwell::fuzz {

runtime_choice choose_runtime(fuzz_input& in, runtime_failures failures) {
  constexpr std::uint32_t frames[] = {480, 64, 128, 256, 441, 512, 960, 100, 1, 2048};
  const std::uint8_t first = in.byte();
  if (first >= 0xf0) return {true, {}};
  constexpr std::uint32_t delays[] = {0, 480, 7, 64, 100, 479, 1000, 2048};
  constexpr std::string_view failing_calls[] = {"create", "set_u32",  "set_string", "load",
                                                "frame",  "channels", "latency",    "destroy"};
  const std::uint32_t frame = frames[first % std::size(frames)];
  std::uint32_t delay = in.pick(delays);
  std::string settings = "frame=" + std::to_string(frame);
  if (failures == runtime_failures::injected) {
    // The first failing Run call (0: none), and how many fail in a row: mostly short stretches,
    // sometimes long ones, up to 1000.
    const std::uint32_t fail_at = in.byte();
    const std::uint8_t length_kind = in.byte();
    const std::uint32_t fail_count =
        length_kind < 0xc0 ? 1 + length_kind % 16 : 1 + in.u16() % 1000;
    if (fail_at > 0) {
      settings += ";run_fail_at=" + std::to_string(fail_at);
      settings += ";run_fail_count=" + std::to_string(fail_count);
    }
    // Now and then a set-up call fails, or the effect asks for two channels: no engine then.
    const std::uint8_t refusal = in.byte();
    if (refusal >= 0xf8) {
      const std::string_view call = failing_calls[refusal - 0xf8];
      settings += ";fail=";
      settings += call;
      // An effect whose delay cannot be asked for must have none, or the report would be wrong.
      if (call == "latency") delay = 0;
    }
    if (refusal == 0xf7) settings += ";channels=2";
  }
  return {false, settings + ";delay=" + std::to_string(delay)};
}

}  // namespace hushwell::fuzz
