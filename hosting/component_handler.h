#pragma once
// The IComponentHandler a host registers with the controller: it records every restart it is
// asked for (and hands it to `on_restart`, where the host acts on it) and accepts edits as a host
// without undo does. Its owner outlives the registration: no reference counting.

#include <functional>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace hushwell::hosting {

// The SDK's interfaces have no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class component_handler : public Steinberg::Vst::IComponentHandler {
 public:
  using tresult = Steinberg::tresult;
  using int32 = Steinberg::int32;
  using uint32 = Steinberg::uint32;

  virtual ~component_handler() = default;

  // Main thread, all of them.
  tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override {
    return Steinberg::kResultOk;
  }
  tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  tresult PLUGIN_API restartComponent(int32 flags) override {
    restarts.push_back(flags);
    if (on_restart) on_restart(flags);
    return Steinberg::kResultOk;
  }

  tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** obj) override {
    if (Steinberg::FUnknownPrivate::iidEqual(wanted, IComponentHandler::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(wanted, FUnknown::iid)) {
      *obj = this;
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

  // Every restart's flags, in order.
  std::vector<int32> restarts;
  std::function<void(int32)> on_restart;
};
#pragma GCC diagnostic pop

}  // namespace hushwell::hosting
