/*
 * Counts the plugin instances under one mutex, so that only the step from zero users to one
 * searches for a runtime and only the step back to zero unloads it.
 */
#include "shared_runtime.h"

#include <mutex>
#include <optional>

#include "engine/runtime_functions.h"
#include "loading/bound_runtime.h"
#include "loading/bundled_runtime.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "loading/runtime_search.h"

namespace hushwell::lv2 {
namespace {

namespace fs = std::filesystem;
namespace engine = hushwell;
namespace platform = hushwell::platform;

std::mutex use_mutex;
int users = 0;                                       // under use_mutex
platform::library_handle runtime_library = nullptr;  // under use_mutex

// u8string() yields char8_t text in C++20, which std::string does not accept directly, so the
// bytes are copied across unchanged.
std::string utf8(const fs::path& file) {
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

runtime_use acquire_runtime(const fs::path& bundle_directory) {
  std::lock_guard lock(use_mutex);
  // A failed search counts as a use too: later callers get bound = false and no notes, and nothing
  // is searched again until the count is back at zero.
  if (users++ > 0) return {runtime_library != nullptr, {}};
  runtime_use use;
  // The module paths keep their trailing separator, as the VST 3 entry code hands them over.
  engine::set_plugin_directory(bundle_directory / "");
  const engine::sdk_setting setting = engine::read_sdk_setting();
  if (setting.unusable) use.notes.emplace_back("Failed to add library search directory, aborting.");
  runtime_library = engine::bind_first_runtime(setting);
  use.bound = runtime_library != nullptr;
  if (use.bound) {
    const engine::effect_source in_use = engine::bound_effect_source();
    use.notes.push_back("Using the runtime " + utf8(in_use.library_file) + " with the model " +
                        utf8(in_use.model_file) + ".");
  }
  return use;
}

void release_runtime() {
  std::lock_guard lock(use_mutex);
  // With two users the first release leaves 1 and returns; the second reaches 0 and goes on. A
  // surplus call stops before the decrement, so the count never turns negative.
  if (users <= 0 || --users > 0) return;
  engine::release_bundled_runtime();
  // Unbinding comes before the unload, so that no bound function pointer is left pointing into an
  // unmapped library.
  engine::unbind_runtime_functions();
  platform::free_library(runtime_library);
  runtime_library = nullptr;
}

}  // namespace hushwell::lv2
