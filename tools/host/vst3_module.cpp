/*
 * Loads a plugin library, runs its entry function and keeps the factory it hands out. The
 * constructor goes through the module_platform functions in a fixed order, and library_ and
 * entered_ record how far it got. unload reads them to undo just those steps, for a failed
 * constructor and the destructor alike.
 */
#include "host/vst3_module.h"

#include <string>
#include <utility>

#include "host/host_error.h"
#include "host/module_file.h"
#include "host/path_text.h"
#include "host/vst3_module_platform.h"

namespace hushwell::host {

namespace {

using get_factory_function = Steinberg::IPluginFactory*(PLUGIN_API*)();

}  // namespace

vst3_module::vst3_module(const std::filesystem::path& module_path)
    : file_(module_file_of(module_path)) {
  const std::string shown = utf8_of_path(module_path);
  if (!std::filesystem::exists(file_))
    throw host_error("module '" + shown + "' not found (looked for " + utf8_of_path(file_) + ")");
  std::string reason;
  library_ = module_platform::load_library(file_, reason);
  if (!library_) throw host_error("cannot load module '" + shown + "': " + reason);
  // A constructor that throws gets no destructor call, so the handler must release the library
  // itself before passing the error on.
  try {
    const std::string entry_name = module_platform::entry_function_name;
    if (void* entry = module_platform::find_function(library_, entry_name.c_str())) {
      if (!module_platform::call_entry(entry, library_))
        throw host_error("module '" + shown + "' refused to load (" + entry_name + ")");
      // Set only once the entry function has accepted, so a module that refused gets no exit call.
      entered_ = true;
    } else if (module_platform::entry_function_required) {
      throw host_error("module '" + shown + "' exports no " + entry_name);
    }
    auto get_factory = reinterpret_cast<get_factory_function>(
        module_platform::find_function(library_, "GetPluginFactory"));
    if (!get_factory) throw host_error("module '" + shown + "' exports no GetPluginFactory");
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

void vst3_module::unload() {
  // The factory's code lives in the library, so its reference goes first, while that code is still
  // mapped.
  factory_ = nullptr;
  if (entered_) {
    if (void* exit = module_platform::find_function(library_, module_platform::exit_function_name))
      module_platform::call_exit(exit);
    entered_ = false;
  }
  if (library_) module_platform::free_library(std::exchange(library_, nullptr));
}

}  // namespace hushwell::host
