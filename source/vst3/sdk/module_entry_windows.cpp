// Windows entry points: DllMain when the module is mapped, InitDll after the host's LoadLibrary
// and ExitDll before its FreeLibrary.

#include <windows.h>

#include <string>

#include "vst3/sdk/module_entry.h"
#include "vst3/sdk/module_exports.h"

namespace {

// The module's directory, up to and including the last backslash of its file name.
std::wstring directory_of_module(HINSTANCE module) {
  wchar_t file_name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, file_name, MAX_PATH);
  const std::wstring path(file_name, length);
  const auto last_backslash = path.rfind(L'\\');
  if (last_backslash == std::wstring::npos) return {};
  return path.substr(0, last_backslash + 1);
}

}  // namespace

// Loader thread, under the loader lock: records the directory only; the hooks wait for InitDll.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    vst3::support::set_module_directory(directory_of_module(module));
  }
  return TRUE;
}

HUSHWELL_MODULE_EXPORT bool InitDll() {
  return vst3::support::module_enter();
}

HUSHWELL_MODULE_EXPORT bool ExitDll() {
  return vst3::support::module_leave();
}
