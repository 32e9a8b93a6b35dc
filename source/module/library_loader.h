#pragma once
// The platform seam for library loading and the environment: Win32 calls on Windows, the same
// semantics on Linux (a list of added search directories with cookies, then the system loader).

#include <filesystem>
#include <optional>
#include <vector>

namespace vst3::voicedenoiser::platform {

using library_handle = void*;    // HMODULE on Windows, dlopen handle on Linux
using directory_cookie = void*;  // DLL_DIRECTORY_COOKIE on Windows

// Bare-name loads search the default directories plus the added ones only
// (Windows: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), process-wide).
void use_default_library_directories();

// Adds a search directory; null (no cookie) for an empty or relative path.
directory_cookie add_library_directory(const std::filesystem::path& directory);
void remove_library_directory(directory_cookie cookie);

// A bare file name is searched for (a library already in the process first, then the added
// directories, the latest added first, then the system); a path with a directory is loaded as is.
library_handle load_library(const std::filesystem::path& name);
void free_library(library_handle library);
void* find_symbol(library_handle library, const char* name);

#if !defined(_WIN32)
// The added directories in search order, for tests (Windows keeps that list to itself).
std::vector<std::filesystem::path> added_library_directories();
#endif

// The variable's value unchanged; nullopt when it is not set (set but empty gives "").
std::optional<std::filesystem::path> environment_variable(const char* name);

}  // namespace vst3::voicedenoiser::platform
