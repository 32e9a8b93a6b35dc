// The engine's process contract: refusals, empty and in-place blocks, a second setup, the
// effect failing mid-stream, and the latency it reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "denoiser_channel.h"
#include "nvidia/stream_driver.h"
#include "support/signals.h"
#include "support/test_runtime.h"

namespace hushwell::test {
namespace {

using vst3::voicedenoiser::denoiser_channel;

// Marks samples that nothing has written. The inputs used alongside it are 0.5, silence or a test
// signal, so neither a copied input nor a zeroed output passes for it in the constant-input tests.
constexpr float untouched = -7.0f;

class engine_process : public testing::Test {
 protected:
  // Tests that need a delay, another frame size or failing runs call configure again before they
  // create the engine, so that its setup already meets the new settings.
  void SetUp() override {
    test_runtime::use();
    test_runtime::configure("");
  }

  // Exact comparison, with no tolerance. A NaN anywhere makes it false, and an empty vector makes
  // it true.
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

// The rate limits lie a factor of 256 either side of 48 kHz: 48000 / 256 = 187.5, so 187 is
// refused and 188 accepted, and 48000 * 256 = 12,288,000 is the last rate accepted. The row with
// block 1 also shows that process takes 32 samples at once after a setup for blocks of 1.
TEST_F(engine_process, RefusedSetupLeavesProcessRefusing) {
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
    // Each row starts from a working engine, so a refusal has to take the earlier setup away.
    // Without this line a refused row could pass merely because the engine had never been set up.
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

// An empty call goes before every block of 100 samples. If one of them moved the stream by even a
// sample, the shifted comparison at the end would fail.
TEST_F(engine_process, EmptyBlockAnswersTrueAndChangesNothing) {
  denoiser_channel engine;
  ASSERT_TRUE(engine.setup(48000, 256));
  const auto input = band_limited_signal(48000, 48000, 4000, 1);
  std::vector<float> output(input.size(), untouched);
  std::size_t position = 0;
  while (position < input.size()) {
    float spare = untouched;
    // The output is a real one-sample variable, so a write despite the length of 0 shows up in the
    // next check.
    EXPECT_TRUE(engine.process(0, input.data() + position, &spare));
    EXPECT_EQ(spare, untouched);
    const auto length = std::min<std::size_t>(100, input.size() - position);
    ASSERT_TRUE(engine.process(length, input.data() + position, output.data() + position));
    position += length;
  }
  const std::size_t latency = engine.latency_samples();
  // Output sample n + latency must equal input sample n bit for bit. The last latency input
  // samples are still inside the engine when the loop ends, so they are left out.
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

// Two engines with the same setup get the same block lengths; only the second reads and writes one
// array. An engine that wrote output before it had taken in the input it overwrites would differ
// here. A refused block fails the test too, because drive leaves NaN there and NaN never equals
// itself.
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
    const auto expected = drive(separate, input, lengths).output;
    const auto actual = drive(in_place, input, lengths, true).output;
    EXPECT_EQ(actual, expected);
  }
}

// Audio from before the second setup may wait in the engine or in the effect's own delay. The
// silence runs 10000 samples past the new latency, so that leftovers have time to come out, and a
// single non-zero sample fails the test.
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
    const std::vector<float> silence(engine.latency_samples() + 10000, 0.0f);
    const auto after =
        drive(engine, silence,
              block_lengths(silence.size(), c.second_block, block_pattern::random_and_longer, 6));
    EXPECT_EQ(after.refused_blocks, 0u);
    EXPECT_TRUE(all_equal(after.output, 0.0f));
  }
}

// Run failures: process answers false without writing, the input is kept, the failed frame
// runs first in the next call, and every block that is written is still exactly aligned.
TEST_F(engine_process, FailedRunsKeepTheInputAndTheAlignment) {
  // Each refused call makes one failed attempt at a frame, so two failing runs give two refused
  // blocks at every block size. Even with blocks of 7 samples the retry comes in the very next
  // call, without waiting for another full frame.
  const struct {
    std::uint32_t rate;
    std::uint32_t block;
    std::size_t refusals;
  } cases[] = {{48000, 256, 2}, {48000, 1024, 2}, {48000, 7, 2}, {44100, 300, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
    test_runtime::configure("delay=480;run_fail_at=3;run_fail_count=2");
    denoiser_channel engine;
    ASSERT_TRUE(engine.setup(c.rate, c.block));
    const std::size_t latency = engine.latency_samples();
    // The extra latency samples leave 20000 input samples that come out before the stream ends.
    const std::size_t total = latency + 20000;
    const auto input = band_limited_signal(c.rate, std::min(c.rate, 48000u), total, 8);
    const auto driven =
        drive(engine, input, block_lengths(total, c.block, block_pattern::random, 9));

    EXPECT_EQ(driven.refused_blocks, c.refusals);
    EXPECT_FALSE(driven.refusal_wrote_output);
    // The two refusals must fit in the delay already reported: the engine may not make up for them
    // with missing samples.
    EXPECT_EQ(engine.underrun_samples(), 0u);
    std::vector<float> expected(latency, 0.0f);
    expected.insert(expected.end(), input.begin(), input.end() - latency);
    std::vector<float> output = driven.output;
    for (std::size_t n = 0; n < total; ++n) {
      // Refused blocks hold NaN in the driven output. Filling them with the expected values leaves
      // only written samples to be judged, each still at its own position in the stream.
      if (std::isnan(output[n])) output[n] = expected[n];  // the caller's stand-in
    }
    if (c.rate == 48000) {
      // Exact equality holds at 48 kHz only. For the run count below, block 256 has a latency of
      // 959, so total is 20959: 43 whole frames of 480, plus 2 failures, make 45 runs.
      EXPECT_EQ(output, expected);
      // Every frame ran once, plus the two failed attempts at the same frame.
      EXPECT_EQ(test_runtime::run_calls(), total / 480 + 2);
    } else {
      // At 44.1 kHz the output only comes close to the input, so an error limit replaces equality.
      // The comparison starts 44100 / 20 = 2205 samples, or 50 ms, after the latency.
      const std::size_t from = latency + c.rate / 20;
      EXPECT_LT(
          error_db({expected.data() + from, total - from}, {output.data() + from, total - from}),
          -100.0);
    }
  }
}

// An effect that keeps failing: waiting input is bounded, the oldest frames turn into silence,
// and no written sample is ever misaligned.
TEST_F(engine_process, LongFailureTurnsFramesIntoSilenceButNeverShiftsTheStream) {
  // One failed run per call makes 300 refused blocks of 32 samples, which is 9600 samples or 20
  // frames of input arriving while nothing gets through.
  test_runtime::configure("delay=0;run_fail_at=2;run_fail_count=300");
  denoiser_channel engine;
  ASSERT_TRUE(engine.setup(48000, 32));
  const std::size_t latency = engine.latency_samples();
  const std::size_t total = 200000;
  std::vector<float> input(total);
  // The values run from 1 to 1000 and repeat. None is zero, so a zero in the output can only be
  // silence, and a shift by anything but a multiple of 1000 gives a wrong value. Floats hold these
  // integers exactly.
  for (std::size_t n = 0; n < total; ++n) input[n] = float(n % 1000 + 1);
  const auto driven = drive(engine, input, block_lengths(total, 32, block_pattern::fixed, 0));
  EXPECT_EQ(driven.refused_blocks, 300u);
  std::size_t misplaced = 0;
  std::size_t last_silent = 0;
  // Starting at latency keeps the unsigned n - latency from wrapping, and skips the silence that
  // begins every stream.
  for (std::size_t n = latency; n < total; ++n) {
    const float sample = driven.output[n];
    if (std::isnan(sample)) continue;
    if (sample == 0.0f)
      last_silent = n;
    else if (sample != input[n - latency])
      ++misplaced;
  }
  EXPECT_EQ(misplaced, 0u);
  // The failures end within the first tenth of the stream, so silence in the second half would
  // mean that the engine never recovered.
  EXPECT_LT(last_silent, total / 2) << "the stream came back";
}

// Each row is the larger of twice the block and the frame less one plus the effect's delay. Block
// 239 gives 478, so 479 wins; block 240 gives 480 and wins by one. With a delay of 480 the floor
// is 959: block 256 stays on it, and block 480 reaches 960.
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
