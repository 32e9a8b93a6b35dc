#pragma once
// A block's parameter changes as a careless host may send them: queues for unknown IDs, many
// points at any offset with any value (NaN too), queues whose last point cannot be read, and a
// queue count that claims more queues than there are (the extra ones read as null).

#include <cstdint>

#include "fuzz_input.h"
#include "parameter_changes.h"

namespace hushwell::fuzz {

// (The SDK's interfaces have no virtual destructor by design.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class host_parameter_changes : public hosting::parameter_changes {
 public:
  // Reads the queues from the input; a queue for `bypass_id` now and then among them.
  host_parameter_changes(fuzz_input& in, Steinberg::Vst::ParamID bypass_id,
                         std::uint32_t block_samples);
  // One readable point for `id`, as a host automating it sends.
  host_parameter_changes(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value)
      : parameter_changes(id, {{0, value}}) {}

  // The bypass state that a processor reading these changes takes, given the one it had: the
  // last readable point of the last queue for `bypass_id` that has one, above 0.5 (NaN is not).
  bool bypass_after(bool bypassed_before, Steinberg::Vst::ParamID bypass_id) const;
};
#pragma GCC diagnostic pop

}  // namespace hushwell::fuzz
