// Fuzz target "state": any bytes as the saved component state, read by the processor's setState
// and the controller's setComponentState through host streams that may cut transfers short or
// answer failure, several times from one stream (as hosts that reuse a stream do). Checks, beyond
// no crash and no sanitizer report, the documented two-byte block: bypassed when the big-endian
// 16-bit value is non-zero, kResultOk only when both bytes came in one transfer, a short read
// leaving both not bypassed, a null stream changing nothing; the controller showing every
// parameter as the processor holds it; and getState writing the processor's state back as
// 0x00 0x00 or 0x00 0x01 and the extension.
//
// Input: one byte of stream behaviour (bits 0-2 transfer limit in bytes, 0 for none; bit 3 the
// stream answers failure; bit 4 no stream at all; bits 5-7 reads from the stream, less one),
// then the stream's content.

#include <algorithm>
#include <cstdint>
#include <span>

#include "controller/controller.h"
#include "controller/parameter_ids.h"
#include "fuzz_failure.h"
#include "fuzz_input.h"
#include "host_stream.h"
#include "processor/plugin_state.h"
#include "processor/processor.h"
#include "processor/reduction_steps.h"

namespace hushwell::fuzz {
namespace {

using namespace Steinberg;
using vst3::voicedenoiser::bypass_parameter_id;
using vst3::voicedenoiser::low_latency_parameter_id;
using vst3::voicedenoiser::reduction_parameter_id;

struct stream_behaviour {
  std::int32_t transfer_limit_bytes;
  bool reports_failure;
  bool null_stream;
  int reads;
};

// After the two bytes of the bypass flag: version, body length, Reduction step, Low latency.
constexpr std::size_t extension_bytes = 6;

// The processor's state as its getState writes it into a sound stream.
bool saved_bypass(vst3::voicedenoiser::processor& plugin) {
  host_stream saved({}, 0, false);
  const tresult result = plugin.getState(&saved);
  const auto& bytes = saved.bytes();
  if (result != kResultOk || bytes.size() != 2 + extension_bytes || bytes[0] != 0 || bytes[1] > 1) {
    fuzz_failure(
        "getState answered %d and wrote %zu bytes, not 0x00 0x00 or 0x00 0x01 and the "
        "extension",
        result, bytes.size());
  }
  return bytes[1] == 1;
}

// Saving through the faulty stream succeeds only when it takes the flag's two bytes in one
// transfer and the extension in another.
void check_save_through(vst3::voicedenoiser::processor& plugin, const stream_behaviour& how) {
  host_stream saved({}, how.transfer_limit_bytes, how.reports_failure);
  const tresult result = plugin.getState(how.null_stream ? nullptr : &saved);
  const bool whole = !how.null_stream && (how.transfer_limit_bytes == 0 ||
                                          how.transfer_limit_bytes >= int(extension_bytes));
  if ((result == kResultOk) != whole) {
    fuzz_failure("getState answered %d through a stream taking %d bytes a transfer%s", result,
                 how.transfer_limit_bytes, how.null_stream ? " (no stream)" : "");
  }
}

// What plays is what the host shows: the controller's Reduction and Low latency are the
// processor's, as its getState tells.
void check_controller_shows(vst3::voicedenoiser::processor& plugin,
                            vst3::voicedenoiser::controller& edit, int read) {
  host_stream saved({}, 0, false);
  plugin.getState(&saved);
  host_stream again(saved.bytes(), 0, false);
  const auto played = vst3::voicedenoiser::read_plugin_state(&again);
  if (!played.values) fuzz_failure("read %d: the processor's own state does not read back", read);
  const auto& settings = played.values->settings;
  const double reduction = edit.getParamNormalized(reduction_parameter_id);
  const double low_latency = edit.getParamNormalized(low_latency_parameter_id);
  if (reduction != vst3::voicedenoiser::reduction_normalized_from_step(settings.reduction_step) ||
      low_latency != (settings.low_latency ? 1.0 : 0.0)) {
    fuzz_failure(
        "read %d: the controller shows reduction %g, low latency %g; the processor "
        "plays step %d, low latency %d",
        read, reduction, low_latency, settings.reduction_step, int(settings.low_latency));
  }
}

void run(fuzz_input& in) {
  const std::uint8_t how_byte = in.byte();
  const stream_behaviour how{how_byte & 7, (how_byte & 8) != 0, (how_byte & 16) != 0,
                             1 + (how_byte >> 5)};
  const auto content = in.take(64);

  auto plugin = owned(new vst3::voicedenoiser::processor);
  auto edit = owned(new vst3::voicedenoiser::controller);
  plugin->initialize(nullptr);
  edit->initialize(nullptr);

  host_stream to_processor(content, how.transfer_limit_bytes, how.reports_failure);
  host_stream to_controller(content, how.transfer_limit_bytes, how.reports_failure);
  bool bypassed = false;          // what the processor must hold
  double bypass_parameter = 0.0;  // and the controller
  std::size_t position = 0;       // both streams move alike
  for (int read = 0; read < how.reads; ++read) {
    const tresult processor_result = plugin->setState(how.null_stream ? nullptr : &to_processor);
    const tresult controller_result =
        edit->setComponentState(how.null_stream ? nullptr : &to_controller);

    // Both bytes in one transfer, or a short read.
    std::size_t delivered = 0;
    if (!how.null_stream) {
      delivered = std::min<std::size_t>(content.size() - std::min(position, content.size()), 2);
      if (how.transfer_limit_bytes == 1) delivered = std::min<std::size_t>(delivered, 1);
      if (delivered == 2) {
        bypassed = content[position] != 0 || content[position + 1] != 0;
        bypass_parameter = bypassed ? 1.0 : 0.0;
        // After the flag, one read of the extension takes what the transfer gives.
        std::size_t extension = std::min(content.size() - (position + 2), extension_bytes);
        if (how.transfer_limit_bytes > 0) {
          extension = std::min<std::size_t>(extension, std::size_t(how.transfer_limit_bytes));
        }
        position += extension;
      } else {
        bypassed = false;  // on both sides, with the other parameters at their defaults
        bypass_parameter = 0.0;
      }
      position += delivered;
    }
    const tresult expected = delivered == 2 ? kResultOk : kResultFalse;
    if (processor_result != expected || controller_result != expected) {
      fuzz_failure("read %d of %zu state bytes (%zu in the transfer): processor %d, controller %d",
                   read, content.size(), delivered, processor_result, controller_result);
    }
    check_save_through(*plugin, how);
    if (saved_bypass(*plugin) != bypassed) {
      fuzz_failure("read %d: the processor's bypass is not %d", read, bypassed);
    }
    if (edit->getParamNormalized(bypass_parameter_id) != bypass_parameter) {
      fuzz_failure("read %d: the controller's bypass is %g, not %g", read,
                   edit->getParamNormalized(bypass_parameter_id), bypass_parameter);
    }
    check_controller_shows(*plugin, *edit, read);
  }
  edit->terminate();
  plugin->terminate();
}

}  // namespace
}  // namespace hushwell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hushwell::fuzz::fuzz_input in(std::span(data, size));
  hushwell::fuzz::run(in);
  return 0;
}
