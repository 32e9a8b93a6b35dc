#pragma once
// The runtime's seven functions, as the engine calls them, and what an engine is handed to
// build its effect. Who finds and loads the runtime is not the engine's business.

#include <filesystem>
#include <optional>
#include <string>

#include "nvafx_abi.h"

namespace hushwell {

struct runtime_functions {
  NvAFX_CreateEffect_fn create_effect = nullptr;
  NvAFX_DestroyEffect_fn destroy_effect = nullptr;
  NvAFX_SetU32_fn set_u32 = nullptr;
  NvAFX_SetString_fn set_string = nullptr;
  NvAFX_GetU32_fn get_u32 = nullptr;
  NvAFX_Load_fn load = nullptr;
  NvAFX_Run_fn run = nullptr;
};

// The text of a file path that the runtime's file functions open (it takes its model path as
// a narrow string); may throw when the path has no such text.
using path_text_fn = std::string (*)(const std::filesystem::path& path);

// One runtime as an engine uses it: its functions, the file they come from (for messages), the
// model file that its effects load, and how that file's path is spelt for the runtime (null:
// the path's native narrow form).
struct effect_source {
  runtime_functions functions;
  std::filesystem::path library_file;
  std::filesystem::path model_file;
  path_text_fn path_text = nullptr;
};

// The address of a library's exported function; null when it has none of that name.
using symbol_finder_fn = void* (*)(void* library, const char* name);

// All seven functions of `library`, looked up with `find`, or nullopt when any is missing.
std::optional<runtime_functions> look_up_runtime_functions(void* library, symbol_finder_fn find);

}  // namespace hushwell
