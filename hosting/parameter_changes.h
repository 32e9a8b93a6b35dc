#pragma once
// The IParameterChanges that a host hands to process(): a fixed number of queues with a fixed
// number of points each, allocated up front, so that filling and reading them never allocates
// (the host tool's own). The tests and fuzz targets also play careless hosts with it: points in
// any order and at any offset, queues whose points cannot be read, a queue count that claims
// more queues than there are; those calls may allocate.

#include <memory>
#include <optional>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace hushwell::hosting {

// The SDK's interfaces have no virtual destructor; these objects die through release() or
// their owner, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class parameter_value_queue : public Steinberg::Vst::IParamValueQueue {
 public:
  struct point {
    Steinberg::int32 offset;
    Steinberg::Vst::ParamValue value;
  };

  explicit parameter_value_queue(int max_points);
  virtual ~parameter_value_queue() = default;

  void reset(Steinberg::Vst::ParamID id);
  // Careless hosts: `points` as they are, in any order and at any offset; none of them
  // readable when `unreadable`.
  void assign(Steinberg::Vst::ParamID id, std::vector<point> points, bool unreadable = false);
  Steinberg::Vst::ParamID id() const { return id_; }
  // The value of the last point, as a reader gets it: empty when there is none to read.
  std::optional<Steinberg::Vst::ParamValue> last_value() const;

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
  Steinberg::Vst::ParamID id_ = Steinberg::Vst::kNoParamId;
  std::vector<point> points_;
  Steinberg::int32 point_count_ = 0;
  bool unreadable_ = false;
};

class parameter_changes : public Steinberg::Vst::IParameterChanges {
 public:
  using point = parameter_value_queue::point;

  parameter_changes(int max_queues, int max_points_per_queue);
  // One queue of points for one parameter: what a host sends for one automated parameter.
  parameter_changes(Steinberg::Vst::ParamID id, std::vector<point> points);
  virtual ~parameter_changes() = default;

  // Empties every queue before the next block.
  void clear() {
    queue_count_ = 0;
    claimed_count_.reset();
  }

  // Careless hosts: one more queue, even for an ID that has one already.
  parameter_value_queue& add_queue(Steinberg::Vst::ParamID id, std::vector<point> points,
                                   bool unreadable = false);
  // The count that getParameterCount reports from now on, whatever the queues; those beyond
  // the real ones read as null.
  void claim_count(Steinberg::int32 count) { claimed_count_ = count; }
  Steinberg::int32 queue_count() const { return queue_count_; }
  Steinberg::int32 reported_count() const { return claimed_count_.value_or(queue_count_); }
  const parameter_value_queue& queue(Steinberg::int32 index) const { return *queues_[index]; }

  // Audio thread, all of them, as for the queues.
  Steinberg::int32 PLUGIN_API getParameterCount() override { return reported_count(); }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  // The queue of `id`, made on first use; null when every queue is taken.
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;

  DECLARE_FUNKNOWN_METHODS

 private:
  std::vector<std::unique_ptr<parameter_value_queue>> queues_;
  Steinberg::int32 queue_count_ = 0;
  std::optional<Steinberg::int32> claimed_count_;
};

#pragma GCC diagnostic pop

}  // namespace hushwell::hosting
