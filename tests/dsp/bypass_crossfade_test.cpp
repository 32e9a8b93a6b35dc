#include "dsp/bypass_crossfade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hushwell {
namespace {

// Mixes a wet signal of 0 with a dry signal of 1, so the output is the dry gain itself.
std::vector<float> run(bypass_crossfade& fade, const std::vector<uint32_t>& blocks) {
  std::vector<float> gains;
  for (uint32_t count : blocks) {
    const std::vector<float> wet(count, 0.0f), dry(count, 1.0f);
    std::vector<float> output(count);
    fade.mix(wet.data(), dry.data(), output.data(), count);
    fade.advance(count);
    gains.insert(gains.end(), output.begin(), output.end());
  }
  return gains;
}

TEST(bypass_crossfade, RampsInTenMillisecondsWithoutJumpsAndEndsExactly) {
  bypass_crossfade fade;
  fade.prepare(48000.0);
  fade.set_bypassed(true);
  const auto gains = run(fade, {100, 1, 379, 0, 300});  // 780 samples in odd blocks

  EXPECT_GT(gains.front(), 0.0f);
  EXPECT_LT(gains.front(), 0.01f);
  for (size_t i = 1; i < gains.size(); ++i) {
    EXPECT_GE(gains[i], gains[i - 1]);
    EXPECT_LE(gains[i] - gains[i - 1], 1.0f / 480 + 1e-6f) << "a click at sample " << i;
  }
  EXPECT_EQ(gains[479], 1.0f);  // 480 samples = 10 ms at 48 kHz
  EXPECT_TRUE(fade.fully_dry());
}

TEST(bypass_crossfade, ReversingMidwayTurnsBackFromWhereItIs) {
  bypass_crossfade fade;
  fade.prepare(48000.0);
  fade.set_bypassed(true);
  const float reached = run(fade, {240}).back();
  fade.set_bypassed(false);
  const auto back = run(fade, {480});
  EXPECT_NEAR(back.front(), reached - 1.0f / 480, 1e-5f);
  EXPECT_EQ(back[239], 0.0f);
  EXPECT_TRUE(fade.fully_wet());
}

TEST(bypass_crossfade, SettledEndsPassOneSideBitExact) {
  bypass_crossfade fade;
  fade.prepare(44100.0);
  const std::vector<float> wet{0.3f, -1e-8f, 7.0f}, dry{1e-8f, 0.1f, -2.0f};
  std::vector<float> output(3);
  fade.mix(wet.data(), dry.data(), output.data(), 3);
  EXPECT_EQ(output, wet);
  fade.set_bypassed(true);
  fade.settle();
  fade.mix(wet.data(), dry.data(), output.data(), 3);
  EXPECT_EQ(output, dry);
}

// Mid-ramp, a mix of two equal signals is that signal unrounded: the delayed input through
// an identity effect stays bit-exact while it fades.
TEST(bypass_crossfade, EqualSignalsMixToThemselvesExactly) {
  bypass_crossfade fade;
  fade.prepare(48000.0);
  fade.set_bypassed(true);
  std::vector<float> signal(480);
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = std::sin(0.37f * i) * (1.0f + i / 7.0f);
  std::vector<float> output(signal.size());
  fade.mix(signal.data(), signal.data(), output.data(), 480);
  EXPECT_EQ(output, signal);
}

}  // namespace
}  // namespace hushwell
