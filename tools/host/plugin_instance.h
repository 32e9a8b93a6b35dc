#pragma once
// One plugin instance wired up the way hosts do it: the audio component and its controller,
// both initialized with our host context, connected to each other, and the controller given
// the component's state. Teardown runs in reverse.

#include <memory>
#include <string>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace hushwell::host {

struct audio_class {
  Steinberg::FUID id;
  std::string name;
};

// The factory's first class of category "Audio Module Class"; throws host_error when none.
audio_class find_audio_class(Steinberg::IPluginFactory& factory);

class plugin_instance {
 public:
  // Throws host_error when a part cannot be created or refuses to initialize.
  plugin_instance(Steinberg::IPluginFactory& factory, const audio_class& audio);
  ~plugin_instance();
  plugin_instance(const plugin_instance&) = delete;
  plugin_instance& operator=(const plugin_instance&) = delete;

  Steinberg::Vst::IComponent& component() const { return *component_; }
  Steinberg::Vst::IAudioProcessor& processor() const { return *processor_; }
  Steinberg::Vst::IEditController& controller() const { return *controller_; }
  // True when the component implements the controller itself (no separate controller class).
  bool single_component() const { return single_component_; }
  const Steinberg::FUID& controller_class_id() const { return controller_class_id_; }

 private:
  void create_component(Steinberg::IPluginFactory& factory, const audio_class& audio);
  void create_controller(Steinberg::IPluginFactory& factory);
  void connect_parts();
  void hand_component_state_to_controller();
  void tear_down();

  // Not reference counted (its addRef and release do nothing): it lives as long as the instance,
  // and the plugin's parts are gone before it.
  std::unique_ptr<Steinberg::Vst::HostApplication> host_context_;
  Steinberg::IPtr<Steinberg::Vst::IComponent> component_;
  Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor_;
  Steinberg::IPtr<Steinberg::Vst::IEditController> controller_;
  Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> component_connection_;
  Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controller_connection_;
  Steinberg::FUID controller_class_id_;
  bool component_initialized_ = false;
  bool controller_initialized_ = false;
  bool single_component_ = false;
};

}  // namespace hushwell::host
