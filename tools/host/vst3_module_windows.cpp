/*
 * Implements the module_platform functions with the Win32 loader and turns its error codes into
 * UTF-8 text for the caller's message.
 */
#include <windows.h>

#include <string>

#include "host/vst3_module_platform.h"
#include "host/wide_text.h"

namespace hushwell::host::module_platform {

namespace {

using init_dll_function = bool (*)();
using exit_dll_function = bool (*)();

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 in the
  // text, since no arguments are supplied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // If no message is found, text stays null and length is 0: the string is empty, LocalFree
  // accepts null, and the result still carries the error number.
  std::wstring message(text ? text : L"", length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.pop_back();
  // Some messages hold a place for the file's name ("%1 is not a valid Win32 application.").
  if (const auto place = message.find(L"%1"); place != std::wstring::npos)
    message.replace(place, 2, L"the module");
  return utf8_of_wide(message) + " (error " + std::to_string(code) + ")";
}

}  // namespace

const char* const entry_function_name = "InitDll";
const char* const exit_function_name = "ExitDll";
// Windows hosts call InitDll when the module has one; early modules did without.
const bool entry_function_required = false;

library_handle load_library(const std::filesystem::path& file, std::string& reason) {
  HMODULE library = LoadLibraryW(file.c_str());  // module_file_of gave backslashes
  // Read straight after the failed load, because later system calls may overwrite the thread's
  // last error.
  if (!library) reason = system_message(GetLastError());
  return library;
}

void free_library(library_handle library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

void* find_function(library_handle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool call_entry(void* entry_function, library_handle /*library*/) {
  return reinterpret_cast<init_dll_function>(entry_function)();
}

void call_exit(void* exit_function) {
  reinterpret_cast<exit_dll_function>(exit_function)();
}

}  // namespace hushwell::host::module_platform
