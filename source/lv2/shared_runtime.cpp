#include "shared_runtime.h"

#include <mutex>
#include <optional>

#include "engine/runtime_functions.h"
#include "loading/bound_runtime.h"
#include "loading/bundled_runtime.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "nvafx_abi.h"

namespace hushwell::lv2 {
namespace {

namespace fs = std::filesystem;
namespace engine = vst3::voicedenoiser;
namespace platform = vst3::voicedenoiser::platform;

std::mutex use_mutex;
int users = 0;                                       // under use_mutex
platform::library_handle runtime_library = nullptr;  // under use_mutex

std::string utf8(const fs::path& file) {
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

// NVAFX_SDK_DIR as a folder to search; a set but relative value is said and passed over (an
// empty one counts as unset), as in the VST 3 module.
std::optional<fs::path> sdk_setting(std::vector<std::string>& notes) {
  std::optional<fs::path> setting = platform::environment_variable("NVAFX_SDK_DIR");
  if (setting && setting->empty()) return std::nullopt;
  if (setting && setting->is_relative()) {
    notes.emplace_back("Failed to add library search directory, aborting.");
    return std::nullopt;
  }
  return setting;
}

bool bind(platform::library_handle library) {
  if (library == nullptr) return false;
  // A library without all seven functions is not the runtime.
  if (!engine::bind_runtime_functions(library)) {
    platform::free_library(library);
    return false;
  }
  runtime_library = library;
  return true;
}

bool find_runtime(const std::optional<fs::path>& sdk_folder) {
  const fs::path name = NVAFX_LIBRARY_NAME;
  if (bind(platform::find_loaded_library(name))) return true;
  if (sdk_folder && bind(platform::load_library_file(*sdk_folder / name))) return true;
  if (bind(platform::load_library_file(engine::get_plugin_directory() / name))) return true;
  if (bind(platform::load_library_from_system_search(name))) return true;
  const fs::path bundled = engine::bundled_runtime_directory();
  if (bind(platform::load_library_file(bundled / name))) {
    engine::set_sdk_directory(bundled);  // the bundled runtime goes with the model beside it
    return true;
  }
  return false;
}

}  // namespace

runtime_use acquire_runtime(const fs::path& bundle_directory) {
  std::lock_guard lock(use_mutex);
  if (users++ > 0) return {runtime_library != nullptr, {}};
  runtime_use use;
  // The module paths keep their trailing separator, as the VST 3 entry code hands them over.
  engine::set_plugin_directory(bundle_directory / "");
  const std::optional<fs::path> sdk_folder = sdk_setting(use.notes);
  engine::set_sdk_directory(sdk_folder ? *sdk_folder : engine::get_plugin_directory());
  use.bound = find_runtime(sdk_folder);
  if (use.bound) {
    const engine::effect_source in_use = engine::bound_effect_source();
    use.notes.push_back("Using the runtime " + utf8(in_use.library_file) + " with the model " +
                        utf8(in_use.model_file) + ".");
  }
  return use;
}

void release_runtime() {
  std::lock_guard lock(use_mutex);
  if (users <= 0 || --users > 0) return;
  engine::release_bundled_runtime();
  engine::unbind_runtime_functions();
  platform::free_library(runtime_library);
  runtime_library = nullptr;
}

}  // namespace hushwell::lv2
