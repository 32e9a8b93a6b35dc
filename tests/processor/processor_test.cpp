// The processor driven as hosts drive it, with the identity test runtime: whatever the call
// order, mode or block pattern, the output is the input delayed by getLatencySamples().

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor_host.h"
#include "public.sdk/source/common/memorystream.h"
#include "support/allocation_counter.h"
#include "support/signals.h"
#include "support/test_runtime.h"

namespace hushwell::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class processor_test : public testing::Test {
 protected:
  void SetUp() override {
    test_runtime::use();
    test_runtime::configure("");
  }
};

channels signal_for(size_t channel_count, uint32_t rate_hz, size_t samples) {
  channels result;
  for (size_t ch = 0; ch < channel_count; ++ch) {
    // Band-limited below what the 48 kHz model rate can carry.
    result.push_back(band_limited_signal(rate_hz, std::min(rate_hz, 48000u), samples,
                                         static_cast<uint32_t>(ch + 1)));
  }
  return result;
}

std::vector<uint32_t> random_blocks(uint32_t max_block, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> size(0, max_block + max_block / 2);  // 0 and above
  std::vector<uint32_t> sizes(200);
  for (auto& s : sizes) s = size(random);
  return sizes;
}

// At 48 kHz the path is bit-exact; elsewhere it goes through two rate conversions.
void expect_delayed_copy(const channels& input, const channels& output, size_t latency,
                         uint32_t rate_hz) {
  ASSERT_EQ(output.size(), input.size());
  for (size_t ch = 0; ch < input.size(); ++ch) {
    const auto expected = delayed(input[ch], latency);
    if (rate_hz == 48000) {
      ASSERT_EQ(output[ch], expected) << "channel " << ch;
    } else {
      const size_t settle = latency + rate_hz / 20;  // past the converters' start-up
      const std::span<const float> want(expected.begin() + settle, expected.end());
      const std::span<const float> got(output[ch].begin() + settle, output[ch].end());
      EXPECT_LT(error_db(want, got), -90.0) << "channel " << ch;
    }
  }
}

enum class call_order { arrangement_first, setup_first, no_arrangement };

struct host_case {
  call_order order;
  SpeakerArrangement arrangement;
  uint32_t rate_hz;
  int32 max_block;
  bool in_place;
  const char* effect;
};

class processor_host_orders : public processor_test,
                              public testing::WithParamInterface<host_case> {};

TEST_P(processor_host_orders, OutputIsInputDelayedByTheReportedLatency) {
  const host_case c = GetParam();
  test_runtime::configure(c.effect);
  processor_host host;
  if (c.order == call_order::arrangement_first) {
    ASSERT_EQ(host.arrange(c.arrangement), kResultOk);
  }
  ASSERT_EQ(host.setup(c.rate_hz, c.max_block), kResultOk);
  if (c.order == call_order::setup_first) {
    ASSERT_EQ(host.arrange(c.arrangement), kResultOk);
  }
  ASSERT_EQ(host.activate(true), kResultOk);
  const uint32 latency = host.plugin().getLatencySamples();
  EXPECT_EQ(host.plugin().getTailSamples(), latency);
  EXPECT_GE(latency, static_cast<uint32>(2 * c.max_block));

  const auto input =
      signal_for(SpeakerArr::getChannelCount(c.arrangement), c.rate_hz, c.rate_hz / 2 + latency);
  const auto output =
      host.run(input, random_blocks(c.max_block, c.rate_hz + c.max_block), {}, c.in_place);
  expect_delayed_copy(input, output, latency, c.rate_hz);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, processor_host_orders,
    testing::Values(
        host_case{call_order::arrangement_first, SpeakerArr::kMono, 48000, 512, false, ""},
        host_case{call_order::setup_first, SpeakerArr::kStereo, 48000, 32, true, "delay=7"},
        host_case{call_order::no_arrangement, SpeakerArr::kMono, 48000, 1024, false, "delay=480"},
        host_case{call_order::arrangement_first, SpeakerArr::kStereo, 44100, 512, true, ""},
        host_case{call_order::setup_first, SpeakerArr::kMono, 96000, 128, false, "delay=480"},
        host_case{call_order::no_arrangement, SpeakerArr::kMono, 22050, 64, true, ""}));

TEST_F(processor_test, BypassUnderAutomationKeepsTheDelayedInputInEveryMode) {
  processor_host host;
  host.arrange(SpeakerArr::kStereo);
  host.setup(48000, 256);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  const auto input = signal_for(2, 48000, 48000);
  const auto output = host.run(input, random_blocks(256, 5), {4000, 9000, 9100, 30000});
  // The identity effect's wet path equals the dry path, so a crossfade changes nothing.
  for (size_t ch = 0; ch < 2; ++ch) {
    const auto expected = delayed(input[ch], latency);
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_NEAR(output[ch][i], expected[i], 1e-6f) << "channel " << ch << " sample " << i;
    }
  }
}

// A muted effect tells the denoised path (silence) from the delayed input: switching ramps
// between them over 10 ms, sample by sample, in both directions, and then holds exactly.
TEST_F(processor_test, BypassSwitchesAreTenMillisecondRampsBetweenTheTwoPaths) {
  test_runtime::configure("mute=1");
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 256);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  const auto input = signal_for(1, 48000, 24000);
  const size_t on = 19 * 256, off = 50 * 256, ramp = 480;
  const auto output = host.run(input, {256}, {on, off})[0];
  const auto dry = delayed(input[0], latency);

  for (size_t i = 0; i < output.size(); ++i) {
    double dry_gain = 0.0;
    if (i >= on && i < off) dry_gain = std::min(1.0, (i - on + 1.0) / ramp);
    if (i >= off) dry_gain = std::max(0.0, 1.0 - (i - off + 1.0) / ramp);
    ASSERT_NEAR(output[i], dry_gain * dry[i], 1e-5) << "sample " << i;
  }
  EXPECT_EQ(std::vector<float>(output.begin() + on + ramp, output.begin() + off),
            std::vector<float>(dry.begin() + on + ramp, dry.begin() + off))
      << "fully bypassed: the delayed input, bit for bit";
}

TEST_F(processor_test, RateChangeThroughReactivationRealignsTheStream) {
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(44100, 512);
  host.activate(true);
  host.run(signal_for(1, 44100, 10000), {512});
  host.activate(false);
  host.setup(48000, 128);
  EXPECT_EQ(host.plugin().getLatencySamples(), 479u) << "follows the new set-up before activation";
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  const auto input = signal_for(1, 48000, 20000);
  expect_delayed_copy(input, host.run(input, {128, 7, 100}), latency, 48000);
}

TEST_F(processor_test, LatencyFollowsTheSetUpFromTheStart) {
  processor_host host;
  EXPECT_EQ(host.plugin().getLatencySamples(), 2048u);  // 2 x the default 1024
  EXPECT_EQ(host.plugin().getTailSamples(), 2048u);
  host.setup(48000, 512);
  EXPECT_EQ(host.plugin().getLatencySamples(), 1024u);
  host.setup(48000, 16);  // below what framing needs: the engine's least delay instead
  EXPECT_EQ(host.plugin().getLatencySamples(), 479u);
}

TEST_F(processor_test, LatencyAskedBeforeInitializeStillLeavesTheBusesServed) {
  auto plugin = owned(new hushwell::processor);
  EXPECT_EQ(plugin->getLatencySamples(), 2048u);  // no buses yet
  plugin->initialize(nullptr);
  ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
  plugin->setupProcessing(setup);
  plugin->setActive(true);
  const uint32 latency = plugin->getLatencySamples();
  std::vector<float> input = band_limited_signal(48000, 48000, 64 * 40, 3), output(input.size());
  for (size_t done = 0; done < input.size(); done += 64) {
    float* in_pointer = input.data() + done;
    float* out_pointer = output.data() + done;
    AudioBusBuffers in = bus(1, &in_pointer), out = bus(1, &out_pointer);
    ProcessData data = block(&in, &out, 64);
    plugin->process(data);
  }
  EXPECT_EQ(output, delayed(input, latency));
  plugin->setActive(false);
  plugin->terminate();
}

TEST_F(processor_test, EngineThatCannotBeBuiltPassesTheInputThroughDelayed) {
  test_runtime::configure("fail=load");
  testing::internal::CaptureStderr();
  processor_host host;
  EXPECT_EQ(host.arrange(SpeakerArr::kMono), kResultFalse);
  host.setup(48000, 256);
  host.activate(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Murmex] Failed to load effect.\n");
  EXPECT_EQ(host.plugin().getLatencySamples(), 512u);
  const auto input = signal_for(1, 48000, 8000);
  expect_delayed_copy(input, host.run(input, random_blocks(256, 9)), 512, 48000);
}

std::string pass_through_reason(hushwell::processor& plugin) {
  std::array<char8, 1024> text{};
  plugin.getPassThroughReason(text.data(), static_cast<int32>(text.size()));
  return text.data();
}

// Every state in which the plugin only passes its input through is logged once, with its
// reason, and the reason stays readable until the plugin denoises again.
TEST_F(processor_test, EveryPassThroughIsLoggedOnceWithItsReason) {
  const struct {
    const char* settings;
    double rate_hz;
    const char* reason;
  } cases[] = {
      {"fail=load", 48000, "Failed to load effect."},
      {"", 100,
       "The sample rate of 100 Hz cannot be converted to the denoiser's 48000 Hz; the "
       "input passes through delayed."},
      {"", 2147483647.0,
       "The sample rate of 2.14748e+09 Hz cannot be converted to the denoiser's 48000 Hz; the "
       "input passes through delayed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    test_runtime::configure(c.settings);
    testing::internal::CaptureStderr();
    processor_host host;
    host.arrange(SpeakerArr::kMono);
    host.setup(c.rate_hz, 256);
    host.activate(true);
    host.activate(false);
    host.setup(c.rate_hz, 128);
    host.activate(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[Murmex] ") + c.reason + "\n");
    EXPECT_EQ(pass_through_reason(host.plugin()), c.reason);
    host.activate(false);
    if (std::string(c.settings).empty()) {  // a rate it converts: denoising again
      host.setup(44100, 128);
      host.activate(true);
      EXPECT_EQ(pass_through_reason(host.plugin()), "");
      host.activate(false);
    }
  }
  test_runtime::configure("");
}

// Six failed runs of an effect with its own delay, as found from outside: the samples after
// the gap came one 64-sample frame late.
TEST_F(processor_test, RunFailuresOfADelayingEffectLeaveNoSampleMisplaced) {
  test_runtime::configure("run_fail_at=14;run_fail_count=6;delay=480;frame=64");
  processor_host host;
  ASSERT_EQ(host.arrange(SpeakerArr::kMono), kResultOk);
  host.setup(48000, 100);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  ASSERT_EQ(latency, 543u);
  const auto input = signal_for(1, 48000, 20 * 100);
  EXPECT_EQ(host.run(input, {100})[0], delayed(input[0], latency));
}

struct failure_case {
  uint32_t rate_hz;
  uint32_t effect_delay;  // model samples
  uint32_t failed_runs;   // in a row: one attempt per block while the effect fails
};

class processor_run_failures : public processor_test,
                               public testing::WithParamInterface<failure_case> {};

// Every failed stretch, short (the frame is tried again) or long (waiting frames are let go),
// plays the delayed input, and after it the effect's output comes back in place: all along,
// the output is the input delayed by the latency (the identity effect's wet equals the dry).
TEST_P(processor_run_failures, OutputIsTheInputDelayedByTheLatencyAcrossAndAfterTheGap) {
  const failure_case c = GetParam();
  test_runtime::configure("frame=64;run_fail_at=60;delay=" + std::to_string(c.effect_delay) +
                          ";run_fail_count=" + std::to_string(c.failed_runs));
  processor_host host;
  ASSERT_EQ(host.arrange(SpeakerArr::kMono), kResultOk);
  host.setup(c.rate_hz, 100);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  const size_t total = latency + c.rate_hz / 10 + 150 * c.failed_runs + c.rate_hz / 4;
  const auto input = signal_for(1, c.rate_hz, total);
  const auto output = host.run(input, random_blocks(100, c.rate_hz + c.failed_runs))[0];
  EXPECT_GE(test_runtime::run_calls(), 60 + c.failed_runs) << "the effect ran again";

  // At 48 kHz bit for bit; elsewhere within what the two conversions leave, once past their
  // start-up (a frame out of place would be off by the signal itself).
  const auto expected = delayed(input[0], latency);
  const size_t from = c.rate_hz == 48000 ? 0 : latency + c.rate_hz / 20;
  const float tolerance = c.rate_hz == 48000 ? 0.0f : 1e-5f;
  size_t wrong = 0;
  size_t first_wrong = total;
  for (size_t n = from; n < total; ++n) {
    if (std::abs(output[n] - expected[n]) > tolerance) {
      ++wrong;
      first_wrong = std::min(first_wrong, n);
    }
  }
  EXPECT_EQ(wrong, 0u) << "first at " << first_wrong << ", latency " << latency;
}

std::vector<failure_case> failure_cases() {
  std::vector<failure_case> cases;
  for (const uint32_t rate_hz : {48000u, 44100u}) {
    for (const uint32_t effect_delay : {0u, 480u}) {
      for (const uint32_t failed_runs : {1u, 2u, 9u, 10u, 11u, 50u, 1000u}) {
        cases.push_back({rate_hz, effect_delay, failed_runs});
      }
    }
  }
  return cases;
}

std::string failure_case_name(const testing::TestParamInfo<failure_case>& info) {
  return std::to_string(info.param.rate_hz) + "Hz_delay" + std::to_string(info.param.effect_delay) +
         "_failed" + std::to_string(info.param.failed_runs);
}

INSTANTIATE_TEST_SUITE_P(Stretches, processor_run_failures, testing::ValuesIn(failure_cases()),
                         failure_case_name);

// Failures right after a reactivation: the effect's delay line still holds the audio of the
// first activation, which must never play.
TEST_F(processor_test, FailuresAfterReactivationReplayNothingFromBefore) {
  // The first activation takes 31 runs of 64 samples; the second one fails from its first run.
  test_runtime::configure("frame=64;delay=480;run_fail_at=32;run_fail_count=20");
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 100);
  host.activate(true);
  host.run(signal_for(1, 48000, 2000), {100});
  ASSERT_EQ(test_runtime::run_calls(), 31u);
  host.activate(false);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  const auto input = signal_for(2, 48000, 8000)[1];  // another signal than the first one
  EXPECT_EQ(host.run({input}, {100})[0], delayed(input, latency));
}

// A muted effect tells its output (silence) from the delayed input: a failed stretch plays the
// delayed input from the first block due from the gap, and once the effect can be trusted again
// the output fades back to it over 10 ms, sample by sample, and stays there.
TEST_F(processor_test, AfterAFailedStretchTheEffectComesBackThroughATenMillisecondCrossfade) {
  test_runtime::configure("mute=1;frame=64;delay=480;run_fail_at=60;run_fail_count=50");
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 100);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  const auto input = signal_for(1, 48000, 24000);
  const auto output = host.run(input, {100})[0];
  const auto dry = delayed(input[0], latency);

  // Run 60 failed: model samples from 59 x 64 on are due at the output a latency later, less
  // the effect's own delay; the block holding that sample is the first to play the input.
  const size_t gap_due = 59 * 64 + latency - 480;
  const size_t dry_from = gap_due / 100 * 100;
  size_t dry_to = dry_from;
  while (dry_to < output.size() && output[dry_to] == dry[dry_to]) ++dry_to;
  // Runs 60 to 109 fail, one a block, in blocks 38 to 87.
  ASSERT_GE(dry_to, 88 * 100u) << "every block of the failed stretch plays the input";
  ASSERT_EQ(dry_to % 100, 0u) << "whole blocks";
  const size_t ramp = 480;
  ASSERT_LT(dry_to + ramp, output.size());
  for (size_t n = 0; n < output.size(); ++n) {
    double dry_gain = 0.0;
    if (n >= dry_from && n < dry_to) dry_gain = 1.0;
    if (n >= dry_to) dry_gain = std::max(0.0, 1.0 - (n - dry_to + 1.0) / ramp);
    ASSERT_NEAR(output[n], dry_gain * dry[n], 1e-6) << "sample " << n;
  }
}

TEST_F(processor_test, SilentInputStillDeliversTheDelayedTailAndFlagsOnlyTrueSilence) {
  processor_host host;
  host.arrange(SpeakerArr::kStereo);
  host.setup(48000, 256);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();  // 512
  ASSERT_EQ(latency, 512u);
  channels sound = signal_for(2, 48000, 256), out;
  EXPECT_EQ(host.process(sound, out), 0b11u) << "nothing due yet: the output is silent";
  const channels silence(2, std::vector<float>(256, 0.0f));
  EXPECT_EQ(host.process(silence, out, false, 0b11), 0b11u);
  EXPECT_EQ(host.process(silence, out, false, 0b11), 0u) << "the tail is still playing";
  EXPECT_EQ(out[0], sound[0]);
  EXPECT_EQ(host.process(silence, out, true, 0b11), 0b11u) << "now the output is silent";

  // Subnormal samples are sound too, although process() reads them as zero: bypassed, the
  // delayed input comes out as it went in.
  parameter_changes bypass_on(0, {{0, 1.0}});
  host.process(silence, out, false, 0b11, &bypass_on);
  host.process(silence, out, false, 0b11);
  const channels faint(2, std::vector<float>(256, -std::numeric_limits<float>::denorm_min()));
  host.process(faint, out);
  host.process(silence, out, false, 0b11);
  EXPECT_EQ(host.process(silence, out, false, 0b11), 0u);
  EXPECT_EQ(out, faint);
}

TEST_F(processor_test, BypassFollowsTheLastPointOfItsQueueOnly) {
  struct change {
    ParamID id;
    std::vector<parameter_changes::point> points;
    bool before;
    bool after;
  };
  const change cases[] = {
      {0, {{0, 0.75}}, false, true},           {0, {{0, 0.5}}, true, false},
      {0, {{0, 1.0}, {10, 0.0}}, true, false}, {0, {{3, 0.0}, {90, 1.0}}, false, true},
      {7, {{0, 1.0}}, false, false},           {0, {}, true, true},
      {0, {{0, std::nan("")}}, true, false},
  };
  for (const change& c : cases) {
    processor_host host;
    host.arrange(SpeakerArr::kMono);
    host.activate(true);
    if (c.before) {
      parameter_changes on(0, {{0, 1.0}});
      ProcessData flush{};
      flush.inputParameterChanges = &on;
      host.plugin().process(flush);
    }
    parameter_changes queue(c.id, c.points);
    ProcessData flush{};  // no buses: parameters only
    flush.inputParameterChanges = &queue;
    EXPECT_EQ(host.plugin().process(flush), kResultOk);
    EXPECT_EQ(host.bypassed(), c.after)
        << "id " << c.id << " with " << c.points.size() << " points";
  }
}

// The processor's own setState: a whole state restores the flag, a short read leaves the
// processor not bypassed, a null stream changes nothing.
TEST_F(processor_test, StateRoundTripShortReadsAndNullStreams) {
  processor_host host;
  const auto bypass_on = [&] {
    parameter_changes on(0, {{0, 1.0}});
    ProcessData flush{};
    flush.inputParameterChanges = &on;
    host.plugin().process(flush);
    ASSERT_TRUE(host.bypassed());
  };
  bypass_on();
  MemoryStream saved;
  ASSERT_EQ(host.plugin().getState(&saved), kResultOk);
  processor_host restored;
  saved.seek(0, IBStream::kIBSeekSet, nullptr);
  EXPECT_EQ(restored.plugin().setState(&saved), kResultOk);
  EXPECT_TRUE(restored.bypassed());

  for (std::vector<char8> content : {std::vector<char8>{}, std::vector<char8>{char8(0xFF)}}) {
    bypass_on();
    MemoryStream short_state(content.data(), static_cast<TSize>(content.size()));
    EXPECT_EQ(host.plugin().setState(&short_state), kResultFalse) << content.size() << " bytes";
    EXPECT_FALSE(host.bypassed()) << content.size() << " bytes";
  }

  bypass_on();
  EXPECT_EQ(host.plugin().setState(nullptr), kResultFalse);
  EXPECT_TRUE(host.bypassed());
  EXPECT_EQ(host.plugin().getState(nullptr), kResultFalse);
}

// kResultTrue only when the buses now carry what was asked; an adapted request (the output
// follows the input) answers kResultFalse, and the host reads the adapted buses back.
TEST_F(processor_test, BusArrangementsAnswerTrueOnlyWhenTakenAsRequested) {
  const SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo,
                           surround = SpeakerArr::k51;
  const struct {
    std::vector<SpeakerArrangement> inputs, outputs;
    tresult result;
    SpeakerArrangement input_after, output_after;
  } cases[] = {
      {{mono}, {mono}, kResultTrue, mono, mono},
      {{stereo}, {stereo}, kResultTrue, stereo, stereo},
      {{surround}, {surround}, kResultTrue, surround, surround},
      {{mono}, {surround}, kResultFalse, mono, mono},
      {{stereo}, {mono}, kResultFalse, stereo, stereo},
      {{stereo}, {}, kResultTrue, stereo, stereo},  // no output asked for: it follows
      {{}, {mono}, kResultTrue, mono, mono},
      {{}, {stereo}, kResultFalse, mono, mono},
      {{}, {}, kResultTrue, mono, mono},
      {{stereo, stereo}, {stereo}, kResultFalse, mono, mono},  // more than the buses: untouched
      {{stereo}, {stereo, stereo}, kResultFalse, mono, mono},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.inputs.size() << " inputs, " << c.outputs.size() << " outputs, first output "
                 << std::hex << (c.outputs.empty() ? 0 : c.outputs[0]));
    processor_host host;
    auto inputs = c.inputs, outputs = c.outputs;
    EXPECT_EQ(host.plugin().setBusArrangements(inputs.data(), int32(inputs.size()), outputs.data(),
                                               int32(outputs.size())),
              c.result);
    SpeakerArrangement input = 0, output = 0;
    host.plugin().getBusArrangement(kInput, 0, input);
    host.plugin().getBusArrangement(kOutput, 0, output);
    EXPECT_EQ(input, c.input_after);
    EXPECT_EQ(output, c.output_after);
  }
}

TEST_F(processor_test, BusArrangementRefusalsChangeNothing) {
  processor_host host;
  SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
  EXPECT_EQ(host.plugin().setBusArrangements(&stereo, -1, &mono, 1), kInvalidArgument);
  EXPECT_EQ(host.plugin().setBusArrangements(&stereo, 1, &mono, -1), kInvalidArgument);
  EXPECT_EQ(host.plugin().setBusArrangements(nullptr, 1, &mono, 1), kInvalidArgument);
  EXPECT_EQ(host.plugin().setBusArrangements(&stereo, 1, nullptr, 1), kInvalidArgument);

  EXPECT_EQ(host.arrange(SpeakerArr::kStereo), kResultTrue);
  host.activate(true);
  EXPECT_EQ(host.plugin().setBusArrangements(&mono, 1, &mono, 1), kResultFalse)
      << "no rebuild under a running audio thread";
  channels out;
  host.process(signal_for(2, 44100, 64), out);  // still two engines: stereo stays served
  EXPECT_EQ(out.size(), 2u);
  SpeakerArrangement input = 0;
  host.plugin().getBusArrangement(kInput, 0, input);
  EXPECT_EQ(input, SpeakerArr::kStereo);
}

TEST_F(processor_test, ChannelCountsThatDisagreeNeverReachPastABusOrEngine) {
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 64);
  host.activate(true);
  channels out;
  const auto four = signal_for(4, 48000, 64);
  host.process(four, out);  // more channels than engines: the extra ones are silent
  EXPECT_EQ(out[3], std::vector<float>(64, 0.0f));

  std::vector<float> left(64, 0.5f), out_left(64), out_right(64, 3.0f);
  float* in_pointers[] = {left.data()};
  float* out_pointers[] = {out_left.data(), out_right.data()};
  AudioBusBuffers in = bus(1, in_pointers), outs = bus(2, out_pointers);
  ProcessData data = block(&in, &outs, 64);
  EXPECT_EQ(host.plugin().process(data), kResultOk);
  EXPECT_EQ(out_right, std::vector<float>(64, 0.0f)) << "an output without input is silent";

  // Negative counts are no channels: nothing is read or written.
  std::fill(out_left.begin(), out_left.end(), 3.0f);
  in.numChannels = -1;
  outs.numChannels = -1;
  EXPECT_EQ(host.plugin().process(data), kResultOk);
  EXPECT_EQ(out_left, std::vector<float>(64, 3.0f));
}

TEST_F(processor_test, OutputWithoutAnInputBusStillPlaysTheDelayedTail) {
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 256);
  host.activate(true);
  ASSERT_EQ(host.plugin().getLatencySamples(), 512u);
  const auto first = signal_for(1, 48000, 256);
  channels out;
  host.process(first, out);
  host.process(channels{std::vector<float>(256, 0.0f)}, out);

  std::vector<float> output(256, 7.0f);  // what the host left in its buffer
  float* out_pointer = output.data();
  AudioBusBuffers out_bus = bus(1, &out_pointer);
  ProcessData data = block(nullptr, &out_bus, 256);  // no input bus
  EXPECT_EQ(host.plugin().process(data), kResultOk);
  EXPECT_EQ(output, first[0]);
  EXPECT_EQ(out_bus.silenceFlags, 0u);
}

TEST_F(processor_test, UnusableSetUpsLeaveTheInputPassingThroughDelayed) {
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(std::nan(""), 64);  // no engine takes this rate
  host.activate(true);
  EXPECT_EQ(host.plugin().getLatencySamples(), 128u);
  const auto input = signal_for(1, 48000, 4096);
  expect_delayed_copy(input, host.run(input, {64}), 128, 48000);
  host.activate(false);

  host.setup(48000, std::numeric_limits<int32>::max());  // prepared in pieces, not allocated
  host.activate(true);
  EXPECT_EQ(host.plugin().getLatencySamples(), 65536u);
  channels out;
  host.process(signal_for(1, 48000, 64), out);
  EXPECT_EQ(out[0], std::vector<float>(64, 0.0f));
  host.activate(false);

  // Out of memory for the engine's buffers (8 kHz, longest blocks: about 3 MB a channel), not
  // for the delayed input's: the activation must not throw into the host.
  {
    const hushwell::test::allocation_limit out_of_memory(1 << 20);
    host.setup(8000, 1 << 15);
    host.activate(true);
  }
  EXPECT_EQ(host.plugin().getLatencySamples(), 65536u);
  const auto low_rate_input = signal_for(1, 8000, 70000);
  expect_delayed_copy(low_rate_input, host.run(low_rate_input, {4096}), 65536, 48000);
}

// Out of memory at each allocation of a host's set-up in turn (the buses, the engines and the
// runtime's effects, the converters, the engines' buffers, the dry path, the 64-bit scratch,
// the log line): no call throws, each answers. A refused activation plays silence, an accepted
// one the input delayed by the latency it reports, and once memory is back the host's next
// set-up denoises as if nothing had happened.
TEST_F(processor_test, OutOfMemoryAnywhereInTheSetUpIsRefusedCleanly) {
  constexpr uint32 engines_latency = 536, passing_latency = 512;  // 44.1 kHz, blocks of 256
  struct answers {
    tresult initialized = kResultOk;
    tresult arranged = kResultOk;
    tresult set_up = kResultOk;
    tresult activated = kResultOk;
    uint32 latency = 0;
    bool threw = false;
  };
  // Allocates nothing itself, so that every allocation counted is the plugin's.
  const auto set_up = [](IAudioProcessor& audio, IComponent& component) {
    answers a;
    try {
      a.initialized = component.initialize(nullptr);
      SpeakerArrangement stereo = SpeakerArr::kStereo;
      a.arranged = audio.setBusArrangements(&stereo, 1, &stereo, 1);
      ProcessSetup setup{kRealtime, kSample32, 256, 44100.0};
      a.set_up = audio.setupProcessing(setup);
      a.activated = component.setActive(true);
      a.latency = audio.getLatencySamples();
    } catch (...) {
      a.threw = true;
    }
    return a;
  };
  const auto input = signal_for(2, 44100, 6000);
  uint64_t failures = 0, refused = 0;
  for (uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
    processor_host host(nullptr, false);
    answers a;
    bool failed = false;
    testing::internal::CaptureStderr();
    {
      const allocation_failure failure(nth);
      a = set_up(host.plugin(), host.plugin());
      failed = failure.happened();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(a.threw);
    if (!failed) break;  // past the sequence's last allocation
    ++failures;
    if (a.initialized != kResultOk) {
      EXPECT_EQ(a.initialized, kOutOfMemory);
      EXPECT_EQ(host.plugin().getBusCount(kAudio, kInput), 0);
      host.activate(false);
      ASSERT_EQ(host.plugin().initialize(nullptr), kResultOk) << "not half initialized";
    } else if (a.activated == kResultOk) {
      EXPECT_TRUE(a.latency == engines_latency || a.latency == passing_latency) << a.latency;
      expect_delayed_copy(input, host.run(input, {256, 100}), a.latency, 44100);
    } else {
      ++refused;
      EXPECT_NE(log.find("[Murmex] Out of memory setting up for 44100 Hz with blocks of 256"),
                std::string::npos)
          << log;
      channels out;
      host.process(input, out);
      EXPECT_EQ(out, channels(2, std::vector<float>(input[0].size(), 0.0f))) << "silent";
    }
    // Memory is back: the host's next set-up denoises.
    host.activate(false);
    EXPECT_EQ(host.arrange(SpeakerArr::kStereo), kResultTrue);
    EXPECT_EQ(host.setup(44100, 256), kResultOk);
    EXPECT_EQ(host.activate(true), kResultOk);
    ASSERT_EQ(host.plugin().getLatencySamples(), engines_latency);
    expect_delayed_copy(input, host.run(input, {256}), engines_latency, 44100);
  }
  EXPECT_GT(failures, 20u);
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(test_runtime::live_effects(), 0);
}

TEST_F(processor_test, IdentityAndContract) {
  processor_host host;
  EXPECT_EQ(host.plugin().getProcessContextRequirements(), 0x22u);
  EXPECT_EQ(host.plugin().canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(host.plugin().canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(host.plugin().canProcessSampleSize(2), kResultFalse);
  EXPECT_STREQ(host.plugin().isA(), "AudioEffect");
  TUID controller{};
  host.plugin().getControllerClassId(controller);
  EXPECT_EQ(FUID::fromTUID(controller), FUID(0x4F727643, 0x4E764465, 0x6E6F6973, 0x65566F63));
  EXPECT_EQ(host.plugin().getBusCount(kAudio, kInput), 1);
  BusInfo info{};
  host.plugin().getBusInfo(kAudio, kOutput, 0, info);
  EXPECT_EQ(info.channelCount, 1);
  EXPECT_EQ(host.plugin().initialize(nullptr), kResultOk) << "a null context can come again";
}

// process() allocates nothing on any path: denoise, bypass, silence, a failed engine, and a
// parameter flush without buffers.
TEST_F(processor_test, ProcessAllocatesNothingOnAnyPath) {
  for (const char* effect : {"", "fail=load", "run_fail_at=2"}) {
    test_runtime::configure(effect);
    processor_host host;
    host.arrange(SpeakerArr::kStereo);
    host.setup(44100, 256);
    host.activate(true);
    const auto input = signal_for(2, 44100, 600);
    channels out;
    host.process(input, out);  // the test's own buffers are made here, outside the scope

    const auto on_input = input;
    std::vector<float*> in_pointers{const_cast<float*>(on_input[0].data()),
                                    const_cast<float*>(on_input[1].data())};
    std::vector<float*> out_pointers{out[0].data(), out[1].data()};
    AudioBusBuffers in = bus(2, in_pointers.data()), outs = bus(2, out_pointers.data());
    ProcessData data = block(&in, &outs, 256);
    parameter_changes bypass_on(0, {{0, 1.0}}), bypass_off(0, {{0, 0.0}});
    ProcessData flush{};
    flush.inputParameterChanges = &bypass_on;

    allocation_scope scope;
    for (int block = 0; block < 20; ++block) {
      data.inputParameterChanges = block == 5 ? &bypass_on : block == 12 ? &bypass_off : nullptr;
      in.silenceFlags = block >= 15 ? 0b11 : 0;
      data.numSamples = block == 8 ? 600 : 256;  // above the maximum: split, not refused
      host.plugin().process(data);
    }
    host.plugin().process(flush);
    EXPECT_EQ(scope.allocations(), 0u) << "effect settings: " << effect;
  }
}

}  // namespace
}  // namespace hushwell::test
