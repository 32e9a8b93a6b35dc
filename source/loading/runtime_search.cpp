/*
 * Chooses the module's runtime: reads the SDK setting, then tries candidate libraries in a fixed
 * order until one can be bound. The caller receives the winner's handle and with it the reference
 * to release; null means that no candidate qualified.
 */
#include "loading/runtime_search.h"

#include "loading/bound_runtime.h"
#include "loading/bundled_runtime.h"
#include "loading/module_paths.h"
#include "nvafx_abi.h"

namespace hushwell {
namespace {

namespace fs = std::filesystem;

// Keeps `library` as the runtime when it has all seven functions; releases it otherwise: keeping
// it would let the first call of a missing function crash the host.
bool bind(platform::library_handle library) {
  if (library == nullptr) return false;
  if (!bind_runtime_functions(library)) {
    platform::free_library(library);
    return false;
  }
  return true;
}

platform::library_handle bound(platform::library_handle library) {
  return bind(library) ? library : nullptr;
}

}  // namespace

sdk_setting read_sdk_setting() {
  sdk_setting setting;
  setting.folder = platform::environment_variable("NVAFX_SDK_DIR");
#if !defined(_WIN32)
  // Here an empty value counts as unset, so it is not reported as unusable below.
  if (setting.folder && setting.folder->empty()) setting.folder.reset();
#endif
  if (setting.folder && (setting.folder->empty() || setting.folder->is_relative())) {
    setting.folder.reset();
    setting.unusable = true;
  }
  return setting;
}

platform::library_handle bind_first_runtime(const sdk_setting& setting) {
  // Set before the search because the model path is built from this folder, even when the library
  // is found elsewhere, such as already loaded in the process.
  set_sdk_directory(setting.folder ? *setting.folder : get_plugin_directory());
  const fs::path name = NVAFX_LIBRARY_NAME;
  if (auto library = bound(platform::find_loaded_library(name))) return library;
  if (setting.folder) {
    if (auto library = bound(platform::load_library_file(*setting.folder / name))) return library;
  }
  if (auto library = bound(platform::load_library_file(get_plugin_directory() / name))) {
    return library;
  }
  if (auto library = bound(platform::load_library_from_system_search(name))) return library;
  const fs::path bundled = bundled_runtime_directory();
  if (auto library = bound(platform::load_library_file(bundled / name))) {
    // The model must now come from the bundle too, so the directory chosen above is replaced.
    set_sdk_directory(bundled);
    return library;
  }
  return nullptr;
}

}  // namespace hushwell
