#pragma once
// Our IParameterChanges for the process call: a fixed number of queues with a fixed number of
// points each, all allocated up front, so that filling and reading them never allocates.

#include <memory>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace hushwell::host {

// The SDK's interfaces have no virtual destructor; these objects die through release() or
// their owner, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class parameter_value_queue : public Steinberg::Vst::IParamValueQueue {
 public:
  explicit parameter_value_queue(int max_points);
  virtual ~parameter_value_queue() = default;

  void reset(Steinberg::Vst::ParamID id);

  // Audio thread, all of them: the host fills the queue before process, the plugin reads (or,
  // for output changes, fills) it inside.
  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
  Steinberg::int32 PLUGIN_API getPointCount() override { return point_count_; }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sample_offset,
                                         Steinberg::Vst::ParamValue& value) override;
  // Points arrive in sample order; a point at the offset of the last one replaces it.
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sample_offset,
                                         Steinberg::Vst::ParamValue value,
                                         Steinberg::int32& index) override;

  DECLARE_FUNKNOWN_METHODS

 private:
  struct point {
    Steinberg::int32 sample_offset;
    Steinberg::Vst::ParamValue value;
  };
  Steinberg::Vst::ParamID id_ = Steinberg::Vst::kNoParamId;
  std::vector<point> points_;
  Steinberg::int32 point_count_ = 0;
};

class parameter_changes : public Steinberg::Vst::IParameterChanges {
 public:
  parameter_changes(int max_queues, int max_points_per_queue);
  virtual ~parameter_changes() = default;

  // Empties every queue before the next block.
  void clear() { queue_count_ = 0; }

  // Audio thread, all of them, as for the queues.
  Steinberg::int32 PLUGIN_API getParameterCount() override { return queue_count_; }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  // The queue of `id`, made on first use; null when every queue is taken.
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;

  DECLARE_FUNKNOWN_METHODS

 private:
  std::vector<std::unique_ptr<parameter_value_queue>> queues_;
  Steinberg::int32 queue_count_ = 0;
};

#pragma GCC diagnostic pop

}  // namespace hushwell::host
