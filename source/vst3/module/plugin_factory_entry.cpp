// GetPluginFactory: the maker and the two classes, registered in this order.

#include "class_ids.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "version.h"
#include "vst3/controller/controller.h"
#include "vst3/processor/processor.h"
#include "vst3/sdk/module_exports.h"
#include "vst3/sdk/plugin_factory.h"

namespace hushwell {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr char vendor[] = "Orvane";
constexpr char vendor_url[] = "https://www.orvane.com";
constexpr char vendor_email[] = "mailto:support@orvane.com";
constexpr char processor_name[] = "Hushwell";
constexpr char controller_name[] = "Hushwell Controller";
constexpr char processor_sub_categories[] = "Fx|Restoration";

// The processor inherits FUnknown along several interface paths, so a direct conversion would be
// ambiguous; the cast picks one of them.
FUnknown* create_processor(void*) {
  return static_cast<IAudioProcessor*>(new processor);
}

FUnknown* create_controller(void*) {
  return static_cast<IEditController*>(new controller);
}

PClassInfo2 class_record(const FUID& cid, const char* category, const char* name, int32 class_flags,
                         const char* sub_categories) {
  return PClassInfo2(cid.toTUID(), PClassInfo::kManyInstances, category, name, class_flags,
                     sub_categories, "", HUSHWELL_VERSION_STRING, kVstVersionString);
}

// The one factory of the module; null before the first call and after the last release.
CPluginFactory* module_factory = nullptr;

// Handed to the factory at its creation. Clearing the pointer makes the next GetPluginFactory
// build a new factory instead of adding a reference to a destroyed one.
void forget_factory(CPluginFactory* factory) {
  if (module_factory == factory) module_factory = nullptr;
}

}  // namespace
}  // namespace hushwell

// Any thread the host loads from; hosts call it after the module's entry succeeded.
extern "C" HUSHWELL_MODULE_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
  using namespace hushwell;
  // Later callers share the living factory and get a reference of their own; the first caller
  // takes the one from its creation. Each therefore owes one release.
  if (module_factory != nullptr) {
    module_factory->addRef();
    return module_factory;
  }
  static const Steinberg::PFactoryInfo info(vendor, vendor_url, vendor_email,
                                            Steinberg::PFactoryInfo::kUnicode);
  // kDistributable tells hosts that processor and controller may run apart, so the two must not
  // share memory: parameters, state and messages are their only links.
  static const Steinberg::PClassInfo2 processor_class =
      class_record(processor_class_id, kVstAudioEffectClass, processor_name,
                   Steinberg::Vst::kDistributable, processor_sub_categories);
  // The category keeps hosts from listing this class as an effect. They reach it through the class
  // ID that the processor's constructor passes to setControllerClass, so both places must use the
  // same ID.
  static const Steinberg::PClassInfo2 controller_class =
      class_record(controller_class_id, kVstComponentControllerClass, controller_name, 0, "");
  module_factory = new Steinberg::CPluginFactory(info, forget_factory);
  module_factory->registerClass(processor_class, create_processor);
  module_factory->registerClass(controller_class, create_controller);
  return module_factory;
}
