#include "host/module_file.h"

namespace hushwell::host {

const char* bundle_architecture() {
#if defined(__x86_64__)
  return "x86_64-linux";
#elif defined(__aarch64__)
  return "aarch64-linux";
#elif defined(__i386__)
  return "i386-linux";
#else
#error "unknown bundle architecture for this machine"
#endif
}

std::filesystem::path module_file_of(const std::filesystem::path& module_path) {
  std::filesystem::path path = std::filesystem::absolute(module_path);
  // "X.vst3/" names the same bundle as "X.vst3".
  if (!path.has_filename()) path = path.parent_path();
  if (!std::filesystem::is_directory(path)) return path;
  std::filesystem::path library_name = path.stem();
  library_name += ".so";
  return path / "Contents" / bundle_architecture() / library_name;
}

}  // namespace hushwell::host
