#pragma once
// The module's runtime: the library that the module's load found, bound once, and handed to
// every engine as an effect source.

#include <filesystem>
#include <optional>

#include "engine/runtime_functions.h"

namespace hushwell {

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
// SDK directory ("models/denoiser_48k.wpkg"), spelt for the runtime as the platform's narrow
// file functions read it. Every function is null until bind_runtime_functions succeeded.
effect_source bound_effect_source();

// The effect source of a runtime in `library` with the model under `sdk_directory`; nullopt
// when the library lacks any of the seven functions.
std::optional<effect_source> effect_source_in(void* library,
                                              const std::filesystem::path& sdk_directory);

// The model file under a runtime's folder.
std::filesystem::path model_file_in(const std::filesystem::path& sdk_directory);

}  // namespace hushwell
