#include "library_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <list>

namespace vst3::voicedenoiser::platform {
namespace {

// Changed only by InitModule and DeinitModule on the host's loading thread: no lock. A list,
// so that each entry's address stays fixed and can serve as its cookie.
std::list<std::filesystem::path> added_directories;

// RTLD_NOW: a runtime with unresolved symbols fails here, as LoadLibraryW would, and not at
// its first call.
constexpr int load_flags = RTLD_NOW | RTLD_LOCAL;

library_handle load_from_search_directories(const std::filesystem::path& name) {
  if (library_handle already_loaded = dlopen(name.c_str(), load_flags | RTLD_NOLOAD)) {
    return already_loaded;
  }
  // The latest addition first: NVAFX_SDK_DIR, added after the plugin's own folder, overrides
  // the runtime shipped beside the plugin, so the runtime comes from where its model is read.
  for (auto directory = added_directories.rbegin(); directory != added_directories.rend();
       ++directory) {
    if (library_handle library = dlopen((*directory / name).c_str(), load_flags)) return library;
  }
  return dlopen(name.c_str(), load_flags);
}

}  // namespace

// The Linux search order is fixed inside load_library.
void use_default_library_directories() {}

directory_cookie add_library_directory(const std::filesystem::path& directory) {
  if (directory.empty() || directory.is_relative()) return nullptr;
  return &added_directories.emplace_back(directory);
}

void remove_library_directory(directory_cookie cookie) {
  added_directories.remove_if(
      [cookie](const std::filesystem::path& directory) { return &directory == cookie; });
}

library_handle load_library(const std::filesystem::path& name) {
  if (name.has_parent_path()) return dlopen(name.c_str(), load_flags);
  return load_from_search_directories(name);
}

void free_library(library_handle library) {
  if (library != nullptr) dlclose(library);
}

void* find_symbol(library_handle library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

std::vector<std::filesystem::path> added_library_directories() {
  return {added_directories.begin(), added_directories.end()};
}

std::optional<std::filesystem::path> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace vst3::voicedenoiser::platform
