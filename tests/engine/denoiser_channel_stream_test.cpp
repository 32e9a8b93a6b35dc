// The engine's output is its input delayed by exactly latency_samples(), for every host rate
// and block pattern, with the identity test effect standing in for the denoiser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bound_channel.h"
#include "engine/stream_driver.h"
#include "support/signals.h"
#include "support/test_runtime.h"

namespace hushwell::test {
namespace {

using denoiser_channel = hushwell::test::bound_channel;

constexpr std::uint32_t model_rate_hz = 48000;

struct stream_case {
  std::uint32_t rate_hz;
  std::uint32_t max_block;
  bool random_blocks;
  std::uint32_t effect_delay;  // model samples
  std::uint32_t frame = 480;
};

std::string describe(const stream_case& c) {
  return std::to_string(c.rate_hz) + "Hz_block" + std::to_string(c.max_block) +
         (c.random_blocks ? "_random" : "_fixed") + "_delay" + std::to_string(c.effect_delay) +
         "_frame" + std::to_string(c.frame);
}

void PrintTo(const stream_case& c, std::ostream* out) {
  *out << describe(c);
}

std::string case_name(const testing::TestParamInfo<stream_case>& info) {
  return describe(info.param);
}

// Every rate x block size, fixed and random blocks; the random runs cycle the effect's own
// delay through 0, a value that needs padding at most rates (7) and the CPU runtime's (480).
std::vector<stream_case> grid() {
  const std::uint32_t rates[] = {8000, 16000, 22050, 44100, 48000, 96000, 192000};
  const std::uint32_t blocks[] = {1, 32, 119, 480, 512, 4096};
  const std::uint32_t delays[] = {0, 7, 480};
  std::vector<stream_case> cases;
  std::size_t random_runs = 0;
  for (const auto rate : rates) {
    for (const auto block : blocks) {
      cases.push_back({rate, block, false, 0});
      cases.push_back({rate, block, true, delays[random_runs++ % 3]});
    }
  }
  cases.push_back({384000, 8192, true, 480});
  cases.push_back({384000, 1, true, 7});
  cases.push_back({48000, 8192, false, 480});
  cases.push_back({11025, 8192, true, 7});
  cases.push_back({44100, 1, true, 0, 2048});  // a frame far longer than four blocks
  cases.push_back({48000, 100, true, 13, 441});
  cases.push_back({44101, 64, true, 480});  // the delay pads to a whole second
  return cases;
}

class stream_delay : public testing::TestWithParam<stream_case> {
 protected:
  void SetUp() override { test_runtime::use(); }
};

TEST_P(stream_delay, OutputIsInputDelayedByExactlyTheLatency) {
  const auto& c = GetParam();
  test_runtime::configure("frame=" + std::to_string(c.frame) +
                          ";delay=" + std::to_string(c.effect_delay));
  denoiser_channel engine;
  ASSERT_TRUE(engine.setup(c.rate_hz, c.max_block));
  const std::size_t latency = engine.latency_samples();
  EXPECT_EQ(latency, std::max(2 * c.max_block, engine.minimum_latency_samples()));

  // The converters ring for a moment after the signal's abrupt start: judge after that.
  const std::size_t startup = c.rate_hz / 20;
  const std::size_t judged = std::max<std::size_t>(c.rate_hz / 20, 2 * c.max_block);
  const std::size_t total = latency + startup + judged;
  const auto input = band_limited_signal(c.rate_hz, std::min(c.rate_hz, model_rate_hz), total, 7);
  const auto lengths = block_lengths(
      total, c.max_block, c.random_blocks ? block_pattern::random_and_longer : block_pattern::fixed,
      c.rate_hz + c.max_block);
  const auto driven = drive(engine, input, lengths);

  ASSERT_EQ(driven.refused_blocks, 0u);
  EXPECT_EQ(engine.underrun_samples(), 0u);
  const auto& output = driven.output;
  const auto delayed_input = [&](std::size_t n) { return n < latency ? 0.0f : input[n - latency]; };
  if (c.rate_hz == model_rate_hz) {
    std::size_t mismatches = 0;
    std::size_t first_mismatch = total;
    for (std::size_t n = 0; n < total; ++n) {
      if (output[n] != delayed_input(n)) {
        ++mismatches;
        first_mismatch = std::min(first_mismatch, n);
      }
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << first_mismatch << ", latency " << latency;
  } else {
    // Nothing of the signal may arrive before its converters could let it through.
    const std::size_t silent = latency - engine.minimum_latency_samples();
    EXPECT_TRUE(
        std::all_of(output.begin(), output.begin() + silent, [](float v) { return v == 0; }));
    const std::size_t from = latency + startup;
    const double error = error_db({input.data() + startup, judged}, {output.data() + from, judged});
    EXPECT_LT(error, -90.0) << "latency " << latency;
  }
}

INSTANTIATE_TEST_SUITE_P(rates_and_blocks, stream_delay, testing::ValuesIn(grid()), case_name);

class long_stream : public testing::Test {
 protected:
  void SetUp() override {
    test_runtime::use();
    test_runtime::configure("delay=480");
  }
};

// A sample value that is a function of its index, so that a long stream needs no storage.
float sample_at(std::int64_t index) {
  if (index < 0) return 0.0f;
  const auto hashed = static_cast<std::uint32_t>(index) * 2654435761u;
  return static_cast<float>(hashed >> 8) / float(1u << 24) - 0.5f;
}

TEST_F(long_stream, NoSampleIsLostOrRepeatedOverMinutesAt48kHz) {
  constexpr std::uint32_t max_block = 512;
  constexpr std::size_t total = 10'000'000;  // 3.5 minutes
  denoiser_channel engine;
  ASSERT_TRUE(engine.setup(model_rate_hz, max_block));
  const std::int64_t latency = engine.latency_samples();
  const auto lengths = block_lengths(total, max_block, block_pattern::random_and_longer, 11);
  std::vector<float> input(3 * max_block);
  std::vector<float> output(3 * max_block);
  std::int64_t position = 0;
  std::size_t mismatches = 0;
  for (const auto length : lengths) {
    for (std::uint32_t i = 0; i < length; ++i) input[i] = sample_at(position + i);
    ASSERT_TRUE(engine.process(length, input.data(), output.data()));
    for (std::uint32_t i = 0; i < length; ++i) {
      if (output[i] != sample_at(position + i - latency)) ++mismatches;
    }
    position += length;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(engine.underrun_samples(), 0u);
}

TEST_F(long_stream, ConvertedStreamKeepsItsDelayOverHalfAMinute) {
  constexpr std::uint32_t rate = 44100;
  constexpr std::uint32_t max_block = 256;
  constexpr std::size_t total = 30 * rate;
  denoiser_channel engine;
  ASSERT_TRUE(engine.setup(rate, max_block));
  const std::size_t latency = engine.latency_samples();
  const auto input = band_limited_signal(rate, rate, total, 3);
  const auto driven =
      drive(engine, input, block_lengths(total, max_block, block_pattern::random_and_longer, 5));
  ASSERT_EQ(driven.refused_blocks, 0u);
  EXPECT_EQ(engine.underrun_samples(), 0u);
  const std::size_t judged = rate / 2;
  const std::size_t from = total - judged;
  const double error =
      error_db({input.data() + from - latency, judged}, {driven.output.data() + from, judged});
  EXPECT_LT(error, -90.0);
}

}  // namespace
}  // namespace hushwell::test
