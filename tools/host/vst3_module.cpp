#include "host/vst3_module.h"

#include <dlfcn.h>

#include <string>
#include <utility>

#include "host/host_error.h"
#include "host/module_file.h"
#include "host/path_text.h"

namespace hushwell::host {

namespace {

// The Linux module entry points and the factory function, as the VST 3 module format names them.
using module_entry_function = bool (*)(void*);
using module_exit_function = bool (*)();
using get_factory_function = Steinberg::IPluginFactory* (*)();

std::string last_loader_error() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

vst3_module::vst3_module(const std::filesystem::path& module_path)
    : file_(module_file_of(module_path)) {
  const std::string shown = utf8_of_path(module_path);
  if (!std::filesystem::exists(file_))
    throw host_error("module '" + shown + "' not found (looked for " + utf8_of_path(file_) + ")");
  library_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) throw host_error("cannot load module '" + shown + "': " + last_loader_error());
  try {
    auto entry = reinterpret_cast<module_entry_function>(symbol("ModuleEntry"));
    if (!entry)
      throw host_error("module '" + shown + "' exports no ModuleEntry: " + last_loader_error());
    if (!entry(library_)) throw host_error("module '" + shown + "' refused to load (ModuleEntry)");
    entered_ = true;
    auto get_factory = reinterpret_cast<get_factory_function>(symbol("GetPluginFactory"));
    if (!get_factory)
      throw host_error("module '" + shown +
                       "' exports no GetPluginFactory: " + last_loader_error());
    // GetPluginFactory hands over one reference, which the IPtr takes without adding one.
    factory_ = Steinberg::owned(get_factory());
    if (!factory_) throw host_error("module '" + shown + "' returned no plugin factory");
  } catch (...) {
    unload();
    throw;
  }
}

vst3_module::~vst3_module() {
  unload();
}

void* vst3_module::symbol(const char* name) const {
  dlerror();
  return dlsym(library_, name);
}

void vst3_module::unload() {
  factory_ = nullptr;
  if (entered_) {
    if (auto exit = reinterpret_cast<module_exit_function>(symbol("ModuleExit"))) exit();
    entered_ = false;
  }
  if (library_) dlclose(std::exchange(library_, nullptr));
}

}  // namespace hushwell::host
