#pragma once
// Our module entry code: the platform entry points (Windows DllMain/InitDll/ExitDll, Linux
// ModuleEntry/ModuleExit) share one load counter and call the plugin's two hooks.

#include <filesystem>

// Supplied by the plugin: InitModule on the first load (false refuses the load),
// DeinitModule on the last unload.
bool InitModule();
bool DeinitModule();

namespace vst3::support {

// Directory of the module file as the entry code found it, its trailing separator included
// (the SDK's gPath). Empty until the platform entry code has run.
std::filesystem::path::string_type module_directory();
// Set by the platform entry code; tests use it to stand in for a loaded module.
void set_module_directory(std::filesystem::path::string_type directory);

// The counter logic shared by both platforms' entry points:
// enter: count + 1; when it became 1, InitModule's answer, else true.
// leave: count - 1; when it became 0, DeinitModule's answer; else true while not negative.
bool module_enter();
bool module_leave();

}  // namespace vst3::support
