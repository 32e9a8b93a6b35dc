// Fuzz target "state": any bytes as the saved component state, read by the processor's setState
// and the controller's setComponentState through host streams that may cut transfers short or
// answer failure, several times from one stream (as hosts that reuse a stream do). Checks, beyond
// no crash and no sanitizer report, the documented layout for every parameter: the bypass flag
// (bypassed when the big-endian 16-bit value is non-zero, kResultOk only when both bytes came in
// one transfer) and the extension after it (version, body length, Reduction step, Low latency,
// read in one transfer; anything cut short, of version 0, with a shorter body or values out of
// range gives the defaults); a null stream changing nothing; the processor and the controller
// holding the same Bypass, Reduction and Low latency; getState writing the processor's values
// back, and that state read by a fresh processor and controller giving the same values again.
//
// Input: one byte of stream behaviour (bits 0-2 transfer limit in bytes, 0 for none; bit 3 the
// stream answers failure; bit 4 no stream at all; bits 5-7 reads from the stream, less one),
// then the stream's content.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/parameter_ids.h"
#include "dsp/reduction_steps.h"
#include "fuzz_failure.h"
#include "fuzz_input.h"
#include "host_stream.h"
#include "vst3/controller/controller.h"
#include "vst3/processor/processor.h"

namespace hushwell::fuzz {
namespace {

using hosting::host_stream;
using namespace Steinberg;
using hushwell::bypass_parameter_id;
using hushwell::low_latency_parameter_id;
using hushwell::reduction_full_step;
using hushwell::reduction_parameter_id;

// After a flag read cut short, both sides take the defaults.
constexpr bool sides_agree_after_short_reads = true;

struct stream_behaviour {
  std::int32_t transfer_limit_bytes;
  bool reports_failure;
  bool null_stream;
  int reads;
};

// The three parameters as one side holds them.
struct settings {
  bool bypass = false;
  std::int32_t reduction_step = reduction_full_step;
  bool low_latency = false;
  bool operator==(const settings&) const = default;
};

// After the two bytes of the bypass flag: version, body length, Reduction step, Low latency.
constexpr std::size_t extension_bytes = 6;
constexpr std::size_t state_bytes = 2 + extension_bytes;

// The extension as documented: six bytes, version 1 or later, a body of two bytes or more,
// values in range; anything else the defaults.
settings extension_settings(std::span<const std::uint8_t> extension, bool bypass) {
  settings read;
  read.bypass = bypass;
  if (extension.size() != extension_bytes) return read;
  const unsigned version = unsigned{extension[0]} << 8 | extension[1];
  const unsigned body = unsigned{extension[2]} << 8 | extension[3];
  if (version < 1 || body < 2 || extension[4] > reduction_full_step || extension[5] > 1) {
    return read;
  }
  read.reduction_step = extension[4];
  read.low_latency = extension[5] == 1;
  return read;
}

// The processor's values as its getState writes them into a sound stream, and those bytes.
settings saved_settings(hushwell::processor& plugin, std::vector<std::uint8_t>& bytes) {
  host_stream saved({}, 0, false);
  const tresult result = plugin.getState(&saved);
  bytes = saved.bytes();
  if (result != kResultOk || bytes.size() != state_bytes || bytes[0] != 0 || bytes[1] > 1 ||
      bytes[2] != 0 || bytes[3] != 1 || bytes[4] != 0 || bytes[5] != 2 ||
      bytes[6] > reduction_full_step || bytes[7] > 1) {
    fuzz_failure(
        "getState answered %d and wrote %zu bytes, not the flag and a version 1 "
        "extension with values in range",
        result, bytes.size());
  }
  return {bytes[1] == 1, bytes[6], bytes[7] == 1};
}

// The controller's values; each parameter must sit exactly on one of its steps.
settings controller_settings(hushwell::controller& edit) {
  const double bypass = edit.getParamNormalized(bypass_parameter_id);
  const double reduction = edit.getParamNormalized(reduction_parameter_id);
  const double low_latency = edit.getParamNormalized(low_latency_parameter_id);
  const std::int32_t step = hushwell::reduction_step_from_normalized(reduction);
  if ((bypass != 0.0 && bypass != 1.0) || (low_latency != 0.0 && low_latency != 1.0) ||
      reduction != hushwell::reduction_normalized_from_step(step)) {
    fuzz_failure("the controller holds bypass %g, reduction %g, low latency %g: not on a step",
                 bypass, reduction, low_latency);
  }
  return {bypass == 1.0, step, low_latency == 1.0};
}

void check_holds(const char* side, int read, const settings& held, const settings& expected) {
  if (held != expected) {
    fuzz_failure(
        "read %d: the %s holds bypass %d, reduction step %d, low latency %d; expected "
        "%d, %d, %d",
        read, side, held.bypass, held.reduction_step, held.low_latency, expected.bypass,
        expected.reduction_step, expected.low_latency);
  }
}

// Saving through the faulty stream succeeds only when it takes the flag's two bytes in one
// transfer and the extension in another.
void check_save_through(hushwell::processor& plugin, const stream_behaviour& how) {
  host_stream saved({}, how.transfer_limit_bytes, how.reports_failure);
  const tresult result = plugin.getState(how.null_stream ? nullptr : &saved);
  const bool whole = !how.null_stream && (how.transfer_limit_bytes == 0 ||
                                          how.transfer_limit_bytes >= int(extension_bytes));
  if ((result == kResultOk) != whole) {
    fuzz_failure("getState answered %d through a stream taking %d bytes a transfer%s", result,
                 how.transfer_limit_bytes, how.null_stream ? " (no stream)" : "");
  }
}

// What getState wrote, read by a fresh processor and controller: the same values on both, and
// the fresh processor saves the same bytes.
void check_round_trip(hushwell::processor& fresh_plugin, hushwell::controller& fresh_edit,
                      const std::vector<std::uint8_t>& saved, const settings& expected, int read) {
  host_stream to_processor(saved, 0, false);
  host_stream to_controller(saved, 0, false);
  if (fresh_plugin.setState(&to_processor) != kResultOk ||
      fresh_edit.setComponentState(&to_controller) != kResultOk) {
    fuzz_failure("read %d: a state that getState wrote was refused", read);
  }
  std::vector<std::uint8_t> saved_again;
  check_holds("processor reading the saved state", read, saved_settings(fresh_plugin, saved_again),
              expected);
  check_holds("controller reading the saved state", read, controller_settings(fresh_edit),
              expected);
  if (saved_again != saved)
    fuzz_failure("read %d: the saved state does not save again alike", read);
}

void run(fuzz_input& in) {
  const std::uint8_t how_byte = in.byte();
  const stream_behaviour how{how_byte & 7, (how_byte & 8) != 0, (how_byte & 16) != 0,
                             1 + (how_byte >> 5)};
  const auto content = in.take(64);

  auto plugin = owned(new hushwell::processor);
  auto edit = owned(new hushwell::controller);
  auto fresh_plugin = owned(new hushwell::processor);
  auto fresh_edit = owned(new hushwell::controller);
  for (auto* component : {plugin.get(), fresh_plugin.get()}) component->initialize(nullptr);
  for (auto* controller : {edit.get(), fresh_edit.get()}) controller->initialize(nullptr);

  host_stream to_processor(content, how.transfer_limit_bytes, how.reports_failure);
  host_stream to_controller(content, how.transfer_limit_bytes, how.reports_failure);
  settings processor_expected;   // what the processor must hold
  settings controller_expected;  // and the controller
  std::size_t position = 0;      // both streams move alike while reads are whole
  for (int read = 0; read < how.reads; ++read) {
    const tresult processor_result = plugin->setState(how.null_stream ? nullptr : &to_processor);
    const tresult controller_result =
        edit->setComponentState(how.null_stream ? nullptr : &to_controller);

    // Both bytes in one transfer, or a short read. Once a read is short, every later one is
    // too (the transfer limit stays, the content only runs out), so where the two streams
    // then stand makes no difference.
    std::size_t delivered = 0;
    bool short_read = false;
    if (!how.null_stream) {
      delivered = std::min<std::size_t>(content.size() - std::min(position, content.size()), 2);
      if (how.transfer_limit_bytes == 1) delivered = std::min<std::size_t>(delivered, 1);
      if (delivered == 2) {
        const bool bypassed = content[position] != 0 || content[position + 1] != 0;
        // After the flag, one read of the extension takes what the transfer gives.
        std::size_t extension = std::min(content.size() - (position + 2), extension_bytes);
        if (how.transfer_limit_bytes > 0) {
          extension = std::min<std::size_t>(extension, std::size_t(how.transfer_limit_bytes));
        }
        processor_expected = extension_settings(content.subspan(position + 2, extension), bypassed);
        controller_expected = processor_expected;
        position += 2 + extension;
      } else {
        short_read = true;
        processor_expected = settings{};  // not bypassed, the extension's defaults
        controller_expected = settings{};
      }
    }
    const tresult expected = delivered == 2 ? kResultOk : kResultFalse;
    if (processor_result != expected || controller_result != expected) {
      fuzz_failure("read %d of %zu state bytes (%zu in the transfer): processor %d, controller %d",
                   read, content.size(), delivered, processor_result, controller_result);
    }
    check_save_through(*plugin, how);
    std::vector<std::uint8_t> saved;
    const settings processor_holds = saved_settings(*plugin, saved);
    const settings controller_holds = controller_settings(*edit);
    if (!short_read || !sides_agree_after_short_reads) {
      check_holds("processor", read, processor_holds, processor_expected);
      check_holds("controller", read, controller_holds, controller_expected);
    }
    if (!short_read || sides_agree_after_short_reads) {
      check_holds("controller (as the processor)", read, controller_holds, processor_holds);
    }
    check_round_trip(*fresh_plugin, *fresh_edit, saved, processor_holds, read);
  }
  for (auto* controller : {edit.get(), fresh_edit.get()}) controller->terminate();
  for (auto* component : {plugin.get(), fresh_plugin.get()}) component->terminate();
}

}  // namespace
}  // namespace hushwell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hushwell::fuzz::fuzz_input in(std::span(data, size));
  hushwell::fuzz::run(in);
  return 0;
}
