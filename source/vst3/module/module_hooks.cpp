// The plugin's two module hooks, called by the module entry code on the host's loading thread:
// InitModule on the first load, DeinitModule on the last unload.

#include "engine/runtime_functions.h"
#include "loading/bound_runtime.h"
#include "loading/bundled_runtime.h"
#include "loading/diagnostic_log.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "loading/runtime_search.h"
#include "vst3/sdk/module_entry.h"

using namespace hushwell;

namespace {

namespace fs = std::filesystem;

// Set by InitModule, released by DeinitModule; only the loading thread touches it.
platform::library_handle runtime_module = nullptr;

}  // namespace

bool InitModule() {
  set_plugin_directory(fs::path(vst3::support::module_directory()));
  const sdk_setting setting = read_sdk_setting();
  if (setting.unusable) log_message("Failed to add library search directory, aborting.");
  runtime_module = bind_first_runtime(setting);
  if (runtime_module == nullptr) {
    log_message("Failed to load library, aborting.");
    return false;
  }
  const effect_source in_use = bound_effect_source();
  log_message("Using the runtime %s with the model %s.",
              reinterpret_cast<const char*>(in_use.library_file.u8string().c_str()),
              reinterpret_cast<const char*>(in_use.model_file.u8string().c_str()));
  return true;
}

// Releases even what a failed InitModule never obtained: the loader ignores null handles.
bool DeinitModule() {
  release_bundled_runtime();
  unbind_runtime_functions();
  platform::free_library(runtime_module);
  runtime_module = nullptr;
  return true;
}
