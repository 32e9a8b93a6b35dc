// The engine's process contract: refusals, empty and in-place blocks, a second setup, the
// effect failing mid-stream, and the latency it reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/bound_channel.h"
#include "engine/stream_driver.h"
#include "support/signals.h"
#include "support/test_runtime.h"

namespace hushwell::test {
namespace {

using denoiser_channel = hushwell::test::bound_channel;

// A marker put in output arrays before a call, so that even a write of zeros or of the 0.5 input
// shows as a change.
constexpr float untouched = -7.0f;

class engine_process : public testing::Test {
 protected:
  void SetUp() override {
    test_runtime::use();
    test_runtime::configure("");
  }

  // Compares exactly, without tolerance. NaN equals nothing, so a block that drive marked as
  // refused fails this check too.
  static bool all_equal(const std::vector<float>& samples, float value) {
    return std::all_of(samples.begin(), samples.end(), [&](float v) { return v == value; });
  }
};

TEST_F(engine_process, BeforeSetupAnswersFalseAndWritesNothing) {
  denoiser_channel engine;
  std::vector<float> input(64, 0.5f);
  std::vector<float> output(64, untouched);
  EXPECT_FALSE(engine.process(64, input.data(), output.data()));
  EXPECT_TRUE(all_equal(output, untouched));
  EXPECT_EQ(engine.latency_samples(), 0u);
}

TEST_F(engine_process, RefusedSetupLeavesProcessRefusing) {
  // The rate limits lie a factor of 256 either side of 48 kHz: 188 x 256 = 48128 reaches 48000
  // while 187 x 256 = 47872 does not, and 48000 x 256 = 12288000 is the highest rate accepted.
  const struct {
    std::uint32_t rate;
    std::uint32_t block;
    bool accepted;
  } cases[] = {{48000, 0, false},   {0, 512, false},        {187, 512, false},
               {188, 512, true},    {12'288'000, 64, true}, {12'288'001, 64, false},
               {44100, 8192, true}, {48000, 1, true}};
  denoiser_channel engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
    // A good setup comes first in each round, so a refused one has to take a working engine out of
    // service, not just leave an idle one idle.
    ASSERT_TRUE(engine.setup(48000, 512));
    EXPECT_EQ(engine.setup(c.rate, c.block), c.accepted);
    std::vector<float> input(32, 0.5f);
    std::vector<float> output(32, untouched);
    EXPECT_EQ(engine.process(32, input.data(), output.data()), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(all_equal(output, untouched));
      EXPECT_EQ(engine.latency_samples(), 0u);
    }
  }
}

TEST_F(engine_process, EmptyBlockAnswersTrueAndChangesNothing) {
  denoiser_channel engine;
  ASSERT_TRUE(engine.setup(48000, 256));
  const auto input = band_limited_signal(48000, 48000, 4000, 1);
  std::vector<float> output(input.size(), untouched);
  std::size_t position = 0;
  while (position < input.size()) {
    float spare = untouched;
    // An empty call goes in before each of the 40 blocks of 100. If it moved the engine's
    // position, the comparison at the end would find the stream shifted.
    EXPECT_TRUE(engine.process(0, input.data() + position, &spare));
    EXPECT_EQ(spare, untouched);
    const auto length = std::min<std::size_t>(100, input.size() - position);
    ASSERT_TRUE(engine.process(length, input.data() + position, output.data() + position));
    position += length;
  }
  const std::size_t latency = engine.latency_samples();
  // At 48 kHz the stream comes through sample for sample, so equality is exact. The first latency
  // samples of the output have no input to match and are left out.
  EXPECT_TRUE(std::equal(input.begin(), input.end() - latency, output.begin() + latency));
}

TEST_F(engine_process, NullArraysAreRefusedWithoutWriting) {
  denoiser_channel engine;
  ASSERT_TRUE(engine.setup(44100, 256));
  std::vector<float> samples(64, untouched);
  EXPECT_FALSE(engine.process(64, nullptr, samples.data()));
  EXPECT_TRUE(all_equal(samples, untouched));
  EXPECT_FALSE(engine.process(64, samples.data(), nullptr));
}

TEST_F(engine_process, InPlaceGivesTheSameOutputAsSeparateArrays) {
  for (const std::uint32_t rate : {48000u, 44100u}) {
    SCOPED_TRACE(rate);
    test_runtime::configure("delay=480");
    denoiser_channel separate;
    denoiser_channel in_place;
    ASSERT_TRUE(separate.setup(rate, 300));
    ASSERT_TRUE(in_place.setup(rate, 300));
    const auto input = band_limited_signal(rate, std::min(rate, 48000u), 20000, 2);
    const auto lengths = block_lengths(input.size(), 300, block_pattern::random_and_longer, 3);
    // Both engines get the same block lengths, which may reach 900 samples against a promised 300.
    // For the second engine, drive copies each block into the output array and passes that one
    // pointer as source and destination.
    const auto expected = drive(separate, input, lengths).output;
    const auto actual = drive(in_place, input, lengths, true).output;
    // Refused blocks are NaN, and NaN differs from itself, so a refusal in either stream fails
    // here as well.
    EXPECT_EQ(actual, expected);
  }
}

TEST_F(engine_process, SecondSetupDiscardsPendingAudio) {
  const struct {
    std::uint32_t first_rate, first_block, second_rate, second_block;
    const char* settings;
  } cases[] = {{48000, 512, 48000, 512, "delay=0"},
               {48000, 256, 48000, 256, "delay=480"},
               {44100, 512, 44100, 64, "delay=480"},
               {96000, 32, 48000, 1024, "delay=7"},
               {48000, 128, 22050, 128, "delay=0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first_rate) + " -> " + std::to_string(c.second_rate) + ", " +
                 c.settings);
    test_runtime::configure(c.settings);
    denoiser_channel engine;
    ASSERT_TRUE(engine.setup(c.first_rate, c.first_block));
    const auto loud = band_limited_signal(c.first_rate, 16000, 5000, 4);
    drive(engine, loud,
          block_lengths(loud.size(), c.first_block, block_pattern::random_and_longer, 5));

    ASSERT_TRUE(engine.setup(c.second_rate, c.second_block));
    // Long enough to push out the whole latency and 10000 samples more. With no sound going in, a
    // nonzero sample could only be left over from the first stream.
    const std::vector<float> silence(engine.latency_samples() + 10000, 0.0f);
    const auto after =
        drive(engine, silence,
              block_lengths(silence.size(), c.second_block, block_pattern::random_and_longer, 6));
    EXPECT_EQ(after.refused_blocks, 0u);
    EXPECT_TRUE(all_equal(after.output, 0.0f));
  }
}

// The blocks that process refused, as [first, end) sample ranges, and whether they form one
// stretch.
struct refusals {
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  bool contiguous = true;
};

// Finds refusals by the NaN that drive puts over each refused block, so looking at the first
// sample is enough. The lengths must be the ones drive was given, or the positions no longer fall
// on block starts.
refusals refused_blocks(const driven_stream& driven, const std::vector<std::uint32_t>& lengths) {
  refusals found;
  std::size_t position = 0;
  for (const auto length : lengths) {
    if (length > 0 && std::isnan(driven.output[position])) {
      if (!found.blocks.empty() && found.blocks.back().second != position) found.contiguous = false;
      found.blocks.emplace_back(position, position + length);
    }
    position += length;
  }
  return found;
}

// A short failure: the failed frame is kept and runs first in the next call, so every frame
// runs once. The blocks due from the failed frame to the effect's own delay past it are
// refused (its delay line may hold audio from before the gap), so are the blocks read while
// the effect fails, and every written sample is in place.
TEST_F(engine_process, ShortFailureRefusesTheGapAndTheEffectsDelayAndKeepsTheRestInPlace) {
  const struct {
    std::uint32_t rate;
    std::uint32_t block;
    std::uint32_t effect_delay;
  } cases[] = {{48000, 256, 480}, {48000, 1024, 480}, {48000, 7, 480},
               {48000, 256, 0},   {48000, 100, 130},  {44100, 300, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block) + ", delay " +
                 std::to_string(c.effect_delay));
    test_runtime::configure("run_fail_at=3;run_fail_count=2;delay=" +
                            std::to_string(c.effect_delay));
    denoiser_channel engine;
    ASSERT_TRUE(engine.setup(c.rate, c.block));
    const std::size_t latency = engine.latency_samples();
    const std::size_t total = latency + 20000;
    const auto input = band_limited_signal(c.rate, std::min(c.rate, 48000u), total, 8);
    const auto lengths = block_lengths(total, c.block, block_pattern::random, 9);
    const auto driven = drive(engine, input, lengths);

    EXPECT_FALSE(driven.refusal_wrote_output);
    EXPECT_EQ(engine.underrun_samples(), 0u);
    const auto refused = refused_blocks(driven, lengths);
    EXPECT_TRUE(refused.contiguous);
    ASSERT_FALSE(refused.blocks.empty());
    // What a stream without failures would give: latency zeros, then the input without its last
    // latency samples, which makes total samples again.
    std::vector<float> expected(latency, 0.0f);
    expected.insert(expected.end(), input.begin(), input.end() - latency);
    std::vector<float> output = driven.output;
    for (std::size_t n = 0; n < total; ++n) {
      // Filling refused samples with the expected ones limits the comparisons below to what the
      // engine wrote.
      if (std::isnan(output[n])) output[n] = expected[n];  // the caller's stand-in
    }
    if (c.rate == 48000) {
      EXPECT_EQ(output, expected);
      // Every frame ran once, plus the two failed attempts at the same frame.
      EXPECT_EQ(test_runtime::run_calls(), total / 480 + 2);
      // The third frame failed: its output is due at 960 + latency - delay.
      const std::size_t gap_due = 960 + latency - c.effect_delay;
      // The failed frame's own first sample is due here, at 1919 in that example. With delay 0 the
      // two points coincide.
      const std::size_t trusted_due = gap_due + c.effect_delay;
      EXPECT_LE(refused.blocks.front().first, gap_due) << "the block holding it is the first";
      EXPECT_GT(refused.blocks.front().second, gap_due);
      std::size_t due_from_the_gap = 0;
      for (const auto& [first, end] : refused.blocks) {
        // Counts the refused blocks that overlap the stretch between the two points; the bound
        // below allows at most two refusals besides these.
        if (end > gap_due && first < trusted_due) ++due_from_the_gap;
      }
      EXPECT_GE(refused.blocks.back().second, trusted_due);
      EXPECT_LE(refused.blocks.size(), due_from_the_gap + 2) << "and the two failed calls";
    } else {
      // Converted output is not bit-exact, so its error is measured instead, after 50 ms (2205
      // samples at 44.1 kHz) for the converters' ringing to die down.
      const std::size_t from = latency + c.rate / 20;
      EXPECT_LT(
          error_db({expected.data() + from, total - from}, {output.data() + from, total - from}),
          -90.0);
    }
  }
}

// An effect that keeps failing: waiting input stays bounded (the oldest frames are let go
// unseen), nothing of the gap or of the effect's stale delay line is ever written, every
// written sample is in place, and the effect's output comes back.
TEST_F(engine_process, LongFailureLetsFramesGoButNeverPlaysThemOrShiftsTheStream) {
  for (const std::uint32_t effect_delay : {0u, 480u}) {
    SCOPED_TRACE(effect_delay);
    test_runtime::configure("run_fail_at=2;run_fail_count=300;delay=" +
                            std::to_string(effect_delay));
    denoiser_channel engine;
    ASSERT_TRUE(engine.setup(48000, 32));
    const std::size_t latency = engine.latency_samples();
    const std::size_t total = 200000;
    std::vector<float> input(total);
    // A repeating ramp from 1 to 1000. No sample is zero, so silence in the wrong place shows, and
    // a shift by anything but a multiple of 1000 changes the values.
    for (std::size_t n = 0; n < total; ++n) input[n] = float(n % 1000 + 1);
    const auto lengths = block_lengths(total, 32, block_pattern::fixed, 0);
    const auto driven = drive(engine, input, lengths);

    const auto refused = refused_blocks(driven, lengths);
    EXPECT_TRUE(refused.contiguous);
    EXPECT_GE(refused.blocks.size(), 300u);
    // 200000 / 480 gives 416 whole frames. Running each once, plus 300 failures, would take 716
    // runs, so a lower count means that some frames never reached the effect.
    EXPECT_LT(test_runtime::run_calls(), total / 480 + 300) << "frames were let go";
    std::size_t misplaced = 0;
    for (std::size_t n = 0; n < total; ++n) {
      const float sample = driven.output[n];
      if (!std::isnan(sample) && sample != (n < latency ? 0.0f : input[n - latency])) ++misplaced;
    }
    EXPECT_EQ(misplaced, 0u);
    EXPECT_LT(refused.blocks.back().second, total / 2) << "the effect came back";
  }
}

// The latency is the larger of twice the block and frame - 1 + delay. Block 239 gives 478, so 479
// stands; block 240 gives 480 and takes over. With delay 480 the other bound is 959, above 2 x 256
// but below 2 x 480.
TEST_F(engine_process, LatencyIsTwiceTheBlockWhenThatIsEnough) {
  // At 48 kHz with a 480-sample frame the least delay for any block sequence is 479 samples,
  // plus the effect's own delay.
  const struct {
    std::uint32_t block;
    const char* settings;
    std::uint32_t latency;
  } cases[] = {{1, "delay=0", 479},     {32, "delay=0", 479},     {239, "delay=0", 479},
               {240, "delay=0", 480},   {512, "delay=0", 1024},   {256, "delay=480", 959},
               {480, "delay=480", 960}, {512, "delay=480", 1024}, {64, "frame=256", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.block) + ", " + c.settings);
    test_runtime::configure(c.settings);
    denoiser_channel engine;
    ASSERT_TRUE(engine.setup(48000, c.block));
    EXPECT_EQ(engine.latency_samples(), c.latency);
  }
}

}  // namespace
}  // namespace hushwell::test
