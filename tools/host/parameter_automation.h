#pragma once
// Automation of one parameter over the whole stream, handed to the plugin block by block as
// points at their sample offsets inside each block.

#include <cstdint>
#include <optional>
#include <vector>

#include "parameter_changes.h"

namespace hushwell::host {

using hosting::parameter_changes;

struct automation_point {
  std::int64_t sample_position;  // from the start of the stream
  double value;                  // normalized
};

class parameter_automation {
 public:
  // `points` in order of position.
  parameter_automation(Steinberg::Vst::ParamID id, std::vector<automation_point> points);

  // Adds the points inside [block_start, block_start + block_samples) to `changes`. Blocks
  // come in stream order; an empty block takes no point.
  void add_block_points(parameter_changes& changes, std::int64_t block_start,
                        std::uint32_t block_samples);

 private:
  Steinberg::Vst::ParamID id_;
  std::vector<automation_point> points_;
  std::size_t next_point_ = 0;
};

// Bypass on (1.0) at `at_seconds`, and off (0.0) again at `until_seconds` when given.
std::vector<automation_point> bypass_points(double at_seconds, std::optional<double> until_seconds,
                                            double sample_rate_hz);

}  // namespace hushwell::host
