#pragma once
// The runtime's seven functions, bound by look-up in a library that the module loaded.

#include <filesystem>
#include <optional>

#include "nvafx_abi.h"

namespace vst3::voicedenoiser {

struct runtime_functions {
  NvAFX_CreateEffect_fn create_effect = nullptr;
  NvAFX_DestroyEffect_fn destroy_effect = nullptr;
  NvAFX_SetU32_fn set_u32 = nullptr;
  NvAFX_SetString_fn set_string = nullptr;
  NvAFX_GetU32_fn get_u32 = nullptr;
  NvAFX_Load_fn load = nullptr;
  NvAFX_Run_fn run = nullptr;
};

// One runtime as an engine uses it: its functions, the file they come from (for messages) and
// the model file that its effects load.
struct effect_source {
  runtime_functions functions;
  std::filesystem::path library_file;
  std::filesystem::path model_file;
};

// All seven functions of `library` (a handle from the platform loader), or nullopt when any is
// missing.
std::optional<runtime_functions> look_up_runtime_functions(void* library);

// Looks up all seven functions in `library` and makes them the module's runtime.
// All or nothing: when any is missing, nothing is bound and the answer is false.
bool bind_runtime_functions(void* library);

// Forgets the bound functions (the module's last unload).
void unbind_runtime_functions();

// The bound functions; every member is null until bind_runtime_functions succeeded.
const runtime_functions& runtime();

// The module's runtime: the bound functions, their library's file, and the model under the
// SDK directory ("models/denoiser_48k.wpkg").
effect_source bound_effect_source();

// The model file under a runtime's folder.
std::filesystem::path model_file_in(const std::filesystem::path& sdk_directory);

}  // namespace vst3::voicedenoiser
