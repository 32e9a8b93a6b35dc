// The processor on the product's real path, the CPU runtime: denoising, switching bypass and
// processing silence allocate nothing, the bypass switch never jumps, hostile samples (NaN,
// infinities, the largest floats, subnormals) never make a non-finite output sample on any path,
// and process leaves the caller's floating-point control as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/parameter_ids.h"
#include "dsp/reduction_steps.h"
#include "hushwell_sample_guard.h"
#include "loading/bound_runtime.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor_host.h"
#include "public.sdk/source/common/memorystream.h"
#include "runtime_functions.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace hushwell::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

void use_cpu_runtime() {
  void* library = hushwell::platform::load_library_file(HUSHWELL_CPU_RUNTIME_FILE);
  ASSERT_NE(library, nullptr) << HUSHWELL_CPU_RUNTIME_FILE;
  ASSERT_TRUE(hushwell::bind_runtime_functions(library));
  hushwell::set_sdk_directory(std::filesystem::path(HUSHWELL_CPU_RUNTIME_FILE).parent_path());
}

class processor_cpu_runtime : public testing::Test {
 protected:
  static void SetUpTestSuite() { use_cpu_runtime(); }
};

TEST_F(processor_cpu_runtime, ProcessAllocatesNothingWhileDenoisingBypassingOrSilent) {
  processor_host host;
  ASSERT_EQ(host.arrange(SpeakerArr::kStereo), kResultOk);
  host.setup(44100, 256);
  host.activate(true);
  const channels input{band_limited_signal(44100, 44100, 256, 1),
                       band_limited_signal(44100, 44100, 256, 2)};
  channels output;
  host.process(input, output);  // the test's own buffers are made here

  std::vector<float*> in_pointers{const_cast<float*>(input[0].data()),
                                  const_cast<float*>(input[1].data())};
  std::vector<float*> out_pointers{output[0].data(), output[1].data()};
  AudioBusBuffers in = bus(2, in_pointers.data()), out = bus(2, out_pointers.data());
  ProcessData data = block(&in, &out, 256);
  parameter_changes bypass_on(0, {{0, 1.0}}), bypass_off(0, {{0, 0.0}});

  allocation_scope scope;
  for (int block = 0; block < 60; ++block) {
    data.inputParameterChanges = block == 20 ? &bypass_on : block == 35 ? &bypass_off : nullptr;
    in.silenceFlags = block >= 45 ? 0b11 : 0;
    host.plugin().process(data);
  }
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.releases(), 0u);
}

// Denoised and delayed input differ here, so a hard switch would show as a step.
TEST_F(processor_cpu_runtime, BypassSwitchesGlideFromOnePathToTheOther) {
  processor_host host;
  host.arrange(SpeakerArr::kMono);
  host.setup(48000, 128);
  host.activate(true);
  std::vector<float> tone(48000);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5f * static_cast<float>(
                         std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 48000));
  }
  const auto output = host.run({tone}, {128}, {128 * 150, 128 * 300})[0];
  // A 220 Hz tone at 0.5 moves at most 0.0145 per sample; a step shows as far more. From well
  // before the first switch on: the tone's start, filtered by a gain well below one, is no switch.
  float largest_step = 0.0f;
  for (size_t i = 128 * 100; i < output.size(); ++i) {
    largest_step = std::max(largest_step, std::abs(output[i] - output[i - 1]));
  }
  EXPECT_LT(largest_step, 0.03f);
  const uint32 latency = host.plugin().getLatencySamples();
  const size_t settled = 128 * 150 + 480;
  for (size_t i = settled; i < 128 * 300; ++i) {
    ASSERT_EQ(output[i], tone[i - latency]) << "bypassed: the delayed input, sample " << i;
  }
}

// Out of memory at each allocation of the set-up in turn, with the real runtime, whose effects
// take their model's buffers when they load: nothing throws, a refused set-up is silent, an
// accepted one is consistent, and once memory is back the next set-up denoises.
TEST_F(processor_cpu_runtime, OutOfMemoryInTheRuntimeOrTheSetUpIsRefusedCleanly) {
  constexpr uint32 denoising_latency = 959, passing_latency = 512;  // 48 kHz, blocks of 256
  const auto input = band_limited_signal(48000, 48000, 4096, 3);
  std::uint64_t failures = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
    processor_host host(nullptr, false);
    tresult initialized = kResultOk, activated = kResultOk;
    uint32 latency = 0;
    bool threw = false, failed = false;
    testing::internal::CaptureStderr();
    {
      const allocation_failure failure(nth);
      try {
        initialized = host.plugin().initialize(nullptr);
        host.arrange(SpeakerArr::kMono);
        host.setup(48000, 256);
        activated = host.plugin().setActive(true);
        latency = host.plugin().getLatencySamples();
      } catch (...) {
        threw = true;
      }
      failed = failure.happened();
    }
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(threw);
    if (!failed) break;
    ++failures;
    if (initialized != kResultOk) {
      host.activate(false);
      ASSERT_EQ(host.plugin().initialize(nullptr), kResultOk);
    } else if (activated == kResultOk) {
      EXPECT_TRUE(latency == denoising_latency || latency == passing_latency) << latency;
      channels out;
      host.process({input}, out);
      EXPECT_TRUE(
          std::all_of(out[0].begin(), out[0].end(), [](float v) { return std::isfinite(v); }));
    } else {
      channels out;
      host.process({input}, out);
      EXPECT_EQ(out[0], std::vector<float>(input.size(), 0.0f)) << "silent";
    }
    host.activate(false);
    EXPECT_EQ(host.arrange(SpeakerArr::kMono), kResultTrue);
    EXPECT_EQ(host.activate(true), kResultOk);
    ASSERT_EQ(host.plugin().getLatencySamples(), denoising_latency);
  }
  EXPECT_GT(failures, 20u);
}

// Hostile input: a broken plugin upstream or a damaged file. Each case puts its samples into
// a test signal from 0.2 s to 0.4 s (the subnormal case: the whole second).
struct hostile_case {
  const char* name;
  float (*sample)(std::size_t n, float signal);
};

constexpr float largest_float = std::numeric_limits<float>::max();

const hostile_case hostile_cases[] = {
    {"NaNBurst", [](std::size_t n,
                    float x) { return n % 5 < 3 ? std::numeric_limits<float>::quiet_NaN() : x; }},
    {"PlusInfinity", [](std::size_t, float) { return std::numeric_limits<float>::infinity(); }},
    {"MinusInfinity", [](std::size_t, float) { return -std::numeric_limits<float>::infinity(); }},
    {"Huge", [](std::size_t n, float) { return (n / 24) % 2 == 0 ? 3e38f : -3e38f; }},
    {"LargestFloats",
     [](std::size_t n, float) { return n % 2 == 0 ? largest_float : -largest_float; }},
    {"Subnormal", nullptr},
};

// Where Reduction and bypass start (from the saved state), what changes on the way (a block's
// first sample), and whether the 64-bit path carries the audio.
struct path_case {
  const char* name;
  std::int32_t reduction_step;
  bool bypassed;
  bool wide;
  // (time in seconds, parameter, normalized value): crossfades and glides over the hostile part
  std::vector<std::tuple<double, Steinberg::Vst::ParamID, double>> changes;
  bool plays_delayed_input;  // 0 dB and bypass: the input delayed, bit for bit where finite
};

using hushwell::bypass_parameter_id;
using hushwell::reduction_full_step;
using hushwell::reduction_normalized_from_step;
using hushwell::reduction_parameter_id;

std::vector<path_case> path_cases() {
  const double full = 1.0, minus_6 = reduction_normalized_from_step(6), zero_db = 0.0;
  return {
      {"Full", reduction_full_step, false, false, {}, false},
      {"Minus12dB", 12, false, false, {}, false},
      {"ZeroDb", 0, false, false, {}, true},
      {"Bypassed", reduction_full_step, true, false, {}, true},
      {"Switching",
       reduction_full_step,
       false,
       false,
       {{0.22, bypass_parameter_id, 1.0},
        {0.225, bypass_parameter_id, 0.0},
        {0.25, reduction_parameter_id, minus_6},
        {0.3, reduction_parameter_id, zero_db},
        {0.31, reduction_parameter_id, full},
        {0.36, bypass_parameter_id, 1.0},
        {0.45, bypass_parameter_id, 0.0}},
       false},
      {"Switching64",
       12,
       false,
       true,
       {{0.21, reduction_parameter_id, full},
        {0.3, bypass_parameter_id, 1.0},
        {0.305, bypass_parameter_id, 0.0},
        {0.35, reduction_parameter_id, zero_db}},
       false},
  };
}

void PrintTo(const hostile_case& c, std::ostream* out) {
  *out << c.name;
}
void PrintTo(const path_case& p, std::ostream* out) {
  *out << p.name;
}

std::vector<float> hostile_signal(const hostile_case& c, std::uint32_t rate_hz) {
  auto signal = band_limited_signal(rate_hz, 44100, rate_hz, 3);
  if (c.sample == nullptr) {  // white noise at 1e-38, every sample subnormal
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (auto& x : signal) x = 1e-38f * uniform(random);
    return signal;
  }
  for (std::size_t n = rate_hz / 5; n < 2 * rate_hz / 5; ++n) signal[n] = c.sample(n, signal[n]);
  return signal;
}

// One mono second through the processor in blocks of 256, 32- or 64-bit.
std::vector<float> process_hostile(processor_host& host, const std::vector<float>& input,
                                   std::uint32_t rate_hz, const path_case& p) {
  constexpr std::size_t block_samples = 256;
  std::vector<float> output;
  std::vector<float> in32(block_samples), out32(block_samples);
  std::vector<double> in64(block_samples), out64(block_samples);
  std::size_t next_change = 0;
  for (std::size_t done = 0; done < input.size(); done += block_samples) {
    const std::size_t count = std::min(block_samples, input.size() - done);
    std::optional<parameter_changes> changes;
    if (next_change < p.changes.size() &&
        std::get<0>(p.changes[next_change]) * rate_hz < double(done + count)) {
      const auto& [at, id, value] = p.changes[next_change++];
      changes.emplace(id, std::vector<parameter_changes::point>{{0, value}});
    }
    float* in_pointer = in32.data();
    float* out_pointer = out32.data();
    double* in_pointer64 = in64.data();
    double* out_pointer64 = out64.data();
    AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 1;
    if (p.wide) {
      for (std::size_t i = 0; i < count; ++i) in64[i] = input[done + i];
      in.channelBuffers64 = &in_pointer64;
      out.channelBuffers64 = &out_pointer64;
    } else {
      std::copy_n(input.begin() + std::ptrdiff_t(done), count, in32.begin());
      in.channelBuffers32 = &in_pointer;
      out.channelBuffers32 = &out_pointer;
    }
    ProcessData data = block(&in, &out, static_cast<int32>(count));
    data.symbolicSampleSize = p.wide ? kSample64 : kSample32;
    data.inputParameterChanges = changes ? &*changes : nullptr;
    EXPECT_EQ(host.plugin().process(data), kResultOk);
    for (std::size_t i = 0; i < count; ++i) {
      output.push_back(p.wide ? static_cast<float>(out64[i]) : out32[i]);
    }
  }
  return output;
}

class ProcessorHostileInput
    : public testing::TestWithParam<std::tuple<hostile_case, path_case, std::uint32_t>> {
 protected:
  static void SetUpTestSuite() { use_cpu_runtime(); }
};

// Every output sample is finite on every path; at 0 dB and in bypass the output is the input
// delayed, bit for bit, with NaN and infinities as silence.
TEST_P(ProcessorHostileInput, EveryOutputSampleIsFinite) {
  const auto& [hostile, path, rate_hz] = GetParam();
  processor_host host;
  ASSERT_EQ(host.arrange(SpeakerArr::kMono), kResultOk);
  ProcessSetup setup{kRealtime, path.wide ? kSample64 : kSample32, 256, double(rate_hz)};
  ASSERT_EQ(host.plugin().setupProcessing(setup), kResultOk);
  // The saved state: bypass flag, then version 1 of the extension (Reduction, Low latency).
  std::uint8_t state[] = {0, std::uint8_t(path.bypassed ? 1 : 0), 0, 1, 0,
                          2, std::uint8_t(path.reduction_step),   0};
  MemoryStream stream(state, sizeof state);
  ASSERT_EQ(host.plugin().setState(&stream), kResultOk);
  host.activate(true);
  const auto input = hostile_signal(hostile, rate_hz);
  const auto output = process_hostile(host, input, rate_hz, path);
  for (std::size_t n = 0; n < output.size(); ++n) {
    ASSERT_TRUE(std::isfinite(output[n])) << "sample " << n << ": " << output[n];
  }
  if (!path.plays_delayed_input) return;
  const std::size_t latency = host.plugin().getLatencySamples();
  for (std::size_t n = 0; n < output.size(); ++n) {
    const float expected = n < latency ? 0.0f : hushwell::finite_or_silence(input[n - latency]);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(output[n]), std::bit_cast<std::uint32_t>(expected))
        << "sample " << n << ": " << output[n] << " instead of " << expected;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorHostileInput,
                         testing::Combine(testing::ValuesIn(hostile_cases),
                                          testing::ValuesIn(path_cases()),
                                          testing::Values(44100u, 48000u)),
                         [](const auto& case_info) {
                           return std::string(std::get<0>(case_info.param).name) + "_" +
                                  std::get<1>(case_info.param).name + "_" +
                                  std::to_string(std::get<2>(case_info.param));
                         });

#if HUSHWELL_HAS_MXCSR
// process flushes subnormals for its own arithmetic only (the converters and the runtime): the
// host's MXCSR (rounding, masks, flags, flush bits) is as it was afterwards, on the 32- and the
// 64-bit path.
TEST_F(processor_cpu_runtime, ProcessRestoresTheCallersFloatingPointControl) {
  processor_host host;
  ASSERT_EQ(host.arrange(SpeakerArr::kMono), kResultOk);
  host.setup(44100, 256);
  host.activate(true);
  std::vector<float> input(256, 1e-38f), output(256);
  std::vector<double> input64(256, 1e-38), output64(256);
  float* in_pointer = input.data();
  float* out_pointer = output.data();
  double* in_pointer64 = input64.data();
  double* out_pointer64 = output64.data();
  AudioBusBuffers in = bus(1, &in_pointer), out = bus(1, &out_pointer);
  AudioBusBuffers in64{}, out64{};
  in64.numChannels = out64.numChannels = 1;
  in64.channelBuffers64 = &in_pointer64;
  out64.channelBuffers64 = &out_pointer64;
  ProcessData narrow = block(&in, &out, 256), wide = block(&in64, &out64, 256);
  wide.symbolicSampleSize = kSample64;
  for (const unsigned caller : {0x1f80u, 0x7fa0u, 0x9fc0u}) {
    for (ProcessData* data : {&narrow, &wide}) {
      const unsigned before = _mm_getcsr();
      _mm_setcsr(caller);
      const tresult result = host.plugin().process(*data);
      const unsigned after = _mm_getcsr();
      _mm_setcsr(before);
      EXPECT_EQ(result, kResultOk);
      EXPECT_EQ(after, caller) << std::hex << caller;
    }
  }
}
#endif

}  // namespace
}  // namespace hushwell::test
