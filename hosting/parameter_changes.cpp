/*
 * Keeps a pool of queues and, in each queue, a pool of points, with a separate count of how many
 * are in use. Clearing or resetting only lowers the counts, so the storage is reused from block to
 * block. The interface calls fill what the pools hold and refuse more, while assign and add_queue
 * replace or extend the storage.
 */
#include "parameter_changes.h"

#include <utility>

namespace hushwell::hosting {

using namespace Steinberg;

IMPLEMENT_FUNKNOWN_METHODS(parameter_value_queue, Vst::IParamValueQueue, Vst::IParamValueQueue::iid)
IMPLEMENT_FUNKNOWN_METHODS(parameter_changes, Vst::IParameterChanges, Vst::IParameterChanges::iid)

parameter_value_queue::parameter_value_queue(int max_points) : points_(max_points) {
  // Starts the reference count at 1, which stands for the owner: balanced addRef and release calls
  // leave the object alive.
  FUNKNOWN_CTOR
}

void parameter_value_queue::reset(Vst::ParamID id) {
  id_ = id;
  point_count_ = 0;
  unreadable_ = false;
}

void parameter_value_queue::assign(Vst::ParamID id, std::vector<point> points, bool unreadable) {
  id_ = id;
  // The vector's size is also the capacity, so after this the queue is full and addPoint can only
  // replace the last point.
  point_count_ = static_cast<int32>(points.size());
  points_ = std::move(points);
  unreadable_ = unreadable;
}

std::optional<Vst::ParamValue> parameter_value_queue::last_value() const {
  if (point_count_ == 0 || unreadable_) return std::nullopt;
  return points_[point_count_ - 1].value;
}

tresult parameter_value_queue::getPoint(int32 index, int32& sample_offset, Vst::ParamValue& value) {
  // An unreadable queue still reports its point count; only fetching the points fails.
  if (unreadable_ || index < 0 || index >= point_count_) return kResultFalse;
  sample_offset = points_[index].offset;
  value = points_[index].value;
  return kResultOk;
}

tresult parameter_value_queue::addPoint(int32 sample_offset, Vst::ParamValue value, int32& index) {
  // This comes before the capacity check so that a full queue still takes a new value for its last
  // offset. With room for 2 and points at 0 and 64, offset 64 replaces, 32 is invalid and 100 is
  // refused.
  if (point_count_ > 0) {
    point& last = points_[point_count_ - 1];
    if (sample_offset < last.offset) return kInvalidArgument;
    if (sample_offset == last.offset) {
      last.value = value;
      index = point_count_ - 1;
      return kResultOk;
    }
  }
  if (point_count_ == static_cast<int32>(points_.size())) return kResultFalse;
  points_[point_count_] = {sample_offset, value};
  index = point_count_++;
  return kResultOk;
}

parameter_changes::parameter_changes(int max_queues, int max_points_per_queue) {
  FUNKNOWN_CTOR
  queues_.reserve(max_queues);
  for (int i = 0; i < max_queues; ++i)
    queues_.push_back(std::make_unique<parameter_value_queue>(max_points_per_queue));
}

parameter_changes::parameter_changes(Vst::ParamID id, std::vector<point> points)
    : parameter_changes(0, 0) {
  add_queue(id, std::move(points));
}

parameter_value_queue& parameter_changes::add_queue(Vst::ParamID id, std::vector<point> points,
                                                    bool unreadable) {
  if (queue_count_ == static_cast<int32>(queues_.size())) {
    // The queues are held by pointer, so growing the vector leaves the addresses handed out
    // earlier valid.
    queues_.push_back(std::make_unique<parameter_value_queue>(0));
  }
  parameter_value_queue& queue = *queues_[queue_count_++];
  queue.assign(id, std::move(points), unreadable);
  return queue;
}

Vst::IParamValueQueue* parameter_changes::getParameterData(int32 index) {
  if (index < 0 || index >= queue_count_) return nullptr;
  return queues_[index].get();
}

Vst::IParamValueQueue* parameter_changes::addParameterData(const Vst::ParamID& id, int32& index) {
  // Where add_queue made several queues for one ID, the first is found.
  for (int32 i = 0; i < queue_count_; ++i) {
    if (queues_[i]->getParameterId() == id) {
      index = i;
      return queues_[i].get();
    }
  }
  if (queue_count_ == static_cast<int32>(queues_.size())) return nullptr;
  index = queue_count_++;
  // The queue may hold points from an earlier block, as clearing does not touch the queues
  // themselves.
  queues_[index]->reset(id);
  return queues_[index].get();
}

}  // namespace hushwell::hosting
