#include "module_paths.h"

namespace hushwell {
namespace {

// Written only by InitModule, before any engine reads them: no lock needed.
std::filesystem::path plugin_directory;
std::filesystem::path sdk_directory;

}  // namespace

std::filesystem::path get_plugin_directory() {
  return plugin_directory;
}
void set_plugin_directory(const std::filesystem::path& directory) {
  plugin_directory = directory;
}
std::filesystem::path get_sdk_directory() {
  return sdk_directory;
}
void set_sdk_directory(const std::filesystem::path& directory) {
  sdk_directory = directory;
}

}  // namespace hushwell
