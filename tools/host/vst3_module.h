#pragma once
// One loaded VST 3 module, the way the platform's hosts load it: the library, its entry function
// (ModuleEntry on Linux, InitDll on Windows), GetPluginFactory; undone in reverse on destruction
// (factory released, ModuleExit or ExitDll, library unloaded).

#include <filesystem>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

namespace hushwell::host {

class vst3_module {
 public:
  // Throws host_error naming the module and, for loader failures, the loader's reason.
  explicit vst3_module(const std::filesystem::path& module_path);
  ~vst3_module();
  vst3_module(const vst3_module&) = delete;
  vst3_module& operator=(const vst3_module&) = delete;

  const std::filesystem::path& file() const { return file_; }
  Steinberg::IPluginFactory& factory() const { return *factory_; }

 private:
  void unload();

  std::filesystem::path file_;
  void* library_ = nullptr;
  bool entered_ = false;
  Steinberg::IPtr<Steinberg::IPluginFactory> factory_;
};

}  // namespace hushwell::host
