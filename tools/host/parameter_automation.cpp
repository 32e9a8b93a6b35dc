/*
 * Turns positions in the whole stream into offsets inside single blocks. The index of the next
 * point only moves forward, so a point is taken once and earlier blocks cannot be revisited.
 */
#include "host/parameter_automation.h"

#include <algorithm>
#include <cmath>

namespace hushwell::host {

parameter_automation::parameter_automation(Steinberg::Vst::ParamID id,
                                           std::vector<automation_point> points)
    : id_(id), points_(std::move(points)) {}

void parameter_automation::add_block_points(parameter_changes& changes, std::int64_t block_start,
                                            std::uint32_t block_samples) {
  const std::int64_t block_end = block_start + block_samples;
  Steinberg::Vst::IParamValueQueue* queue = nullptr;
  // The end is exclusive: with blocks of 512, a point at 512 waits for the second block and gets
  // offset 0.
  while (next_point_ < points_.size() && points_[next_point_].sample_position < block_end) {
    const automation_point& point = points_[next_point_++];
    Steinberg::int32 index = 0;
    // Requested at the first point, so a block without points adds no queue.
    if (!queue) queue = changes.addParameterData(id_, index);
    if (!queue) return;
    // A point before the block's start is applied at its first sample.
    const auto offset = static_cast<Steinberg::int32>(
        std::max<std::int64_t>(point.sample_position - block_start, 0));
    queue->addPoint(offset, point.value, index);
  }
}

std::vector<automation_point> bypass_points(double at_seconds, std::optional<double> until_seconds,
                                            double sample_rate_hz) {
  auto position = [&](double seconds) {
    // Rounded to the nearest sample: 1.5 s at 44100 Hz gives 66150.
    return static_cast<std::int64_t>(std::llround(seconds * sample_rate_hz));
  };
  std::vector<automation_point> points{{position(at_seconds), 1.0}};
  if (until_seconds) points.push_back({position(*until_seconds), 0.0});
  return points;
}

}  // namespace hushwell::host
