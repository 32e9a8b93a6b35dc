// The plugin's two module hooks, called by the module entry code on the host's loading thread:
// InitModule on the first load, DeinitModule on the last unload.

#include <optional>

#include "engine/runtime_functions.h"
#include "loading/bound_runtime.h"
#include "loading/bundled_runtime.h"
#include "loading/diagnostic_log.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "nvafx_abi.h"
#include "vst3/sdk/module_entry.h"

using namespace vst3::voicedenoiser;

namespace {

namespace fs = std::filesystem;

// Set by InitModule, released by DeinitModule; only the loading thread touches it.
platform::library_handle runtime_module = nullptr;

// NVAFX_SDK_DIR as a folder to search, or nullopt when there is none to search. A set but
// unusable value (relative, or empty on Windows) is said once and then counts as unset.
std::optional<fs::path> sdk_setting() {
  std::optional<fs::path> setting = platform::environment_variable("NVAFX_SDK_DIR");
#if !defined(_WIN32)
  // Linux desktops and scripts leave empty variables about: empty means not set.
  if (setting && setting->empty()) return std::nullopt;
#endif
  if (setting && (setting->empty() || setting->is_relative())) {
    log_message("Failed to add library search directory, aborting.");
    return std::nullopt;
  }
  return setting;
}

// Keeps `library` as the runtime when it has all seven functions; releases it otherwise.
bool bind(platform::library_handle library) {
  if (library == nullptr) return false;
  // A library without all seven functions is not the runtime: keeping it would let the first
  // call of a missing function crash the host.
  if (!bind_runtime_functions(library)) {
    platform::free_library(library);
    return false;
  }
  runtime_module = library;
  return true;
}

// NVIDIA's runtime where it may be (already in the process, NVAFX_SDK_DIR, the plugin's own
// folder, the system's search), then the runtime that the bundle carries. The SDK directory
// follows the runtime's folder where that decides which model goes with it.
bool find_runtime(const std::optional<fs::path>& sdk_folder) {
  const fs::path name = NVAFX_LIBRARY_NAME;
  if (bind(platform::find_loaded_library(name))) return true;
  if (sdk_folder && bind(platform::load_library_file(*sdk_folder / name))) return true;
  if (bind(platform::load_library_file(get_plugin_directory() / name))) return true;
  if (bind(platform::load_library_from_system_search(name))) return true;
  const fs::path bundled = bundled_runtime_directory();
  if (bind(platform::load_library_file(bundled / name))) {
    set_sdk_directory(bundled);
    return true;
  }
  return false;
}

}  // namespace

bool InitModule() {
  set_plugin_directory(fs::path(vst3::support::module_directory()));
  const std::optional<fs::path> sdk_folder = sdk_setting();
  set_sdk_directory(sdk_folder ? *sdk_folder : get_plugin_directory());
  if (!find_runtime(sdk_folder)) {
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
