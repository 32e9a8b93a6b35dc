/*
 * Brings one VST 3 plugin from its factory to a wired state and takes it apart again. The
 * constructor runs four steps in a fixed order: component, controller, connection, state transfer.
 * Each step relies on the pointers and flags left by the one before it. A failing step throws, and
 * the same teardown that the destructor uses then undoes whatever had been reached. When one
 * object is both component and controller, the later steps return early.
 */
#include "host/plugin_instance.h"

#include <cstring>

#include "host/host_error.h"
#include "public.sdk/source/common/memorystream.h"

namespace hushwell::host {

using namespace Steinberg;

namespace {

// queryInterface hands back a pointer that already carries a reference, so owned() adopts it
// without adding another. A null object or an unsupported interface gives null.
template <typename interface>
IPtr<interface> query(FUnknown* object) {
  interface* found = nullptr;
  if (object &&
      object->queryInterface(interface::iid, reinterpret_cast<void**>(&found)) == kResultOk &&
      found)
    return owned(found);
  return nullptr;
}

// As with query, the new object arrives with one reference that owned() takes over. The cast from
// void* holds because the factory was asked for exactly this interface's iid.
template <typename interface>
IPtr<interface> create(IPluginFactory& factory, const FUID& class_id) {
  TUID cid;
  class_id.toTUID(cid);
  void* object = nullptr;
  if (factory.createInstance(cid, interface::iid, &object) != kResultOk || !object) return nullptr;
  return owned(static_cast<interface*>(object));
}

}  // namespace

audio_class find_audio_class(IPluginFactory& factory) {
  const int32 count = factory.countClasses();
  for (int32 index = 0; index < count; ++index) {
    PClassInfo info{};
    if (factory.getClassInfo(index, &info) != kResultOk) continue;
    // The comparison and the strnlen below are both bounded by the field's size, so a category or
    // name that fills its array without a terminator is not read past its end.
    if (std::strncmp(info.category, kVstAudioEffectClass, PClassInfo::kCategorySize) == 0)
      return {FUID::fromTUID(info.cid),
              std::string(info.name, strnlen(info.name, sizeof info.name))};
  }
  throw host_error("the module has no class of category \"" + std::string(kVstAudioEffectClass) +
                   "\"");
}

plugin_instance::plugin_instance(IPluginFactory& factory, const audio_class& audio)
    : host_context_(std::make_unique<Vst::HostApplication>()) {
  try {
    create_component(factory, audio);
    create_controller(factory);
    connect_parts();
    hand_component_state_to_controller();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the parts made so far
    // are terminated here.
    tear_down();
    throw;
  }
}

plugin_instance::~plugin_instance() {
  tear_down();
}

void plugin_instance::create_component(IPluginFactory& factory, const audio_class& audio) {
  component_ = create<Vst::IComponent>(factory, audio.id);
  if (!component_) throw host_error("cannot create the audio class \"" + audio.name + "\"");
  processor_ = query<Vst::IAudioProcessor>(component_);
  if (!processor_) throw host_error("\"" + audio.name + "\" is not an audio processor");
  if (component_->initialize(host_context_.get()) != kResultOk)
    throw host_error("\"" + audio.name + "\" refused to initialize");
  // Set only after initialize has succeeded, so that tear_down never terminates a component that
  // refused.
  component_initialized_ = true;
}

void plugin_instance::create_controller(IPluginFactory& factory) {
  TUID cid{};
  if (component_->getControllerClassId(cid) == kResultOk) {
    controller_class_id_ = FUID::fromTUID(cid);
    if (controller_class_id_.isValid())
      controller_ = create<Vst::IEditController>(factory, controller_class_id_);
  }
  // Reached with no controller when the component names no class, names an invalid one, or the
  // factory cannot create it. The component itself is then asked for the interface.
  if (!controller_) {
    controller_ = query<Vst::IEditController>(component_);
    single_component_ = static_cast<bool>(controller_);
  }
  if (!controller_) throw host_error("cannot create the plugin's edit controller");
  // This object was initialized as the component already. controller_initialized_ stays false, so
  // teardown terminates it once, not twice.
  if (single_component_) return;
  if (controller_->initialize(host_context_.get()) != kResultOk)
    throw host_error("the edit controller refused to initialize");
  controller_initialized_ = true;
}

// Messages between the two parts go straight through each other's connection point.
void plugin_instance::connect_parts() {
  if (single_component_) return;
  component_connection_ = query<Vst::IConnectionPoint>(component_);
  controller_connection_ = query<Vst::IConnectionPoint>(controller_);
  // Connected both ways or not at all: with one side missing, both pointers are dropped, and
  // tear_down then has nothing to disconnect.
  if (!component_connection_ || !controller_connection_) {
    component_connection_ = nullptr;
    controller_connection_ = nullptr;
    return;
  }
  component_connection_->connect(controller_connection_);
  controller_connection_->connect(component_connection_);
}

void plugin_instance::hand_component_state_to_controller() {
  if (single_component_) return;
  auto stream = owned(new MemoryStream);
  if (component_->getState(stream) != kResultOk)
    throw host_error("the audio component refused to give its state");
  // Writing the state left the stream's position at its end; without rewinding, the controller
  // would find nothing to read.
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  // kNotImplemented: a controller that keeps nothing of the component's state.
  tresult result = controller_->setComponentState(stream);
  if (result != kResultOk && result != kNotImplemented)
    throw host_error("the edit controller refused the component's state");
}

// Works from any stage of construction, since each step checks its own pointer or flag. The parts
// are disconnected while both are still initialized, then terminated, and only then released.
void plugin_instance::tear_down() {
  if (component_connection_ && controller_connection_) {
    component_connection_->disconnect(controller_connection_);
    controller_connection_->disconnect(component_connection_);
  }
  component_connection_ = nullptr;
  controller_connection_ = nullptr;
  if (controller_initialized_) controller_->terminate();
  controller_initialized_ = false;
  if (component_initialized_) component_->terminate();
  component_initialized_ = false;
  controller_ = nullptr;
  processor_ = nullptr;
  component_ = nullptr;
}

}  // namespace hushwell::host
