// The processor on the product's real path, the CPU runtime: denoising, switching bypass and
// processing silence allocate nothing, and the bypass switch never jumps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "module/library_loader.h"
#include "module/module_paths.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor_host.h"
#include "runtime_functions.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace hushwell::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class processor_cpu_runtime : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* library = vst3::voicedenoiser::platform::load_library_file(HUSHWELL_CPU_RUNTIME_FILE);
    ASSERT_NE(library, nullptr) << HUSHWELL_CPU_RUNTIME_FILE;
    ASSERT_TRUE(vst3::voicedenoiser::bind_runtime_functions(library));
    vst3::voicedenoiser::set_sdk_directory(
        std::filesystem::path(HUSHWELL_CPU_RUNTIME_FILE).parent_path());
  }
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
  // A 220 Hz tone at 0.5 moves at most 0.0145 per sample; a step shows as far more.
  float largest_step = 0.0f;
  for (size_t i = 1; i < output.size(); ++i) {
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

}  // namespace
}  // namespace hushwell::test
