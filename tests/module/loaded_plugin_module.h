/*
 * Loads a plugin binary on construction, looks up its factory function and runs the platform's
 * entry hook; destruction runs the exit hook and then unloads. Nothing throws when a step fails: a
 * caller reads loaded() for the library and entered for the hook before using get_factory.
 */
#pragma once
// The plugin module loaded the way hosts of each platform load one, and the places the build
// put it: Linux dlopen + ModuleEntry/ModuleExit, Windows LoadLibraryW + InitDll/ExitDll.

#include <filesystem>
#include <string>

#include "pluginterfaces/base/ipluginbase.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hushwell::test {

#if defined(_WIN32)
inline const std::filesystem::path plugin_binary_folder =
    std::filesystem::path(PLUGIN_BUNDLE) / "Contents" / "x86_64-win";
inline const std::filesystem::path plugin_module_file =
    plugin_binary_folder / "orvane-quellox.vst3";
inline constexpr const char* plugin_binary_folder_name = "x86_64-win";
#else
inline const std::filesystem::path plugin_binary_folder =
    std::filesystem::path(PLUGIN_BUNDLE) / "Contents" / "x86_64-linux";
inline const std::filesystem::path plugin_module_file = plugin_binary_folder / "orvane-quellox.so";
inline constexpr const char* plugin_binary_folder_name = "x86_64-linux";
#endif

class loaded_plugin_module {
 public:
  // A failed load returns early with entered false and get_factory null, so the destructor then
  // has nothing to undo.
  explicit loaded_plugin_module(const std::filesystem::path& file) {
#if defined(_WIN32)
    handle_ = LoadLibraryW(std::filesystem::path(file).make_preferred().c_str());
#else
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the plugin's symbols from resolving those of libraries loaded later.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle_ == nullptr) return;
    get_factory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(symbol("GetPluginFactory"));
    entered = enter();
  }
  ~loaded_plugin_module() {
    // The exit hook's code lives in the library, so it has to run before the unload, and it runs
    // only if entry succeeded.
    if (entered) leave();
#if defined(_WIN32)
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
  }
  // A copy would run the exit hook and drop the library reference a second time.
  loaded_plugin_module(const loaded_plugin_module&) = delete;
  loaded_plugin_module& operator=(const loaded_plugin_module&) = delete;

  bool loaded() const {
    return handle_ != nullptr;
  }

  // The entry points themselves: InitDll/ExitDll, or ModuleEntry/ModuleExit.
  bool enter() {
#if defined(_WIN32)
    auto init = reinterpret_cast<bool (*)()>(symbol("InitDll"));
    return init != nullptr && init();
#else
    auto entry = reinterpret_cast<bool (*)(void*)>(symbol("ModuleEntry"));
    return entry != nullptr && entry(handle_);
#endif
  }
  bool leave() {
#if defined(_WIN32)
    return reinterpret_cast<bool (*)()>(symbol("ExitDll"))();
#else
    return reinterpret_cast<bool (*)()>(symbol("ModuleExit"))();
#endif
  }

  // Set by the constructor alone: a test that calls leave() itself must clear this, or the
  // destructor leaves once more.
  bool entered = false;
  Steinberg::IPluginFactory* (*get_factory)() = nullptr;

 private:
  void* symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
  }

  void* handle_ = nullptr;
};

// Whether the library file is loaded in this process.
inline bool library_is_loaded(const std::filesystem::path& file) {
#if defined(_WIN32)
  return GetModuleHandleW(std::filesystem::path(file).make_preferred().c_str()) != nullptr;
#else
  // RTLD_NOLOAD gives a handle only if the library is already resident, but that handle counts as
  // a reference, so it is closed again to leave the count as it was.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
#endif
}

}  // namespace hushwell::test
