// The plugin's two module hooks, called by the module entry code on the host's loading thread:
// InitModule on the first load, DeinitModule on the last unload.

#include "module/diagnostic_log.h"
#include "module/library_loader.h"
#include "module/module_paths.h"
#include "nvafx_abi.h"
#include "nvidia/runtime_functions.h"
#include "vst/module_entry.h"

using namespace vst3::voicedenoiser;

namespace {

// Set by InitModule, released by DeinitModule; only the loading thread touches them.
platform::library_handle runtime_module = nullptr;
platform::directory_cookie plugin_directory_cookie = nullptr;
platform::directory_cookie sdk_directory_cookie = nullptr;

}  // namespace

bool InitModule() {
  set_plugin_directory(std::filesystem::path(vst3::support::module_directory()));
  const std::optional<std::filesystem::path> sdk_setting =
      platform::environment_variable("NVAFX_SDK_DIR");
  set_sdk_directory(sdk_setting ? *sdk_setting : get_plugin_directory());

  platform::use_default_library_directories();
  plugin_directory_cookie = platform::add_library_directory(get_plugin_directory());
  if (plugin_directory_cookie == nullptr) {
    log_message("Failed to add library search directory, aborting.");
    return false;
  }
  sdk_directory_cookie = platform::add_library_directory(get_sdk_directory());
  if (sdk_directory_cookie == nullptr) {
    log_message("Failed to add library search directory, aborting.");
    return false;
  }

  runtime_module = platform::load_library(NVAFX_LIBRARY_NAME);
  // A library without all seven functions is not the runtime: keeping it would let the first
  // call of a missing function crash the host.
  if (runtime_module != nullptr && !bind_runtime_functions(runtime_module)) {
    platform::free_library(runtime_module);
    runtime_module = nullptr;
  }
  if (runtime_module == nullptr) {
    log_message("Failed to load library, aborting.");
    return false;
  }
  return true;
}

// Releases even what a failed InitModule never obtained: the loader ignores null handles.
bool DeinitModule() {
  unbind_runtime_functions();
  platform::free_library(runtime_module);
  runtime_module = nullptr;
  platform::remove_library_directory(sdk_directory_cookie);
  sdk_directory_cookie = nullptr;
  platform::remove_library_directory(plugin_directory_cookie);
  plugin_directory_cookie = nullptr;
  return true;
}
