// The host's stream over blocks: the block schedule, bypass automation points and latency
// removal, checked together over fixed and random schedules.

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

#include "host/block_schedule.h"
#include "host/latency_trim.h"
#include "host/parameter_automation.h"
#include "parameter_changes.h"

namespace hushwell::host {
namespace {

// These tests drive the host's streaming classes the way a processing run does and check what
// comes out. The loops in all_blocks, deliver and written_positions have the same shape: ask the
// schedule for the next size given the samples still left, use the block, then advance by that
// size. The last two turn offsets within a block back into stream positions, so results from
// different block sizes can be compared directly. The fixed-capacity parameter_changes container
// that carries the points is also tested alone.
std::vector<std::uint32_t> all_blocks(block_schedule& schedule, std::int64_t total) {
  std::vector<std::uint32_t> sizes;
  // The step runs after the body, so sizes.back() is the block just added. An empty block leaves
  // done unchanged and the loop simply asks again; a total of 0 never reaches back().
  for (std::int64_t done = 0; done < total; done += sizes.back())
    sizes.push_back(schedule.next_block_samples(total - done));
  return sizes;
}

TEST(HostBlockSchedule, FixedBlocksAreTheMaximumUntilTheLastRemainder) {
  block_schedule schedule(512, std::nullopt);
  // The schedule is asked with 1636, 1124, 612 and finally 100 samples left, so only the last call
  // is limited by the remainder.
  auto sizes = all_blocks(schedule, 512 * 3 + 100);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{512, 512, 512, 100}));
}

TEST(HostBlockSchedule, RandomBlocksCoverTheRangeWithSomeEmptyAndRepeatPerSeed) {
  constexpr std::uint32_t max_block = 64;
  constexpr std::int64_t total = 100000;
  block_schedule schedule(max_block, 11);
  auto sizes = all_blocks(schedule, total);

  EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0}), total);
  std::set<std::uint32_t> seen(sizes.begin(), sizes.end());
  // The set is sorted, so its last element is the largest size: this shows both that the maximum
  // is reached and that no block exceeds it.
  EXPECT_EQ(*seen.rbegin(), max_block);
  EXPECT_TRUE(seen.contains(0));
  EXPECT_TRUE(seen.contains(1));
  EXPECT_GT(seen.size(), max_block / 2) << "sizes should spread over 0.." << max_block;
  const auto empty = std::count(sizes.begin(), sizes.end(), 0u);
  // An even draw over 0..64 would give about 1.5% empty blocks, below this bound, so empty blocks
  // have to come up more often than other sizes do on average.
  EXPECT_GT(empty, 0.02 * sizes.size());
  EXPECT_LT(empty, 0.15 * sizes.size());

  // New objects are needed because all_blocks takes the schedule by reference and has already
  // advanced the first one.
  block_schedule same_seed(max_block, 11), other_seed(max_block, 12);
  EXPECT_EQ(all_blocks(same_seed, total), sizes);
  EXPECT_NE(all_blocks(other_seed, total), sizes);
}

TEST(HostBlockSchedule, RandomBlocksWithMaximumOneAreOneOrEmpty) {
  block_schedule schedule(1, 3);
  for (auto size : all_blocks(schedule, 1000)) EXPECT_LE(size, 1u);
}

struct delivered_point {
  std::int64_t position;
  double value;
  bool operator==(const delivered_point&) const = default;
};

// Runs a schedule and collects every bypass point where the plugin would see it.
std::vector<delivered_point> deliver(std::vector<automation_point> points, block_schedule schedule,
                                     std::int64_t total) {
  constexpr Steinberg::Vst::ParamID bypass_id = 42;
  parameter_automation automation(bypass_id, std::move(points));
  parameter_changes changes(4, 8);
  std::vector<delivered_point> delivered;
  for (std::int64_t start = 0; start < total;) {
    const std::uint32_t samples = schedule.next_block_samples(total - start);
    // The container is reused for each block; without this, points of earlier blocks would be read
    // again and placed at wrong positions.
    changes.clear();
    automation.add_block_points(changes, start, samples);
    EXPECT_LE(changes.getParameterCount(), 1);
    for (Steinberg::int32 q = 0; q < changes.getParameterCount(); ++q) {
      auto* queue = changes.getParameterData(q);
      EXPECT_EQ(queue->getParameterId(), bypass_id);
      for (Steinberg::int32 p = 0; p < queue->getPointCount(); ++p) {
        // Both start values are ones no bypass point has, so a getPoint that reports success
        // without filling them is noticed.
        Steinberg::int32 offset = -1;
        double value = -1;
        EXPECT_EQ(queue->getPoint(p, offset, value), Steinberg::kResultOk);
        EXPECT_GE(offset, 0);
        // For an empty block samples is 0 and any point fails here: a point has to wait for a
        // block that holds its sample.
        EXPECT_LT(offset, static_cast<Steinberg::int32>(samples)) << "point outside its block";
        delivered.push_back({start + offset, value});
      }
    }
    start += samples;
  }
  return delivered;
}

TEST(HostBypassAutomation, PointsArriveOnceAtTheirExactSampleWhateverTheBlocks) {
  constexpr double rate_hz = 48000;
  auto points = bypass_points(2.5, 4.0, rate_hz);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].sample_position, 120000);
  EXPECT_EQ(points[1].sample_position, 192000);
  const std::vector<delivered_point> expected{{120000, 1.0}, {192000, 0.0}};

  // With blocks of 512, position 120000 is offset 192 of the block starting at 119808, while
  // 192000 is exactly the first sample of a block, so a boundary is covered too.
  EXPECT_EQ(deliver(points, block_schedule(512, std::nullopt), 240000), expected);
  for (std::uint32_t seed : {1u, 2u, 3u})
    EXPECT_EQ(deliver(points, block_schedule(300, seed), 240000), expected) << seed;
  // Both points inside one block.
  EXPECT_EQ(
      deliver(bypass_points(0.001, 0.002, rate_hz), block_schedule(4096, std::nullopt), 10000),
      (std::vector<delivered_point>{{48, 1.0}, {96, 0.0}}));
}

TEST(HostBypassAutomation, PointAtTheStartGoesToTheFirstSampleAndLatePointsNever) {
  EXPECT_EQ(deliver(bypass_points(0.0, std::nullopt, 48000), block_schedule(7, 5), 1000),
            (std::vector<delivered_point>{{0, 1.0}}));
  // One second is position 48000, one past the last processed sample 47999, so no block contains
  // it.
  EXPECT_EQ(
      deliver(bypass_points(1.0, std::nullopt, 48000), block_schedule(512, std::nullopt), 48000),
      std::vector<delivered_point>{});
}

TEST(HostParameterChanges, QueuesPerParameterWithinFixedRoom) {
  using namespace Steinberg;
  // Room for two queues of two points each.
  parameter_changes changes(2, 2);
  int32 index = -1;
  auto* first = changes.addParameterData(5, index);
  EXPECT_EQ(index, 0);
  // An id that already has a queue gets the same one back and takes up no further room.
  EXPECT_EQ(changes.addParameterData(5, index), first);
  auto* second = changes.addParameterData(6, index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(changes.addParameterData(7, index), nullptr) << "all queues taken";
  EXPECT_EQ(changes.getParameterCount(), 2);
  EXPECT_EQ(changes.getParameterData(1), second);
  EXPECT_EQ(changes.getParameterData(2), nullptr);

  EXPECT_EQ(first->addPoint(10, 0.2, index), kResultOk);
  EXPECT_EQ(first->addPoint(10, 0.7, index), kResultOk) << "same offset replaces";
  EXPECT_EQ(first->getPointCount(), 1);
  // One place is still free here, so the refusal comes from the order alone; a full queue answers
  // kResultFalse instead, as checked below.
  EXPECT_EQ(first->addPoint(5, 0.1, index), kInvalidArgument) << "points go in sample order";
  EXPECT_EQ(first->addPoint(20, 1.0, index), kResultOk);
  EXPECT_EQ(first->addPoint(30, 1.0, index), kResultFalse) << "no room for a third point";
  int32 offset = 0;
  Vst::ParamValue value = 0;
  EXPECT_EQ(first->getPoint(0, offset, value), kResultOk);
  EXPECT_EQ(offset, 10);
  EXPECT_EQ(value, 0.7);
  EXPECT_EQ(first->getPoint(2, offset, value), kResultFalse);

  changes.clear();
  EXPECT_EQ(changes.getParameterCount(), 0);
  // The queue of id 5 held two points before clear(); none of them may show up under the new id.
  EXPECT_EQ(changes.addParameterData(9, index)->getPointCount(), 0) << "a reused queue is empty";
}

// The stream positions that end up in the output file, in order.
std::vector<std::int64_t> written_positions(const latency_trim& trim, block_schedule schedule) {
  std::vector<std::int64_t> written;
  // The loop runs over the samples to process, not those to write, because the end of the input
  // leaves the plugin only after the latency has passed.
  for (std::int64_t start = 0; start < trim.samples_to_process();) {
    const std::uint32_t samples = schedule.next_block_samples(trim.samples_to_process() - start);
    const output_part part = trim.part_to_write(start, samples);
    EXPECT_GE(part.offset, 0);
    // A part may be empty: with latency 1024 and fixed blocks of 512, the first two blocks write
    // nothing and the third is written whole.
    EXPECT_LE(part.offset + part.count, static_cast<std::int64_t>(samples));
    for (std::int64_t i = 0; i < part.count; ++i) written.push_back(start + part.offset + i);
    start += samples;
  }
  return written;
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t count) {
  std::vector<std::int64_t> positions(count);
  std::iota(positions.begin(), positions.end(), first);
  return positions;
}

TEST(HostLatencyTrim, OutputIsTheStreamShiftedByTheLatencyWithTheInputsLength) {
  // The latencies cover a multiple of the maximum block, none at all, one that is no multiple, and
  // one longer than the input. The empty input still processes 300 samples but writes none.
  const struct {
    std::int64_t input_samples, latency_samples;
    std::uint32_t max_block;
    std::optional<std::uint32_t> seed;
  } cases[] = {
      {10000, 1024, 512, std::nullopt},
      {10000, 1024, 512, 4u},
      {10000, 0, 512, 4u},
      {10000, 519, 512, 9u},
      {100, 5000, 64, 2u},
      {0, 300, 128, std::nullopt},
  };
  for (const auto& c : cases) {
    const latency_trim trim(c.input_samples, c.latency_samples, false);
    EXPECT_EQ(trim.samples_to_process(), c.input_samples + c.latency_samples);
    EXPECT_EQ(trim.output_samples(), c.input_samples);
    EXPECT_EQ(written_positions(trim, block_schedule(c.max_block, c.seed)),
              range(c.latency_samples, c.input_samples))
        << c.input_samples << " " << c.latency_samples;

    // With true nothing is cut: 10000 input samples and a latency of 1024 give 11024 written
    // positions, starting at 0.
    const latency_trim kept(c.input_samples, c.latency_samples, true);
    EXPECT_EQ(kept.output_samples(), c.input_samples + c.latency_samples);
    EXPECT_EQ(written_positions(kept, block_schedule(c.max_block, c.seed)),
              range(0, c.input_samples + c.latency_samples));
  }
}

}  // namespace
}  // namespace hushwell::host
