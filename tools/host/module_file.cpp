#include "host/module_file.h"

namespace hushwell::host {

const char* bundle_architecture() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
  return "x86_64-win";
#elif defined(_WIN32) && (defined(__aarch64__) || defined(_M_ARM64))
  return "arm64-win";
#elif defined(_WIN32)
  return "x86-win";
#elif defined(__x86_64__)
  return "x86_64-linux";
#elif defined(__aarch64__)
  return "aarch64-linux";
#elif defined(__i386__)
  return "i386-linux";
#else
#error "unknown bundle architecture for this machine"
#endif
}

const char* module_file_suffix() {
#if defined(_WIN32)
  return ".vst3";  // a DLL under the bundle's own suffix
#else
  return ".so";
#endif
}

std::filesystem::path module_file_of(const std::filesystem::path& module_path) {
  // In the platform's own separators, as its loader takes and its users read them.
  std::filesystem::path path = std::filesystem::absolute(module_path).make_preferred();
  // "X.vst3/" names the same bundle as "X.vst3".
  if (!path.has_filename()) path = path.parent_path();
  if (!std::filesystem::is_directory(path)) return path;
  std::filesystem::path library_name = path.stem();
  library_name += module_file_suffix();
  return path / "Contents" / bundle_architecture() / library_name;
}

}  // namespace hushwell::host
