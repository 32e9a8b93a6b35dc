#pragma once
// Loads a runtime library from its build path, binds it as the runtime that the engine calls,
// and makes its folder the sdk directory (the CPU runtime's model lies beside it).

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "denoiser_channel.h"
#include "loading/bound_runtime.h"
#include "loading/module_paths.h"
#include "runtime_functions.h"

namespace hushwell::bench {

inline void* load_runtime(const std::string& file) {
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(dlerror());
  return library;
}

// Binds `library` for the engines built from now on; one runtime at a time.
inline void use_runtime(void* library, const std::string& file) {
  if (!hushwell::bind_runtime_functions(library)) {
    throw std::runtime_error(file + " lacks an NvAFX function");
  }
  hushwell::set_sdk_directory(std::filesystem::path(file).parent_path());
}

// The engine on the runtime that use_runtime bound.
class bound_channel : public hushwell::denoiser_channel {
 public:
  bound_channel() : denoiser_channel(hushwell::bound_effect_source()) {}
};

}  // namespace hushwell::bench
