/*
 * Implements the module_platform functions with the dlopen family, passing the library handle on
 * to the module's entry function.
 */
#include <dlfcn.h>

#include "host/vst3_module_platform.h"

namespace hushwell::host::module_platform {

namespace {
using module_entry_function = bool (*)(void* shared_library_handle);
using module_exit_function = bool (*)();
}  // namespace

const char* const entry_function_name = "ModuleEntry";
const char* const exit_function_name = "ModuleExit";
const bool entry_function_required = true;

library_handle load_library(const std::filesystem::path& file, std::string& reason) {
  // RTLD_NOW makes unresolved symbols fail here, with a reason to report, instead of at a later
  // call; RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded afterwards.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* text = dlerror();
    reason = text ? text : "unknown error";
  }
  return library;
}

void free_library(library_handle library) {
  dlclose(library);
}

void* find_function(library_handle library, const char* name) {
  return dlsym(library, name);
}

bool call_entry(void* entry_function, library_handle library) {
  return reinterpret_cast<module_entry_function>(entry_function)(library);
}

void call_exit(void* exit_function) {
  reinterpret_cast<module_exit_function>(exit_function)();
}

}  // namespace hushwell::host::module_platform
