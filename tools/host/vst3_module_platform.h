#pragma once
// The platform's part of loading a VST 3 module, one file per platform: vst3_module_linux.cpp
// (dlopen, ModuleEntry(handle), ModuleExit, dlclose) and vst3_module_windows.cpp (LoadLibraryW,
// InitDll(), ExitDll(), FreeLibrary).

#include <filesystem>
#include <string>

namespace hushwell::host::module_platform {

using library_handle = void*;

// The functions run right after loading and right before unloading, by their exported names.
extern const char* const entry_function_name;
extern const char* const exit_function_name;
// Whether a module without the entry function is refused (else it is loaded without the call).
extern const bool entry_function_required;

// Loads the library at the absolute path `file`. Nullptr when the loader refuses, with the
// loader's reason in `reason`.
library_handle load_library(const std::filesystem::path& file, std::string& reason);
void free_library(library_handle library);

// The exported function `name`, or nullptr.
void* find_function(library_handle library, const char* name);

// Calls the entry function found under entry_function_name the platform's way; false is the
// module's refusal to load.
bool call_entry(void* entry_function, library_handle library);
void call_exit(void* exit_function);

}  // namespace hushwell::host::module_platform
