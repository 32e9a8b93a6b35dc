// Fuzz target "lifecycle": random sequences of the calls a host makes, legal or not, on one
// processor with the identity test runtime and injected runtime failures, or with the real CPU
// runtime: initialize (with or
// without a host context), terminate, setBusArrangements with any arrangements and counts,
// setupProcessing with any rate, block size, mode and sample size (also while active), setActive,
// setProcessing, process, setState, getState, the queries, and new runtime settings for the
// effects built afterwards (runtime_choice.h: stretches of 1 to 1000 failing NvAFX_Run calls,
// refused set-up calls). Process calls may carry wild samples (NaN, infinities, the largest
// floats, subnormals). Checks, beyond no crash, no sanitizer report and no effect left behind:
// output finite and written, whatever the input; with the identity runtime, within every
// activation reached through legal calls and until wild samples come, every engine's channel
// plays its input delayed by exactly the latency reported at activation (delay_model.h), through
// bypass switches, failures and recoveries; the latency and the bus arrangements stay put while
// active; the saved state follows setState and the bypass automation.
//
// Input: the runtime (runtime_choice.h: 0xf0 or more the CPU runtime, else the test runtime's
// settings with failures), then one operation per byte (operation below, modulo its count)
// followed by its arguments.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "delay_model.h"
#include "dsp/parameter_ids.h"
#include "fuzz_failure.h"
#include "fuzz_input.h"
#include "fuzz_setup.h"
#include "host_block.h"
#include "host_parameter_changes.h"
#include "host_stream.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "runtime_choice.h"
#include "support/test_runtime.h"
#include "vst3/processor/processor.h"

namespace hushwell::fuzz {
namespace {

using hosting::host_stream;
using namespace Steinberg;
using namespace Steinberg::Vst;
using hushwell::bypass_parameter_id;

enum class operation : std::uint8_t {
  initialize,  // flag: with a host context
  terminate,
  arrange,  // counts, arrangements, a byte that is 0xff for null arrays
  setup,    // mode, sample size, rate, block
  activate,
  deactivate,
  processing,  // flag: on
  process,     // kind byte (1 in place, 2 silence, 4 automation, 8 wild samples), length
               // byte, [silence byte], [automation byte]
  set_state,   // kind byte (bit 0 no stream, bits 1-2 bytes), the bytes
  get_state,
  ask,          // direction and bus index, flag for activateBus
  reconfigure,  // runtime settings
  count
};

constexpr std::int32_t max_engines = 64;

struct lifecycle {
  IPtr<hushwell::processor> plugin;
  HostApplication host_context;  // never deleted by release(): it lives here
  bool cpu_runtime = false;      // no known answer: the delay model does not run
  bool initialized = false;
  bool active = false;
  bool bypassed = false;
  double stored_rate_hz = 44100;  // what setupProcessing last stored (the base's defaults first)
  std::int32_t stored_block = 1024;
  std::int32_t activation_block = 1024;
  std::uint32_t activation_latency = 0;
  std::uint32_t activation_rate_hz = 0;
  delay_model model;
  std::uint64_t work = 0;
};

std::int32_t channels_of(lifecycle& l, BusDirection direction) {
  SpeakerArrangement arrangement = 0;
  if (l.plugin->getBusArrangement(direction, 0, arrangement) != kResultTrue) return 0;
  return std::min(SpeakerArr::getChannelCount(arrangement), max_engines);
}

// Counts the cost of a build or set-up against the budget; one that the budget cannot pay for
// ends the input instead (a set-up at a very high rate for many channels takes seconds).
bool afford_setup(lifecycle& l, double rate_hz, std::int32_t channels) {
  const std::uint64_t cost =
      (l.cpu_runtime ? cpu_runtime_work_factor : 1) * setup_work(engine_rate_hz(rate_hz), channels);
  if (l.work + cost > work_budget) {
    l.work = work_budget;
    return false;
  }
  l.work += cost;
  return true;
}

SpeakerArrangement any_arrangement(fuzz_input& in) {
  return in.byte() < 0xe0 ? speaker_arrangement(in) : in.u64();
}

void arrange(lifecycle& l, fuzz_input& in) {
  constexpr std::int32_t counts[] = {1, 1, 0, 2, -1};
  const std::int32_t ins = in.pick(counts);
  const std::int32_t outs = in.pick(counts);
  SpeakerArrangement inputs[2] = {any_arrangement(in), any_arrangement(in)};
  SpeakerArrangement outputs[2] = {any_arrangement(in), any_arrangement(in)};
  const bool null_arrays = in.byte() == 0xff;
  const std::int32_t channels = ins > 0 && !null_arrays
                                    ? std::min(SpeakerArr::getChannelCount(inputs[0]), max_engines)
                                    : channels_of(l, kInput);
  if (!afford_setup(l, l.stored_rate_hz, channels)) return;
  SpeakerArrangement before[2] = {};
  l.plugin->getBusArrangement(kInput, 0, before[0]);
  l.plugin->getBusArrangement(kOutput, 0, before[1]);
  // The answer is not checked: accepting adapted arrangements is a known fault, fixed elsewhere.
  l.plugin->setBusArrangements(null_arrays ? nullptr : inputs, ins, null_arrays ? nullptr : outputs,
                               outs);
  SpeakerArrangement after[2] = {};
  l.plugin->getBusArrangement(kInput, 0, after[0]);
  l.plugin->getBusArrangement(kOutput, 0, after[1]);
  if (l.active && (after[0] != before[0] || after[1] != before[1])) {
    fuzz_failure("the bus arrangements changed while active");
  }
}

void setup(lifecycle& l, fuzz_input& in) {
  constexpr int32 modes[] = {kRealtime, kRealtime, kPrefetch, kOffline};
  constexpr double odd_rates[] = {0.0,
                                  -1.0,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  1e12,
                                  1.0,
                                  187.0,
                                  188.0,
                                  12288000.0,
                                  12288001.0,
                                  1e9,
                                  1e9 + 1};
  constexpr std::int32_t odd_blocks[] = {
      0, -1, std::numeric_limits<int32>::max(), 1 << 15, (1 << 15) + 1, 65536};
  ProcessSetup wanted{};
  wanted.processMode = in.pick(modes);
  wanted.symbolicSampleSize = in.byte() == 0xff ? kSample64 : kSample32;
  wanted.sampleRate = in.byte() < 0xe0 ? host_rate_hz(in) : in.pick(odd_rates);
  wanted.maxSamplesPerBlock = in.byte() < 0xe0 ? max_block_samples(in) : in.pick(odd_blocks);
  if (!afford_setup(l, wanted.sampleRate, channels_of(l, kInput))) return;
  l.plugin->setupProcessing(wanted);
  // The base stores block and rate even when it refuses the sample size.
  l.stored_rate_hz = wanted.sampleRate;
  l.stored_block = wanted.maxSamplesPerBlock;
}

void activate(lifecycle& l) {
  if (!afford_setup(l, l.stored_rate_hz, channels_of(l, kInput))) return;
  l.plugin->setActive(true);
  l.active = true;
  l.activation_latency = l.plugin->getLatencySamples();
  // Blocks up to 4 x this long follow; an absurd maximum is served in pieces, not sent whole.
  l.activation_block = std::clamp(l.stored_block, 1, 4096);
  const std::uint32_t rate_hz = engine_rate_hz(l.stored_rate_hz);
  l.activation_rate_hz = rate_hz;
  l.model.stop();
  if (l.initialized && !l.cpu_runtime) {
    l.model.start({static_cast<std::uint32_t>(channels_of(l, kInput)), l.activation_latency,
                   rate_hz, l.bypassed});
  }
}

void process(lifecycle& l, fuzz_input& in) {
  const std::uint8_t kind = in.byte();
  block_shape shape;
  shape.input_buses = std::min(l.plugin->getBusCount(kAudio, kInput), 2);
  shape.output_buses = std::min(l.plugin->getBusCount(kAudio, kOutput), 2);
  shape.input_channels = channels_of(l, kInput);
  shape.output_channels = channels_of(l, kOutput);
  shape.in_place = (kind & 1) != 0;
  shape.wild_input = (kind & 8) != 0;
  if (shape.wild_input) l.model.stop();  // no known answer from here to the next activation
  const std::uint8_t length = in.byte();
  // The engines run at the activation's rate, or, while inactive, at the last set-up's.
  const std::uint64_t sample_work =
      (l.cpu_runtime ? cpu_runtime_work_factor : 1) *
      work_per_sample(l.active ? l.activation_rate_hz : engine_rate_hz(l.stored_rate_hz));
  const auto max = static_cast<std::uint32_t>(l.activation_block);
  shape.samples = static_cast<std::int32_t>(length < 0x80   ? max
                                            : length < 0xc0 ? in.below(max + 1)
                                                            : in.below(4 * max + 1));
  shape.samples =
      std::min(shape.samples, affordable_samples(l.work, sample_work, shape.output_channels));
  if ((kind & 2) != 0) shape.input_silence = in.byte();
  std::optional<host_parameter_changes> automation;
  if ((kind & 4) != 0) {
    automation.emplace(bypass_parameter_id, in.byte() / 255.0);
    l.bypassed = automation->bypass_after(l.bypassed, bypass_parameter_id);
  }
  const std::uint32_t samples =
      run_block(*l.plugin, shape, automation ? &*automation : nullptr, l.bypassed, l.model);
  l.work += samples * sample_work * std::max(shape.output_channels, 1);
}

void set_state(lifecycle& l, fuzz_input& in) {
  const std::uint8_t kind = in.byte();
  const bool no_stream = (kind & 1) != 0;
  const auto bytes = in.take((kind >> 1) & 3);
  host_stream stream(bytes, 0, false);
  const tresult result = l.plugin->setState(no_stream ? nullptr : &stream);
  // Two bytes make the state, whatever follows them; fewer are a short read: not bypassed.
  if (!no_stream) l.bypassed = bytes.size() >= 2 && (bytes[0] != 0 || bytes[1] != 0);
  const bool complete = !no_stream && bytes.size() >= 2;
  if ((result == kResultOk) != complete) {
    fuzz_failure("setState of %zu bytes answered %d", no_stream ? 0 : bytes.size(), result);
  }
  if (saved_bypass(*l.plugin) != l.bypassed) fuzz_failure("setState left bypass wrong");
}

void ask(lifecycle& l, fuzz_input& in) {
  const std::uint8_t kind = in.byte();
  if (!afford_setup(l, l.stored_rate_hz, channels_of(l, kInput))) return;  // it may build
  const BusDirection direction = (kind & 1) != 0 ? kOutput : kInput;
  const int32 index = static_cast<int32>((kind >> 1) & 3) - 1;
  const uint32 latency = l.plugin->getLatencySamples();
  if (l.plugin->getTailSamples() != latency) fuzz_failure("the tail differs from the latency");
  if (l.active && l.model.running() && latency != l.activation_latency) {
    fuzz_failure("the latency changed from %u to %u while active", l.activation_latency, latency);
  }
  SpeakerArrangement arrangement = 0;
  l.plugin->getBusArrangement(direction, index, arrangement);
  BusInfo info{};
  l.plugin->getBusInfo(kAudio, direction, index, info);
  if (l.plugin->canProcessSampleSize(kSample32) != kResultTrue ||
      l.plugin->canProcessSampleSize(kSample64) != kResultTrue) {
    fuzz_failure("the sample sizes changed");
  }
  if ((kind & 0x10) != 0 && !l.active) {
    l.plugin->activateBus(kAudio, direction, index, (kind & 0x20) != 0);
  }
}

void run(fuzz_input& in) {
  const runtime_choice runtime = choose_runtime(in, runtime_failures::injected);
  use_runtime(runtime.cpu_runtime);
  if (!runtime.cpu_runtime) test::test_runtime::configure(runtime.settings);
  lifecycle l;
  l.cpu_runtime = runtime.cpu_runtime;
  l.plugin = owned(new hushwell::processor);

  while (!in.exhausted() && l.work < work_budget) {
    switch (static_cast<operation>(in.byte() % static_cast<std::uint8_t>(operation::count))) {
      case operation::initialize:
        if (l.active) l.model.stop();  // not a host's call: the buses may change under it
        l.plugin->initialize(in.flag() ? &l.host_context : nullptr);
        l.initialized = true;
        break;
      case operation::terminate:
        if (l.active) l.model.stop();  // not a host's call: the buses go under it
        l.plugin->terminate();
        l.initialized = false;
        break;
      case operation::arrange:
        arrange(l, in);
        break;
      case operation::setup:
        setup(l, in);
        break;
      case operation::activate:
        activate(l);
        break;
      case operation::deactivate:
        l.model.stop();
        l.plugin->setActive(false);
        l.active = false;
        break;
      case operation::processing:
        l.plugin->setProcessing(in.flag());
        break;
      case operation::process:
        process(l, in);
        break;
      case operation::set_state:
        set_state(l, in);
        break;
      case operation::get_state:
        if (saved_bypass(*l.plugin) != l.bypassed) fuzz_failure("getState lost the bypass");
        break;
      case operation::ask:
        ask(l, in);
        break;
      case operation::reconfigure:
        // The runtime stays the one chosen first; only the test runtime's settings change.
        if (const auto next = choose_runtime(in, runtime_failures::injected); !next.cpu_runtime) {
          test::test_runtime::configure(next.settings);
        }
        break;
      case operation::count:
        break;
    }
  }
  l.model.stop();
  l.plugin->setProcessing(false);
  l.plugin->setActive(false);
  l.plugin->terminate();
  l.plugin = nullptr;
  check_no_effect_left();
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
