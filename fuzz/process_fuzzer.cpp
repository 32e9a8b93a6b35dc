// Fuzz target "process": one activation of the processor with the identity test runtime or the
// real CPU runtime, then
// process calls of any shape (host_block.h): 0-2 buses each way, 0-8 channels whether or not
// they match the arrangement, buses and channel pointers left out, in-place or separate buffers,
// silence flags, 0 to 4 x the maximum block, parameter changes with unknown IDs, unreadable
// points and thousands of points. Checks, beyond no crash and no sanitizer report: every output
// sample written and finite, silence flags true, the input untouched, bypass following the last
// readable point, and every engine's channel playing its input delayed by exactly the latency
// reported at activation (delay_model.h; with the identity runtime). Now and then the input holds
// NaN, infinities and huge or subnormal samples instead of the test signal; then the output must
// still be finite, but has no known answer. With the CPU runtime the input of the first channel
// also goes straight through the runtime's NvAFX_Run, which must make finite output of it.
//
// Input: the runtime (runtime_choice.h: 0xf0 or more the CPU runtime, else the test runtime's
// frame and delay), the arrangement, rate, maximum block (fuzz_setup.h), a byte that is 0xff for
// wild samples; then one record per call (run_call).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "delay_model.h"
#include "dsp/parameter_ids.h"
#include "fuzz_input.h"
#include "fuzz_setup.h"
#include "host_block.h"
#include "host_parameter_changes.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "runtime_choice.h"
#include "support/test_runtime.h"
#include "vst3/processor/processor.h"

namespace hushwell::fuzz {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using hushwell::bypass_parameter_id;

struct session {
  hushwell::processor& plugin;
  std::int32_t arranged_channels;
  std::int32_t max_block;
  bool wild;
  std::vector<float>* fed = nullptr;  // the first input channel, kept for the CPU runtime's check
  delay_model model;
  bool bypassed = false;
  std::uint64_t sample_work = 1;  // work_per_sample() at the set-up's rate
  std::uint64_t work = 0;
};

// One call: a shape byte (bits 0-1 input buses, 2-3 output buses, 4 in place, 5 odd shape,
// 6 parameter changes, 7 silence flags), for an odd shape the channel counts and a byte of
// missing parts, a byte for the length, then silence flags and parameter changes if any.
void run_call(session& s, fuzz_input& in) {
  constexpr std::int32_t bus_counts[] = {1, 1, 0, 2};
  const std::uint8_t kind = in.byte();
  block_shape shape;
  shape.input_buses = bus_counts[kind & 3];
  shape.output_buses = bus_counts[(kind >> 2) & 3];
  shape.in_place = (kind & 0x10) != 0;
  shape.wild_input = s.wild;
  shape.record_input = s.fed;
  shape.input_channels = shape.output_channels = s.arranged_channels;
  if ((kind & 0x20) != 0) {
    shape.input_channels = static_cast<std::int32_t>(in.below(9));
    shape.output_channels = static_cast<std::int32_t>(in.below(9));
    const std::uint8_t missing = in.byte();
    shape.input_array_missing = (missing & 1) != 0;
    shape.output_array_missing = (missing & 2) != 0;
    shape.input_buffers_missing = (missing & 4) != 0;
    shape.output_buffers_missing = (missing & 8) != 0;
    if ((missing & 0x10) != 0) shape.null_input_channels = in.byte();
    if ((missing & 0x20) != 0) shape.null_output_channels = in.byte();
  }
  const std::uint8_t length = in.byte();
  const auto max = static_cast<std::uint32_t>(s.max_block);
  if (length < 0x60) {
    shape.samples = s.max_block;
  } else if (length < 0xa0) {
    shape.samples = static_cast<std::int32_t>(in.below(max + 1));
  } else if (length < 0xe0) {
    shape.samples = static_cast<std::int32_t>(in.below(4 * max + 1));
  } else if (length < 0xff) {
    shape.samples = length - 0xe0;  // 0 to 30
  } else {
    shape.samples = -static_cast<std::int32_t>(in.byte());  // a host's bug: counts as 0
  }
  shape.samples =
      std::min(shape.samples, affordable_samples(s.work, s.sample_work, s.arranged_channels));
  if ((kind & 0x80) != 0) shape.input_silence = in.byte();

  std::optional<host_parameter_changes> changes;
  if ((kind & 0x40) != 0) {
    changes.emplace(in, bypass_parameter_id,
                    static_cast<std::uint32_t>(std::max(shape.samples, 0)));
    s.bypassed = changes->bypass_after(s.bypassed, bypass_parameter_id);
  }
  const std::uint32_t samples =
      run_block(s.plugin, shape, changes ? &*changes : nullptr, s.bypassed, s.model);
  s.work += samples * s.sample_work * std::max(s.arranged_channels, 1);
}

void run(fuzz_input& in) {
  const runtime_choice runtime = choose_runtime(in, runtime_failures::none);
  use_runtime(runtime.cpu_runtime);
  if (!runtime.cpu_runtime) test::test_runtime::configure(runtime.settings);
  SpeakerArrangement arrangement = speaker_arrangement(in);
  const double rate_hz = host_rate_hz(in);
  const std::int32_t max_block = max_block_samples(in);
  const bool wild = in.byte() == 0xff;

  auto plugin = owned(new hushwell::processor);
  plugin->initialize(nullptr);
  plugin->setBusArrangements(&arrangement, 1, &arrangement, 1);
  ProcessSetup setup{kRealtime, kSample32, max_block, rate_hz};
  plugin->setupProcessing(setup);
  plugin->setActive(true);
  plugin->setProcessing(true);

  SpeakerArrangement arranged = 0;
  plugin->getBusArrangement(kInput, 0, arranged);
  const std::uint32_t rate = engine_rate_hz(rate_hz);
  const std::uint64_t runtime_work = runtime.cpu_runtime ? cpu_runtime_work_factor : 1;
  std::vector<float> fed;
  session s{.plugin = *plugin,
            .arranged_channels = SpeakerArr::getChannelCount(arranged),
            .max_block = max_block,
            .wild = wild,
            .fed = runtime.cpu_runtime ? &fed : nullptr,
            .sample_work = runtime_work * work_per_sample(rate),
            .work = 3 * runtime_work * setup_work(rate, SpeakerArr::getChannelCount(arranged))};
  if (!wild && !runtime.cpu_runtime) {
    s.model.start({static_cast<std::uint32_t>(s.arranged_channels), plugin->getLatencySamples(),
                   rate, false});
  }
  while (!in.exhausted() && s.work < work_budget) run_call(s, in);
  s.model.stop();

  plugin->setProcessing(false);
  plugin->setActive(false);
  plugin->terminate();
  plugin = nullptr;
  check_no_effect_left();
  if (runtime.cpu_runtime) check_cpu_runtime_output(fed.data(), fed.size());
}

}  // namespace
}  // namespace hushwell::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hushwell::fuzz::prepare_fuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hushwell::fuzz::fuzz_input in(std::span(data, size));
  hushwell::fuzz::run(in);
  return 0;
}
