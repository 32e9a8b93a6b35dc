#include "library_loader.h"

#include <windows.h>

#include <string>

namespace hushwell::platform {
namespace {

// Variable names are ASCII, so widening each character is the whole conversion.
std::wstring widen_ascii(const char* text) {
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

// GetModuleHandleExW without flags takes a reference of its own, which free_library releases.
library_handle find_loaded_library(const std::filesystem::path& name) {
  HMODULE library = nullptr;
  if (!GetModuleHandleExW(0, name.c_str(), &library)) return nullptr;
  return library;
}

// Per-call search flags instead of SetDefaultDllDirectories/AddDllDirectory, which would change
// the library search of the whole host process: the runtime's own folder for what it imports,
// then the application's and the system's folders.
library_handle load_library_file(const std::filesystem::path& file) {
  // A path from the root without a drive ("\\x\\y.dll") is on the current drive; the search
  // flags want it fully qualified.
  if (!file.has_root_directory()) return nullptr;
  std::error_code error;
  const std::filesystem::path native = std::filesystem::absolute(file, error).make_preferred();
  if (error) return nullptr;
  return LoadLibraryExW(native.c_str(), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

library_handle load_library_from_system_search(const std::filesystem::path& name) {
  if (name.has_parent_path()) return nullptr;
  return LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void free_library(library_handle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

void* find_symbol(library_handle library, const char* name) {
  // GetProcAddress with no module would search the host's executable.
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::filesystem::path library_file(library_handle library) {
  if (library == nullptr) return {};
  // Long paths: grow until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
    if (buffer.size() >= 0x8000) return {};
    buffer.resize(buffer.size() * 2);
  }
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

}  // namespace hushwell::platform
