// The converter seam's promises that the engine's delay bound and accuracy rest on, and the
// output ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "indexed_sample_ring.h"
#include "sample_rate_converter.h"
#include "support/signals.h"

namespace hushwell::test {
namespace {

using hushwell::indexed_sample_ring;
using hushwell::sample_rate_converter;

// After n input frames, output count = ceil((n - lookahead) x ratio): every output before
// input time n - lookahead, whatever the call sizes. Rounding may bring one frame early.
TEST(sample_rate_converter, LookaheadPredictsEveryOutputCount) {
  const struct {
    std::int64_t output_rate, input_rate;
  } ratios[] = {{48000, 44100}, {44100, 48000},  {48000, 8000},
                {8000, 48000},  {48000, 384000}, {48000, 44101}};
  for (const auto& r : ratios) {
    SCOPED_TRACE(std::to_string(r.input_rate) + " -> " + std::to_string(r.output_rate));
    sample_rate_converter converter;
    ASSERT_TRUE(converter.create());
    ASSERT_TRUE(converter.reset(std::uint32_t(r.input_rate), std::uint32_t(r.output_rate)));
    const std::int64_t lookahead = converter.lookahead_frames();
    EXPECT_GT(lookahead, 0);
    std::mt19937 random(1);
    const std::vector<float> zeros(400, 0.0f);
    std::vector<float> output(4000);
    std::int64_t frames_in = 0;
    std::int64_t frames_out = 0;
    for (int call = 0; call < 600; ++call) {
      const std::int64_t length = random() % 400 + 1;
      sample_rate_converter::progress done;
      ASSERT_TRUE(converter.process(zeros.data(), length, output.data(), 4000, done));
      ASSERT_EQ(done.input_used, length);
      frames_in += length;
      frames_out += done.output_generated;
      const std::int64_t due =
          frames_in <= lookahead
              ? 0
              : ((frames_in - lookahead) * r.output_rate + r.input_rate - 1) / r.input_rate;
      ASSERT_GE(frames_out, due) << "after " << frames_in;
      ASSERT_LE(frames_out, due + 1) << "after " << frames_in;
    }
  }
}

// Converts all of `input`, the way the engine calls: what a call did not take goes again, and
// calls go on while one fills all its room.
std::vector<float> convert_all(sample_rate_converter& converter, const std::vector<float>& input,
                               std::int64_t room) {
  std::vector<float> output;
  std::vector<float> piece(room);
  std::int64_t used = 0;
  for (bool room_filled = true; used < std::int64_t(input.size()) || room_filled;) {
    sample_rate_converter::progress done;
    if (!converter.process(input.data() + used, std::int64_t(input.size()) - used, piece.data(),
                           room, done)) {
      ADD_FAILURE() << "conversion failed";
      break;
    }
    used += done.input_used;
    output.insert(output.end(), piece.begin(), piece.begin() + done.output_generated);
    room_filled = done.output_generated == room;
  }
  return output;
}

// Whatever the output room of each call, offering the rest again and calling until a call
// leaves room unused hands out every frame that is due.
TEST(sample_rate_converter, SmallOutputRoomLosesNothing) {
  sample_rate_converter converter;
  ASSERT_TRUE(converter.create());
  ASSERT_TRUE(converter.reset(24000, 48000));
  const std::vector<float> input(1000, 0.25f);
  const auto output = convert_all(converter, input, 7);
  EXPECT_EQ(std::int64_t(output.size()), 2 * (1000 - converter.lookahead_frames()));
}

// To 48 kHz and back, with no delay to find: both directions are time-aligned, and the error
// stays at least 90 dB below content up to 0.43 x the lower rate, with the full sinc table
// (44.1 kHz) and without it (44,101 Hz, whose table would be too large).
TEST(sample_rate_converter, RoundTripIsAlignedAndFarBelowTheSignal) {
  constexpr std::uint32_t model_rate = 48000;
  for (const std::uint32_t rate : {8000u, 22050u, 44100u, 44101u, 96000u, 192000u}) {
    SCOPED_TRACE(rate);
    sample_rate_converter there;
    sample_rate_converter back;
    ASSERT_TRUE(there.create() && back.create());
    ASSERT_TRUE(there.reset(rate, model_rate) && back.reset(model_rate, rate));
    // band_limited_signal's top tone lies at 0.397 x its band rate.
    const std::uint32_t band_rate = std::min(rate, model_rate) * 108 / 100;
    const auto input = band_limited_signal(rate, band_rate, rate, 5);
    const auto output = convert_all(back, convert_all(there, input, 512), 512);
    ASSERT_GT(output.size(), rate / 2);
    const std::size_t from = rate / 10;  // after the ringing of the tones' abrupt start
    const std::size_t judged = output.size() - from;
    EXPECT_LT(error_db({input.data() + from, judged}, {output.data() + from, judged}), -90.0);
  }
}

TEST(sample_rate_converter, RefusesRatesMoreThan256TimesApart) {
  sample_rate_converter converter;
  ASSERT_TRUE(converter.create());
  EXPECT_TRUE(converter.reset(1000, 256000));
  EXPECT_TRUE(converter.reset(256000, 1000));
  EXPECT_FALSE(converter.reset(1000, 256001));
  EXPECT_FALSE(converter.reset(256001, 1000));
  EXPECT_FALSE(converter.reset(0, 48000));
  EXPECT_FALSE(sample_rate_converter().reset(48000, 44100)) << "not created";
}

TEST(indexed_sample_ring, ReadsByIndexWithZerosOutsideTheWrittenStream) {
  indexed_sample_ring ring;
  ring.reset(6);
  ASSERT_EQ(ring.capacity(), 8u);
  const float first[] = {1, 2, 3, 4, 5};
  ring.write(first, 5, 0);
  float window[9];
  EXPECT_EQ(ring.read(-2, 9, window), 2u) << "two not written yet";
  EXPECT_EQ(std::vector<float>(window, window + 9),
            (std::vector<float>{0, 0, 1, 2, 3, 4, 5, 0, 0}));

  const float second[] = {6, 7, 8, 9, 10, 11};  // indices 5..10, wrapping
  ring.write(second, 6, 4);
  EXPECT_EQ(ring.read(4, 7, window), 0u);
  EXPECT_EQ(std::vector<float>(window, window + 7), (std::vector<float>{5, 6, 7, 8, 9, 10, 11}));

  const float late[] = {12, 13, 14};  // indices 11..13; the reader is already at 13
  ring.write(late, 3, 13);
  EXPECT_EQ(ring.written_end(), 14);
  EXPECT_EQ(ring.read(13, 1, window), 0u);
  EXPECT_EQ(window[0], 14);

  // Indices 14..23 with the reader at 14: only the window's 8 fit, the rest is dropped.
  const float too_many[10] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  ring.write(too_many, 10, 14);
  EXPECT_EQ(ring.written_end(), 24);
  EXPECT_EQ(ring.read(14, 8, window), 0u);
  EXPECT_EQ(std::vector<float>(window, window + 8),
            (std::vector<float>{20, 21, 22, 23, 24, 25, 26, 27}));
}

}  // namespace
}  // namespace hushwell::test
