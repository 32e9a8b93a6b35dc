#include "runtime_functions.h"

#include "loading/library_loader.h"
#include "loading/module_paths.h"

namespace vst3::voicedenoiser {
namespace {

// Written only by the module's load and unload on the host's loading thread.
runtime_functions bound;
std::filesystem::path bound_library_file;

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(platform::find_symbol(library, name));
  return function != nullptr;
}

}  // namespace

std::optional<runtime_functions> look_up_runtime_functions(void* library) {
  runtime_functions found;
  const bool complete = look_up(library, "NvAFX_CreateEffect", found.create_effect) &&
                        look_up(library, "NvAFX_DestroyEffect", found.destroy_effect) &&
                        look_up(library, "NvAFX_SetU32", found.set_u32) &&
                        look_up(library, "NvAFX_SetString", found.set_string) &&
                        look_up(library, "NvAFX_GetU32", found.get_u32) &&
                        look_up(library, "NvAFX_Load", found.load) &&
                        look_up(library, "NvAFX_Run", found.run);
  if (!complete) return std::nullopt;
  return found;
}

bool bind_runtime_functions(void* library) {
  const std::optional<runtime_functions> found = look_up_runtime_functions(library);
  if (!found) return false;
  bound = *found;
  bound_library_file = platform::library_file(library);
  return true;
}

void unbind_runtime_functions() {
  bound = {};
  bound_library_file.clear();
}

const runtime_functions& runtime() {
  return bound;
}

effect_source bound_effect_source() {
  return {bound, bound_library_file, model_file_in(get_sdk_directory())};
}

std::filesystem::path model_file_in(const std::filesystem::path& sdk_directory) {
  return sdk_directory / "models" / "denoiser_48k.wpkg";
}

}  // namespace vst3::voicedenoiser
