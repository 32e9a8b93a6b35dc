// The processor's "Reduction" and "Low latency" parameters, 64-bit blocks and the state that
// carries the parameters, driven as hosts drive them with the test runtime.

#include <gtest/gtest.h>

#include <random>

#include "dsp/parameter_ids.h"
#include "dsp/reduction_steps.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor_host.h"
#include "public.sdk/source/common/memorystream.h"
#include "support/allocation_counter.h"
#include "support/signals.h"
#include "support/test_runtime.h"
#include "vst3/state/component_state.h"

namespace hushwell::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using hushwell::low_latency_parameter_id;
using hushwell::read_component_state;
using hushwell::reduction_full_step;
using hushwell::reduction_gain_from_step;
using hushwell::reduction_normalized_from_step;
using hushwell::reduction_parameter_id;
using bytes = std::vector<std::uint8_t>;

class processor_controls : public testing::Test {
 protected:
  void SetUp() override {
    test_runtime::use();
    test_runtime::configure("");
  }
};

channels signal_for(size_t channel_count, size_t samples) {
  channels result;
  for (size_t ch = 0; ch < channel_count; ++ch) {
    result.push_back(band_limited_signal(48000, 48000, samples, static_cast<uint32_t>(ch + 1)));
  }
  return result;
}

tresult restore(IComponent& plugin, const bytes& content) {
  MemoryStream stream(const_cast<std::uint8_t*>(content.data()), TSize(content.size()));
  return plugin.setState(&stream);
}

bytes saved(IComponent& plugin) {
  MemoryStream stream;
  EXPECT_EQ(plugin.getState(&stream), kResultOk);
  const auto* data = reinterpret_cast<const std::uint8_t*>(stream.getData());
  return bytes(data, data + stream.getSize());
}

// The state's two bytes of the flag, then version 1 of the extension.
bytes state_of(std::uint8_t bypass, std::uint8_t reduction_step, std::uint8_t low_latency) {
  return {0x00, bypass, 0x00, 0x01, 0x00, 0x02, reduction_step, low_latency};
}

// One channel of blocks of `block` samples, with one parameter change at the given block.
std::vector<float> run_with_change(processor_host& host, const std::vector<float>& input,
                                   size_t block, size_t change_block, ParamID id,
                                   double normalized) {
  std::vector<float> output;
  for (size_t done = 0, index = 0; done < input.size(); done += block, ++index) {
    const size_t count = std::min(block, input.size() - done);
    channels in{{input.begin() + done, input.begin() + done + count}}, out;
    parameter_changes change(id, {{0, normalized}});
    host.process(in, out, false, 0, index == change_block ? &change : nullptr);
    output.insert(output.end(), out[0].begin(), out[0].end());
  }
  return output;
}

// With a muted effect the denoised signal is silence, so the output is g x the delayed input:
// the limit's gain itself, at each step, and bit-exact input at 0 dB.
TEST_F(processor_controls, ReductionMixesTheDelayedInputBackAtItsLimit) {
  test_runtime::configure("mute=1");
  const struct {
    std::uint8_t step;
    double gain;
  } cases[] = {{0, 1.0},        {6, 0.501187}, {12, 0.251189},
               {24, 0.0630957}, {60, 0.001},   {reduction_full_step, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << int(c.step));
    processor_host host;
    host.arrange(SpeakerArr::kMono);
    host.setup(48000, 256);
    ASSERT_EQ(restore(host.plugin(), state_of(0, c.step, 0)), kResultOk);
    host.activate(true);
    const uint32 latency = host.plugin().getLatencySamples();
    const auto input = signal_for(1, 9000);
    const auto output = host.run(input, {256, 17, 300})[0];
    const auto dry = delayed(input[0], latency);
    if (c.step == 0) {
      EXPECT_EQ(output, dry);
      continue;
    }
    for (size_t i = 0; i < output.size(); ++i) {
      ASSERT_NEAR(output[i], c.gain * dry[i], 1e-5) << "sample " << i;
    }
  }
}

// The identity effect keeps the speech: whatever the limit, denoised and input agree, and so
// does every mix of the two, automated or not.
TEST_F(processor_controls, ReductionKeepsWhatTheEffectKeeps) {
  processor_host host;
  host.arrange(SpeakerArr::kStereo);
  host.setup(48000, 128);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  const auto input = signal_for(2, 150 * 128);  // whole blocks
  channels output(2);
  for (size_t done = 0, index = 0; done < input[0].size(); done += 128, ++index) {
    channels in(2), out;
    for (size_t ch = 0; ch < 2; ++ch) {
      in[ch].assign(input[ch].begin() + done, input[ch].begin() + done + 128);
    }
    parameter_changes change(reduction_parameter_id, {{5, (index % 9) / 8.0}});
    host.process(in, out, index % 2 == 1, 0, index % 4 == 0 ? &change : nullptr);
    for (size_t ch = 0; ch < 2; ++ch)
      output[ch].insert(output[ch].end(), out[ch].begin(), out[ch].end());
  }
  for (size_t ch = 0; ch < 2; ++ch) {
    const auto dry = delayed(input[ch], latency);
    for (size_t i = 0; i < dry.size(); ++i) ASSERT_NEAR(output[ch][i], dry[i], 1e-6) << i;
  }
}

// Automation glides: g moves at most 1 per 20 ms (960 samples at 48 kHz), from where it is, and
// then holds exactly.
TEST_F(processor_controls, ReductionAutomationGlidesWithoutSteps) {
  test_runtime::configure("mute=1");
  const struct {
    std::uint8_t from_step;
    int32 to_step;
    double from_gain;
    double to_gain;
  } cases[] = {{reduction_full_step, 0, 0.0, 1.0},
               {0, reduction_full_step, 1.0, 0.0},
               {reduction_full_step, 12, 0.0, 0.251189},
               {6, 24, 0.501187, 0.0630957}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.from_step) << " to " << c.to_step);
    processor_host host;
    host.arrange(SpeakerArr::kMono);
    host.setup(48000, 256);
    restore(host.plugin(), state_of(0, c.from_step, 0));
    host.activate(true);
    const uint32 latency = host.plugin().getLatencySamples();
    const std::vector<float> input(12000, 0.5f);  // a constant: the output is 0.5 x g
    const size_t change_block = 10, start = change_block * 256;
    const auto output = run_with_change(host, input, 256, change_block, reduction_parameter_id,
                                        reduction_normalized_from_step(c.to_step));
    const double swing = std::abs(c.to_gain - c.from_gain) * 960.0;
    for (size_t i = latency; i < output.size(); ++i) {
      const double moved = i < start ? 0.0 : std::min(1.0, (i - start + 1.0) / swing);
      const double gain = c.from_gain + (c.to_gain - c.from_gain) * moved;
      ASSERT_NEAR(output[i], 0.5 * gain, 1e-5) << "sample " << i;
    }
    EXPECT_EQ(output.back(), 0.5f * reduction_gain_from_step(c.to_step)) << "held exactly";
  }
}

// The host order of a latency switch: the parameter reaches the processor in a block, the
// controller asks the host to restart, the host deactivates, reactivates and asks again. The
// answer is the delay that is playing at every moment, and the output is the input delayed by
// it before and after.
TEST_F(processor_controls, LowLatencySwitchTakesEffectAtTheNextActivation) {
  const struct {
    uint32_t rate_hz;
    int32 max_block;
    const char* effect;
    uint32 usual;
    uint32 least;
  } cases[] = {{48000, 512, "", 1024, 479},
               {48000, 32, "delay=480", 959, 959},
               {44100, 1024, "delay=480", 2048, 977}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.max_block << ", " << c.effect);
    test_runtime::configure(c.effect);
    processor_host host;
    host.arrange(SpeakerArr::kMono);
    host.setup(c.rate_hz, c.max_block);
    host.activate(true);
    ASSERT_EQ(host.plugin().getLatencySamples(), c.usual);

    const auto input = band_limited_signal(c.rate_hz, 20000, c.rate_hz / 2, 3);
    const auto expect_delayed = [&](const std::vector<float>& output, uint32 latency) {
      const auto expected = delayed(input, latency);
      const size_t settle = latency + c.rate_hz / 20;
      for (size_t i = settle; i < expected.size(); ++i) {
        ASSERT_NEAR(output[i], expected[i], 1e-4) << "sample " << i;
      }
    };
    for (const bool on : {true, false}) {
      const uint32 before = on ? c.usual : c.least, after = on ? c.least : c.usual;
      // The change arrives in a block and plays at the old delay until the restart.
      const auto switching = run_with_change(host, input, size_t(c.max_block), 3,
                                             low_latency_parameter_id, on ? 1.0 : 0.0);
      expect_delayed(switching, before);
      EXPECT_EQ(host.plugin().getLatencySamples(), before) << "still the real delay";
      host.activate(false);
      EXPECT_EQ(host.plugin().getLatencySamples(), after) << "what the activation keeps";
      host.activate(true);
      EXPECT_EQ(host.plugin().getLatencySamples(), after);
      EXPECT_EQ(host.plugin().getTailSamples(), after);
      expect_delayed(host.run({input}, {uint32_t(c.max_block), 5})[0], after);
    }
  }
}

// 64-bit blocks: any length (longer than the maximum too), in place or not, with silent
// channels, give the 32-bit path's output: the input (as 32-bit samples) delayed.
TEST_F(processor_controls, SixtyFourBitBlocksAreTheInputDelayed) {
  processor_host host;
  host.arrange(SpeakerArr::kStereo);
  ProcessSetup setup{kRealtime, kSample64, 256, 48000.0};
  ASSERT_EQ(host.plugin().canProcessSampleSize(kSample64), kResultTrue);
  ASSERT_EQ(host.plugin().setupProcessing(setup), kResultOk);
  host.activate(true);
  const uint32 latency = host.plugin().getLatencySamples();
  ASSERT_EQ(latency, 512u);

  const size_t length = 30000;
  std::vector<std::vector<double>> input(2, std::vector<double>(length));
  std::mt19937 random(64);
  std::uniform_real_distribution<double> sample(-1.0, 1.0);
  for (auto& channel : input) {
    for (auto& value : channel) value = sample(random);
  }
  std::uniform_int_distribution<size_t> size(0, 700);
  std::vector<std::vector<double>> output(2);
  for (size_t done = 0, index = 0; done < length; ++index) {
    const size_t count = std::min(size(random), length - done);
    const bool in_place = index % 2 == 1;
    const bool silent_left = index % 5 == 2;
    std::vector<std::vector<double>> in(2), out(2, std::vector<double>(count, -9.0));
    for (size_t ch = 0; ch < 2; ++ch) {
      in[ch].assign(input[ch].begin() + done, input[ch].begin() + done + count);
      if (ch == 0 && silent_left) std::fill(in[ch].begin(), in[ch].end(), 0.0);
    }
    std::vector<double*> in_pointers{in[0].data(), in[1].data()};
    std::vector<double*> out_pointers{out[0].data(), out[1].data()};
    if (in_place) out_pointers = in_pointers;
    AudioBusBuffers in_bus{}, out_bus{};
    in_bus.numChannels = out_bus.numChannels = 2;
    in_bus.channelBuffers64 = in_pointers.data();
    in_bus.silenceFlags = silent_left ? 1 : 0;
    out_bus.channelBuffers64 = out_pointers.data();
    ProcessData data = block(&in_bus, &out_bus, int32(count));
    data.symbolicSampleSize = kSample64;
    ASSERT_EQ(host.plugin().process(data), kResultOk);
    for (size_t ch = 0; ch < 2; ++ch) {
      const auto& result = in_place ? in[ch] : out[ch];
      output[ch].insert(output[ch].end(), result.begin(), result.end());
      if (ch == 0 && silent_left) std::fill_n(input[0].begin() + done, count, 0.0);
    }
    done += count;
  }
  for (size_t ch = 0; ch < 2; ++ch) {
    for (size_t i = 0; i < length; ++i) {
      const double expected = i < latency ? 0.0 : double(float(input[ch][i - latency]));
      ASSERT_EQ(output[ch][i], expected) << "channel " << ch << " sample " << i;
    }
  }
}

// The new parameters' paths allocate nothing: reduction gliding and held, a low-latency
// change, 64-bit blocks longer than the maximum, and a parameter flush.
TEST_F(processor_controls, ProcessAllocatesNothingOnTheNewPaths) {
  test_runtime::configure("mute=1");
  processor_host host;
  host.arrange(SpeakerArr::kStereo);
  ProcessSetup setup{kRealtime, kSample64, 256, 44100.0};
  host.plugin().setupProcessing(setup);
  host.activate(true);
  std::vector<std::vector<double>> buffers(4, std::vector<double>(600, 0.125));
  std::vector<double*> in_pointers{buffers[0].data(), buffers[1].data()};
  std::vector<double*> out_pointers{buffers[2].data(), buffers[3].data()};
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = 2;
  in.channelBuffers64 = in_pointers.data();
  out.channelBuffers64 = out_pointers.data();
  ProcessData data = block(&in, &out, 600);
  data.symbolicSampleSize = kSample64;
  parameter_changes reduce(reduction_parameter_id, {{0, 0.2}, {100, 0.5}});
  parameter_changes full(reduction_parameter_id, {{0, 1.0}});
  parameter_changes low(low_latency_parameter_id, {{0, 1.0}});
  ProcessData flush{};
  flush.inputParameterChanges = &low;

  allocation_scope scope;
  for (int index = 0; index < 30; ++index) {
    data.inputParameterChanges = index == 3 ? &reduce : index == 20 ? &full : nullptr;
    data.numSamples = index % 3 == 0 ? 600 : 256;
    host.plugin().process(data);
  }
  host.plugin().process(flush);
  EXPECT_EQ(scope.allocations(), 0u);
}

// The whole state both ways: what the processor restores from each byte string, as it writes
// it back. Flag first, exactly as before; an extension that is absent, cut short or garbled
// gives the defaults (Full, low latency off) without failing the flag.
TEST_F(processor_controls, StateBytesBothWays) {
  const bytes defaults_bypassed = state_of(1, reduction_full_step, 0);
  const bytes defaults_on = state_of(0, reduction_full_step, 0);
  const struct {
    const char* what;
    bytes restored;
    bytes written;
  } cases[] = {
      {"an older release's state", {0x00, 0x01}, defaults_bypassed},
      {"an older release's state, on", {0x00, 0x00}, defaults_on},
      {"every field set", state_of(1, 12, 1), state_of(1, 12, 1)},
      {"0 dB, low latency", state_of(0, 0, 1), state_of(0, 0, 1)},
      {"-60 dB", state_of(0, 60, 0), state_of(0, 60, 0)},
      {"body cut short", {0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x0C}, defaults_bypassed},
      {"header cut short", {0x00, 0x01, 0x00, 0x01, 0x00}, defaults_bypassed},
      {"version 0", {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x0C, 0x01}, defaults_bypassed},
      {"body shorter than version 1's",
       {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x0C, 0x01},
       defaults_bypassed},
      {"reduction step beyond Full", state_of(1, reduction_full_step + 1, 0), defaults_bypassed},
      {"low latency neither 0 nor 1", state_of(1, 12, 2), defaults_bypassed},
      {"a later version, longer body",
       {0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x0C, 0x01, 0xAA, 0xBB},
       state_of(1, 12, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    processor_host host;
    ASSERT_EQ(restore(host.plugin(), state_of(0, 30, 1)), kResultOk);  // not the defaults
    EXPECT_EQ(restore(host.plugin(), c.restored), kResultOk);
    const bytes written = saved(host.plugin());
    EXPECT_EQ(written, c.written);

    // A release that knows only the flag reads it from the new state, and only it.
    MemoryStream stream(const_cast<std::uint8_t*>(written.data()), TSize(written.size()));
    const auto old_reader = read_component_state(&stream);
    EXPECT_EQ(old_reader.result, kResultOk);
    EXPECT_EQ(old_reader.bypass, c.restored[1] != 0);
  }
}

}  // namespace
}  // namespace hushwell::test
