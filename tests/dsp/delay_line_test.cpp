/*
 * Checks that the delay line returns its input late by exactly the prepared number of samples,
 * however the stream is cut into blocks. The parameterized test runs a long signal through one
 * line, in place or between two buffers, and compares it as a whole; the last test checks that
 * clear drops the samples still held.
 */
#include "dsp/delay_line.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace hushwell {
namespace {

struct delay_case {
  uint32_t delay_samples;
  uint32_t max_block_samples;
  bool in_place;
};

class delay_line_test : public testing::TestWithParam<delay_case> {};

TEST_P(delay_line_test, OutputIsInputDelayedExactlyOverRandomBlocks) {
  const auto [delay, max_block, in_place] = GetParam();
  delay_line line;
  line.prepare(delay, max_block);

  // Seeded from the case itself, so a failure repeats with the same blocks. Empty blocks are drawn
  // too.
  std::mt19937 random(delay * 31 + max_block);
  std::uniform_int_distribution<uint32_t> block_size(0, max_block);
  std::vector<float> input(20000), output(input.size());
  // Distinct, nonzero whole numbers that a float holds exactly: a zero can only be start-up
  // silence, and each value names its source sample.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i + 1);

  for (size_t done = 0; done < input.size();) {
    const auto count =
        static_cast<uint32_t>(std::min<size_t>(block_size(random), input.size() - done));
    if (in_place) {
      std::copy_n(&input[done], count, &output[done]);
      line.process(&output[done], &output[done], count);
    } else {
      line.process(&input[done], &output[done], count);
    }
    done += count;
  }
  for (size_t i = 0; i < output.size(); ++i) {
    const float expected = i < delay ? 0.0f : input[i - delay];
    ASSERT_EQ(output[i], expected) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, delay_line_test,
                         testing::Values(delay_case{0, 1, false}, delay_case{0, 64, true},
                                         delay_case{1, 1, false}, delay_case{7, 512, true},
                                         delay_case{1024, 512, false}, delay_case{959, 32, true},
                                         delay_case{4096, 4096, false}));

TEST(delay_line, ClearForgetsThePast) {
  delay_line line;
  line.prepare(4, 8);
  const std::vector<float> ones(8, 1.0f);
  std::vector<float> output(8);
  line.process(ones.data(), output.data(), 8);
  // Without this, the last four ones would come out first.
  line.clear();
  const std::vector<float> zeros(8, 0.0f);
  line.process(zeros.data(), output.data(), 8);
  EXPECT_EQ(output, zeros);
}

}  // namespace
}  // namespace hushwell
