// Linux entry points: the host calls ModuleEntry after dlopen and ModuleExit before dlclose.

#include <dlfcn.h>

#include <string>

#include "vst3/sdk/module_entry.h"
#include "vst3/sdk/module_exports.h"

namespace {

// The directory of the file that holds this code (the module, or the program it is linked
// into), up to and including the last '/'; empty when the loader cannot tell.
std::string directory_of_this_module() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleEntry), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string file_name = info.dli_fname;
  const auto last_slash = file_name.rfind('/');
  if (last_slash == std::string::npos) return {};
  return file_name.substr(0, last_slash + 1);
}

}  // namespace

HUSHWELL_MODULE_EXPORT bool ModuleEntry(void* /*shared_library_handle*/) {
  vst3::support::set_module_directory(directory_of_this_module());
  return vst3::support::module_enter();
}

HUSHWELL_MODULE_EXPORT bool ModuleExit() {
  return vst3::support::module_leave();
}
