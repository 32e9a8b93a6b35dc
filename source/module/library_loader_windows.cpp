#include "library_loader.h"

#include <windows.h>

#include <string>

namespace vst3::voicedenoiser::platform {
namespace {

// Variable names are ASCII, so widening each character is the whole conversion.
std::wstring widen_ascii(const char* text) {
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

// Process-wide and never undone: the host's own later bare-name loads search these places too.
void use_default_library_directories() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

// AddDllDirectory itself refuses an empty or relative path.
directory_cookie add_library_directory(const std::filesystem::path& directory) {
  return AddDllDirectory(directory.c_str());
}

// A null cookie (a directory that was never added) is not passed on: wine's RemoveDllDirectory
// dereferences it.
void remove_library_directory(directory_cookie cookie) {
  if (cookie != nullptr) RemoveDllDirectory(cookie);
}

// A bare name goes to the search as it is; a path gets Windows separators, which LoadLibraryW
// asks for.
library_handle load_library(const std::filesystem::path& name) {
  return LoadLibraryW(std::filesystem::path(name).make_preferred().c_str());
}

void free_library(library_handle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

void* find_symbol(library_handle library, const char* name) {
  // GetProcAddress with no module would search the host's executable.
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::optional<std::filesystem::path> environment_variable(const char* name) {
  const std::wstring wide_name = widen_ascii(name);
  // Size 0 asks for the room the value needs, its terminating zero included; 0 means unset.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring buffer(0xFFFF, L'\0');
  buffer.resize(static_cast<std::size_t>(size) + 1);
  GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::filesystem::path(std::wstring(buffer.c_str()));
}

}  // namespace vst3::voicedenoiser::platform
