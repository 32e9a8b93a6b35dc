/*
 * Holds a plugin's class descriptions and creates objects from them on the host's request.
 * registerClass stores a normalised copy of each description with its create function; the info
 * calls read these copies by index, while createInstance searches them by class id. Texts pass
 * through field_text and copy_text on their way in, so stored fields end in a zero. The factory
 * counts its own references and deletes itself at zero, telling its owner through the hook.
 */
#include "vst3/sdk/plugin_factory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vst3/sdk/fixed_text.h"

namespace Steinberg {
namespace {

using vst3::support::copy_text;
using vst3::support::field_text;

// Ids are raw bytes, not text, although FIDString is a character pointer: a zero byte may occur
// inside one, so all 16 bytes are compared and a string comparison would stop early.
bool same_id(const TUID registered, FIDString requested) {
  return std::memcmp(registered, requested, sizeof(TUID)) == 0;
}

// The fields every class-info version shares, from the stored full description.
template <typename ClassInfo>
void copy_basic_info(const PClassInfo2& source, ClassInfo& info) {
  std::memcpy(info.cid, source.cid, sizeof(TUID));
  info.cardinality = source.cardinality;
  // The width of the destination field picks the copy_text overload: for PClassInfoW the category
  // stays 8-bit, while the name is converted to UTF-16.
  copy_text(info.category, field_text(source.category));
  copy_text(info.name, field_text(source.name));
}

}  // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info, DestroyedHook on_destroyed)
    : on_destroyed_(on_destroyed) {
  copy_text(factory_info_.vendor, field_text(info.vendor));
  copy_text(factory_info_.url, field_text(info.url));
  copy_text(factory_info_.email, field_text(info.email));
  factory_info_.flags = info.flags;
}

CPluginFactory::~CPluginFactory() {
  // Runs before the members are destroyed, so the hook still gets an intact factory.
  if (on_destroyed_ != nullptr) on_destroyed_(this);
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) {
  if (create == nullptr) return false;
  // Each text is copied through its own field, so that one without a terminating zero (the
  // SDK's record constructors fill a field whole) is cut here once.
  PClassInfo2 stored;
  std::memcpy(stored.cid, info.cid, sizeof(TUID));
  stored.cardinality = info.cardinality;
  copy_text(stored.category, field_text(info.category));
  copy_text(stored.name, field_text(info.name));
  stored.classFlags = info.classFlags;
  copy_text(stored.subCategories, field_text(info.subCategories));
  copy_text(stored.vendor, field_text(info.vendor));
  copy_text(stored.version, field_text(info.version));
  copy_text(stored.sdkVersion, field_text(info.sdkVersion));
  // Growing the vector may move its entries, so a pointer from class_at must not be kept across a
  // registration.
  classes_.push_back({stored, create, context});
  return true;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID _iid, void** obj) {
  // On a match each macro adds a reference, stores the pointer and returns. FUnknown is answered
  // through IPluginFactory, so it yields the same pointer as that interface.
  QUERY_INTERFACE(_iid, obj, FUnknown::iid, IPluginFactory)
  QUERY_INTERFACE(_iid, obj, IPluginFactory::iid, IPluginFactory)
  QUERY_INTERFACE(_iid, obj, IPluginFactory2::iid, IPluginFactory2)
  QUERY_INTERFACE(_iid, obj, IPluginFactory3::iid, IPluginFactory3)
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() {
  return ++reference_count_;
}

uint32 PLUGIN_API CPluginFactory::release() {
  // The result is kept in a local because no member may be read after the delete. The atomic
  // decrement lets just one thread see zero.
  const uint32 remaining = --reference_count_;
  if (remaining == 0) delete this;
  return remaining;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (info == nullptr) return kInvalidArgument;
  *info = factory_info_;
  return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() {
  return static_cast<int32>(classes_.size());
}

const CPluginFactory::registered_class* CPluginFactory::class_at(int32 index) const {
  // With three classes, 0 to 2 are valid; -1 and 3 give null, which the info calls turn into
  // kInvalidArgument.
  if (index < 0 || index >= static_cast<int32>(classes_.size())) return nullptr;
  return &classes_[static_cast<std::size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  const auto* registered = class_at(index);
  if (registered == nullptr || info == nullptr) return kInvalidArgument;
  *info = PClassInfo{};
  copy_basic_info(registered->info, *info);
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  const auto* registered = class_at(index);
  // The stored record was already cut and terminated at registration, so a plain assignment is
  // enough here.
  if (registered == nullptr || info == nullptr) return kInvalidArgument;
  *info = registered->info;
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  const auto* registered = class_at(index);
  if (registered == nullptr || info == nullptr) return kInvalidArgument;
  const PClassInfo2& source = registered->info;
  *info = PClassInfoW{};
  copy_basic_info(source, *info);
  info->classFlags = source.classFlags;
  copy_text(info->subCategories, field_text(source.subCategories));
  copy_text(info->vendor, field_text(source.vendor));
  copy_text(info->version, field_text(source.version));
  copy_text(info->sdkVersion, field_text(source.sdkVersion));
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString _iid, void** obj) {
  // obj is checked first and cleared next, so that every later failure leaves the caller with
  // null.
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || _iid == nullptr) return kInvalidArgument;

  // The search runs in registration order; if an id was registered twice, the first entry is used.
  const auto registered = std::ranges::find_if(
      classes_, [cid](const registered_class& entry) { return same_id(entry.info.cid, cid); });
  if (registered == classes_.end()) return kNoInterface;

  FUnknown* instance = nullptr;
  try {
    instance = registered->create(registered->context);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;  // never a throw into the host
  }
  if (instance == nullptr) return kNoInterface;
  // The interface carries its own reference; dropping the creation reference leaves the object
  // to the caller, or destroys it when it does not offer the interface.
  const tresult answer = instance->queryInterface(_iid, obj);
  // With a fresh object the count goes from 1 to 2 in a successful query and back to 1 here; after
  // a refused query it goes from 1 to 0.
  instance->release();
  // Whatever error the object gave, the caller sees kNoInterface, and anything it wrote to obj is
  // cleared.
  if (answer != kResultOk) {
    *obj = nullptr;
    return kNoInterface;
  }
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* /*context*/) {
  return kNotImplemented;
}

}  // namespace Steinberg
