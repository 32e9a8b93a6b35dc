#pragma once
// The runtime's seven functions, bound by look-up in the library that the module loaded.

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

// Looks up all seven functions in `library` (a handle from the platform loader).
// All or nothing: when any is missing, nothing is bound and the answer is false.
bool bind_runtime_functions(void* library);

// Forgets the bound functions (the module's last unload).
void unbind_runtime_functions();

// The bound functions; every member is null until bind_runtime_functions succeeded.
const runtime_functions& runtime();

}  // namespace vst3::voicedenoiser
