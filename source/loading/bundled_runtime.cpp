/*
 * Loads the bundle's own runtime on first demand and caches its handle and effect source, both
 * guarded by one mutex. Each request then compares the cached source with the module's bound one,
 * and release empties the cache so that a later request would load again.
 */
#include "bundled_runtime.h"

#include <mutex>
#include <utility>

#include "loading/bound_runtime.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"

namespace hushwell {
namespace {

std::mutex load_mutex;
platform::library_handle bundled_library = nullptr;  // under load_mutex
std::optional<effect_source> loaded_source;          // under load_mutex

}  // namespace

std::filesystem::path bundled_runtime_directory() {
  const std::filesystem::path plugin_directory = get_plugin_directory();
#if defined(_WIN32)
  // plugin_directory ends in a separator: its parent_path() is the folder itself.
  return (plugin_directory / ".." / "Resources" / "cpu-runtime").lexically_normal();
#else
  return plugin_directory;
#endif
}

std::optional<effect_source> bundled_effect_source() {
  std::lock_guard lock(load_mutex);
  if (!loaded_source) {
    const std::filesystem::path directory = bundled_runtime_directory();
    platform::library_handle library = platform::load_library_file(directory / NVAFX_LIBRARY_NAME);
    std::optional<effect_source> found = effect_source_in(library, directory);
    // A failed load needs no check of its own: find_symbol answers null for a null library, so the
    // lookup fails, and free_library ignores null. Nothing is cached, so the next call tries
    // again.
    if (!found) {
      platform::free_library(library);
      return std::nullopt;
    }
    bundled_library = library;
    loaded_source = std::move(found);
  }
  const effect_source in_use = bound_effect_source();
  // Both must match: the same functions with a different model file are still a source worth
  // trying.
  if (in_use.functions.create_effect == loaded_source->functions.create_effect &&
      in_use.model_file == loaded_source->model_file) {
    return std::nullopt;
  }
  return loaded_source;
}

void release_bundled_runtime() {
  std::lock_guard lock(load_mutex);
  loaded_source.reset();
  platform::free_library(bundled_library);
  bundled_library = nullptr;
}

}  // namespace hushwell
