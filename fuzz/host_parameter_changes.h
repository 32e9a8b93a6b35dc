#pragma once
// A block's parameter changes as a careless host may send them: queues for unknown IDs, many
// points at any offset with any value (NaN too), queues whose last point cannot be read, and a
// queue count that claims more queues than there are (the extra ones read as null).

#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_input.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace hushwell::fuzz {

// (The SDK's interfaces have no virtual destructor by design.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class host_parameter_queue : public Steinberg::Vst::IParamValueQueue {
 public:
  struct point {
    Steinberg::int32 offset;
    Steinberg::Vst::ParamValue value;
  };
  host_parameter_queue(Steinberg::Vst::ParamID id, std::vector<point> points,
                       bool points_unreadable)
      : id_(id), points_(std::move(points)), points_unreadable_(points_unreadable) {}
  virtual ~host_parameter_queue() = default;

  Steinberg::Vst::ParamID id() const { return id_; }
  // The value of the last point, as a reader gets it: empty when there is none to read.
  std::optional<Steinberg::Vst::ParamValue> last_value() const;

  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
  Steinberg::int32 PLUGIN_API getPointCount() override {
    return static_cast<Steinberg::int32>(points_.size());
  }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                         Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                         Steinberg::int32&) override {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  Steinberg::Vst::ParamID id_;
  std::vector<point> points_;
  bool points_unreadable_;
};

class host_parameter_changes : public Steinberg::Vst::IParameterChanges {
 public:
  // Reads the queues from the input; a queue for `bypass_id` now and then among them.
  host_parameter_changes(fuzz_input& in, Steinberg::Vst::ParamID bypass_id,
                         std::uint32_t block_samples);
  // One readable point for `id`, as a host automating it sends.
  host_parameter_changes(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
  virtual ~host_parameter_changes() = default;

  // The bypass state that a processor reading these changes takes, given the one it had: the
  // last readable point of the last queue for `bypass_id` that has one, above 0.5 (NaN is not).
  bool bypass_after(bool bypassed_before, Steinberg::Vst::ParamID bypass_id) const;

  Steinberg::int32 PLUGIN_API getParameterCount() override { return claimed_count_; }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                Steinberg::int32&) override {
    return nullptr;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  std::vector<host_parameter_queue> queues_;
  Steinberg::int32 claimed_count_ = 0;
};
#pragma GCC diagnostic pop

}  // namespace hushwell::fuzz
