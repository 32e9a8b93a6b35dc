// process() never touches the heap, whatever the rate, block pattern or effect failures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/bound_channel.h"
#include "engine/stream_driver.h"
#include "sample_rate_converter.h"
#include "support/allocation_counter.h"
#include "support/signals.h"
#include "support/test_runtime.h"

namespace hushwell::test {
namespace {

using denoiser_channel = hushwell::test::bound_channel;
using hushwell::sample_rate_converter;

void* volatile kept_alive = nullptr;  // keeps the compiler from eliding the test allocations

TEST(allocation_counter, SeesCppAndCAllocationsOfThisThread) {
  allocation_scope scope;
  auto owned = std::make_unique<int>(1);
  kept_alive = owned.get();
  owned.reset();
  EXPECT_EQ(scope.allocations(), 1u);
  EXPECT_EQ(scope.releases(), 1u);

  if (!c_allocations_counted()) GTEST_SKIP() << "malloc belongs to the sanitizer here";
  allocation_scope c_scope;
  kept_alive = std::malloc(16);
  std::free(kept_alive);
  EXPECT_EQ(c_scope.allocations(), 1u);
  EXPECT_EQ(c_scope.releases(), 1u);

  allocation_scope library_scope;  // a C library's own allocations count too
  { sample_rate_converter().create(); }
  EXPECT_GT(library_scope.allocations(), 0u);
  EXPECT_EQ(library_scope.allocations(), library_scope.releases());
}

struct allocation_case {
  std::uint32_t rate;
  std::uint32_t block;
  const char* settings;
};

TEST(engine_allocation, ProcessAllocatesNothing) {
  test_runtime::use();
  const allocation_case cases[] = {
      {48000, 512, "delay=480"},
      {44100, 32, "delay=7"},
      {96000, 1, ""},
      {8000, 4096, "delay=480"},
      {44100, 256, "run_fail_at=5;run_fail_count=40"},  // failures, then dropped frames
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block) + ", " +
                 c.settings);
    test_runtime::configure(c.settings);
    denoiser_channel engine;
    ASSERT_TRUE(engine.setup(c.rate, c.block));
    const std::size_t total = engine.latency_samples() + 3 * c.rate / 10;
    const auto input = band_limited_signal(c.rate, std::min(c.rate, 48000u), total, 1);
    std::vector<float> output(total);
    const auto lengths = block_lengths(total, c.block, block_pattern::random_and_longer, 2);

    allocation_scope scope;
    std::size_t position = 0;
    for (const auto length : lengths) {
      engine.process(length, input.data() + position, output.data() + position);
      position += length;
    }
    const auto allocations = scope.allocations();
    const auto releases = scope.releases();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(releases, 0u);
  }
}

// Out of memory at each allocation of building and setting up an engine, in turn (the
// runtime's effect and buffers, the model path, the converters, the stream's buffers): the
// construction throws a std::exception and leaves no effect behind; setup never throws and
// answers whether it can run; and with memory back the same engine sets up and runs exactly.
TEST(engine_allocation, OutOfMemoryInConstructionOrSetUpFailsCleanly) {
  test_runtime::use();
  test_runtime::configure("delay=7");
  constexpr std::uint32_t rate = 44100, block = 256;
  const auto input = band_limited_signal(rate, rate, 12000, 3);
  const auto lengths = block_lengths(input.size(), block, block_pattern::random, 4);
  std::uint64_t failures = 0, failed_construction = 0, failed_setup = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
    std::unique_ptr<denoiser_channel> engine;
    bool set_up = false, threw_exception = false, threw_other = false, failed = false;
    {
      const allocation_failure failure(nth);
      try {
        engine = std::make_unique<denoiser_channel>();
        set_up = engine->setup(rate, block);
      } catch (const std::exception&) {
        threw_exception = true;
      } catch (...) {
        threw_other = true;
      }
      failed = failure.happened();
    }
    ASSERT_FALSE(threw_other);
    if (!failed) {
      EXPECT_TRUE(set_up);
      break;
    }
    ++failures;
    if (engine == nullptr) {
      EXPECT_TRUE(threw_exception);
      EXPECT_EQ(test_runtime::live_effects(), 0);
      ++failed_construction;
      continue;
    }
    ASSERT_FALSE(threw_exception) << "setup threw";
    if (!set_up) {
      ++failed_setup;
      std::vector<float> output(block);
      EXPECT_FALSE(engine->process(block, input.data(), output.data()));
      EXPECT_EQ(engine->latency_samples(), 0u);
    }
    ASSERT_TRUE(engine->setup(rate, block));
    const auto stream = drive(*engine, input, lengths);
    EXPECT_EQ(stream.refused_blocks, 0u);
    // Output n is input n - latency; past the converters' start-up they agree.
    const std::size_t latency = engine->latency_samples(), settle = latency + rate / 20;
    const std::span<const float> expected(input.data() + settle - latency, input.size() - settle);
    EXPECT_LT(error_db(expected, std::span<const float>(stream.output).subspan(settle)), -90.0)
        << "latency " << latency;
  }
  EXPECT_GT(failed_construction, 5u);
  EXPECT_GT(failed_setup, 0u);
  EXPECT_GT(failures, failed_construction);
}

}  // namespace
}  // namespace hushwell::test
