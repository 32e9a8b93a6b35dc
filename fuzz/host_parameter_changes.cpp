/*
 * Turns fuzz input into one block's parameter queues and predicts the bypass state they lead to.
 * The constructor reads the queues, adds them to the base class, then may claim a different count;
 * bypass_after() walks the same queues under that claim. The order of the reads is the input
 * format, so moving one changes what existing inputs mean.
 */
#include "host_parameter_changes.h"

#include <cmath>
#include <limits>

namespace hushwell::fuzz {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr ParamValue odd_values[] = {0.0,
                                     1.0,
                                     0.5,
                                     0.5000001,
                                     -1.0,
                                     2.0,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::denorm_min()};

// Of 256 kinds, 240 give a normalized value, 8 an entry of the table and 8 a raw double.
ParamValue value_from(fuzz_input& in) {
  const std::uint8_t kind = in.byte();
  if (kind < 0xf0) return kind / 239.0;  // the normalized range, both ends included
  if (kind < 0xf8) return in.pick(odd_values);
  return in.f64();
}

}  // namespace

host_parameter_changes::host_parameter_changes(fuzz_input& in, ParamID bypass_id,
                                               std::uint32_t block_samples)
    : parameter_changes(0, 0) {
  const ParamID ids[] = {bypass_id, bypass_id, bypass_id, 1, 7, 0x7fffffff, 0xffffffff};
  const std::uint32_t queue_count = in.below(5);
  for (std::uint32_t q = 0; q < queue_count; ++q) {
    const std::uint8_t shape = in.byte();
    const ParamID id = (shape & 0x80) != 0 ? in.u32() : in.pick(ids);
    std::vector<point> points;
    if ((shape & 0x40) == 0) {  // a few points, each read from the input
      const std::uint32_t count = in.below(5);
      for (std::uint32_t p = 0; p < count; ++p) {
        // Runs from -1 to block_samples, one outside the block at either end, and in no sorted
        // order.
        const std::int32_t offset = static_cast<std::int32_t>(in.below(block_samples + 2)) - 1;
        points.push_back({offset, value_from(in)});
      }
    } else {  // many points, spread over the block from a seed
      const std::uint32_t count = in.u16() % 4096;
      const std::uint32_t seed = in.u32();
      for (std::uint32_t p = 0; p < count; ++p) {
        const std::uint32_t bits = mix_bits((std::uint64_t{seed} << 32) | p);
        // Offsets never decrease and stay below the block's length: 4 points over 480 samples land
        // on 0, 120, 240 and 360. The product is 64-bit so that it cannot wrap, and a count of 0
        // never reaches the division.
        points.push_back({static_cast<std::int32_t>(std::uint64_t{p} * block_samples / count),
                          (bits % 1001) / 1000.0});
      }
    }
    add_queue(id, std::move(points), (shape & 0x20) != 0);
  }
  // Now and then a count beyond the queues, or below zero.
  const std::uint8_t claim = in.byte();
  // 0xf0 claims the true count, 0xff 15 more. The local queue_count hides the method, hence
  // this->.
  if (claim >= 0xf0) claim_count(this->queue_count() + (claim - 0xf0));
  if (claim == 0xef) claim_count(-1);
}

bool host_parameter_changes::bypass_after(bool bypassed_before, ParamID bypass_id) const {
  // A reader sees the claimed count of queues, of which those beyond the real ones are null.
  bool bypassed = bypassed_before;
  // With a claim of -1 no queue is visited and the earlier state stands.
  for (int32 index = 0; index < reported_count() && index < queue_count(); ++index) {
    const auto& queue = this->queue(index);
    if (queue.id() != bypass_id) continue;
    // A queue without a readable point leaves the state from earlier queues.
    if (const auto value = queue.last_value()) bypassed = *value > 0.5;
  }
  return bypassed;
}

}  // namespace hushwell::fuzz
