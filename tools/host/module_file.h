#pragma once
// Where the loadable file of a VST 3 module lies, the way the platform's hosts find it.

#include <filesystem>

namespace hushwell::host {

// The machine's folder name inside a bundle's Contents: "x86_64-linux", "x86_64-win", ...
const char* bundle_architecture();

// The module file's suffix inside a bundle: ".so" on Linux, ".vst3" (a DLL) on Windows.
const char* module_file_suffix();

// A bundle directory "X.vst3" gives "X.vst3/Contents/<architecture>/X<suffix>"; any other path
// is the module file itself. The answer is absolute so that the loader never searches for it,
// with the platform's preferred separators.
std::filesystem::path module_file_of(const std::filesystem::path& module_path);

}  // namespace hushwell::host
