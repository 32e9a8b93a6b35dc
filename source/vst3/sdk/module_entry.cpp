#include "module_entry.h"

#include <utility>

namespace vst3::support {
namespace {

// Entry points run on the host's loading thread, never concurrently: a plain counter.
int load_count = 0;
std::filesystem::path::string_type directory_text;

}  // namespace

std::filesystem::path::string_type module_directory() {
  return directory_text;
}

void set_module_directory(std::filesystem::path::string_type directory) {
  directory_text = std::move(directory);
}

bool module_enter() {
  if (++load_count == 1) return InitModule();
  return true;
}

bool module_leave() {
  --load_count;
  if (load_count == 0) return DeinitModule();
  return load_count > 0;
}

}  // namespace vst3::support
