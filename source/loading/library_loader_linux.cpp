#include "library_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

namespace hushwell::platform {
namespace {

// RTLD_NOW: a runtime with unresolved symbols fails here, as LoadLibraryExW would, and not at
// its first call. RTLD_LOCAL: two runtimes of one name (NVIDIA's and ours) keep their symbols
// apart.
constexpr int load_flags = RTLD_NOW | RTLD_LOCAL;

}  // namespace

library_handle find_loaded_library(const std::filesystem::path& name) {
  return dlopen(name.c_str(), load_flags | RTLD_NOLOAD);
}

library_handle load_library_file(const std::filesystem::path& file) {
  if (file.empty() || file.is_relative()) return nullptr;
  return dlopen(file.c_str(), load_flags);
}

library_handle load_library_from_system_search(const std::filesystem::path& name) {
  // A name with a slash would be opened as a path, not searched for.
  if (name.has_parent_path()) return nullptr;
  return dlopen(name.c_str(), load_flags);
}

void free_library(library_handle library) {
  if (library != nullptr) dlclose(library);
}

void* find_symbol(library_handle library, const char* name) {
  if (library == nullptr) return nullptr;
  return dlsym(library, name);
}

std::filesystem::path library_file(library_handle library) {
  link_map* map = nullptr;
  if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr) {
    return {};
  }
  return map->l_name;
}

std::optional<std::filesystem::path> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace hushwell::platform
