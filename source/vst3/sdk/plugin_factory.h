#pragma once
// Our class factory: the maker's information and a list of registered classes, each with the
// function that creates its objects. The host reaches it through GetPluginFactory.

#include <atomic>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

namespace Steinberg {

// The SDK's interfaces have no virtual destructor by design: the factory dies through its own
// release(), never by a delete through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CPluginFactory : public IPluginFactory3 {
 public:
  // Makes one object with one reference; `context` is the pointer given at registration.
  using CreateFunction = FUnknown* (*)(void* context);
  // Called from the destructor, so that the owner can forget its pointer to this factory.
  using DestroyedHook = void (*)(CPluginFactory* factory);

  // Starts with one reference, which belongs to the creator.
  explicit CPluginFactory(const PFactoryInfo& info, DestroyedHook on_destroyed = nullptr);
  virtual ~CPluginFactory();

  CPluginFactory(const CPluginFactory&) = delete;
  CPluginFactory& operator=(const CPluginFactory&) = delete;

  // Adds a class at the next index; false (nothing added) without a create function.
  bool registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);

  // Any thread. IPluginFactory, IPluginFactory2, IPluginFactory3 and FUnknown.
  tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
  // Any thread.
  uint32 PLUGIN_API addRef() override;
  // Any thread. The last release destroys the factory.
  uint32 PLUGIN_API release() override;

  // Main thread. The maker's information.
  tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override;
  // Main thread. The number of registered classes.
  int32 PLUGIN_API countClasses() override;
  // Main thread. The class at `index`; kInvalidArgument when there is none.
  tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override;
  // Main thread. The class at `index` with flags, sub-categories, vendor and versions.
  tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override;
  // Main thread. As getClassInfo2, its texts in UTF-16.
  tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
  // Main thread. A new object of class `cid` as interface `_iid`; kNoInterface and null when the
  // class is not registered or its object does not offer the interface, kOutOfMemory and null
  // when the create function throws std::bad_alloc.
  tresult PLUGIN_API createInstance(FIDString cid, FIDString _iid, void** obj) override;
  // Main thread. Our classes need nothing from the host at creation: kNotImplemented.
  tresult PLUGIN_API setHostContext(FUnknown* context) override;

 private:
  struct registered_class {
    PClassInfo2 info;
    CreateFunction create;
    void* context;
  };

  const registered_class* class_at(int32 index) const;

  std::atomic<uint32> reference_count_{1};
  PFactoryInfo factory_info_;
  DestroyedHook on_destroyed_;
  std::vector<registered_class> classes_;
};
#pragma GCC diagnostic pop

}  // namespace Steinberg
