#pragma once
// The platform seam for library loading and the environment: Win32 calls on Windows, dlopen on
// Linux. Every load says where it searches: nothing here changes how the host process itself,
// or any other plugin in it, finds libraries.

#include <filesystem>
#include <optional>

namespace hushwell::platform {

using library_handle = void*;  // HMODULE on Windows, dlopen handle on Linux

// A new reference to a library of this file name that the process has already loaded; null
// when there is none.
library_handle find_loaded_library(const std::filesystem::path& name);

// Loads the library at this absolute path; its own folder is searched for the libraries it
// needs in turn. Null for a relative path or a failed load.
library_handle load_library_file(const std::filesystem::path& file);

// Loads a library by bare file name through the system's own search (Windows: the
// application's folder and the system folder; Linux: the dynamic loader's paths).
library_handle load_library_from_system_search(const std::filesystem::path& name);

void free_library(library_handle library);
void* find_symbol(library_handle library, const char* name);

// The file from which `library` was loaded; empty when it cannot be told.
std::filesystem::path library_file(library_handle library);

// The variable's value unchanged; nullopt when it is not set (set but empty gives "").
std::optional<std::filesystem::path> environment_variable(const char* name);

}  // namespace hushwell::platform
