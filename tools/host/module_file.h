#pragma once
// Where the loadable file of a VST 3 module lies, the way Linux hosts find it.

#include <filesystem>

namespace hushwell::host {

// The machine's folder name inside a bundle's Contents, e.g. "x86_64-linux".
const char* bundle_architecture();

// A bundle directory "X.vst3" gives "X.vst3/Contents/<architecture>/X.so"; any other path is
// the module file itself. The answer is absolute so that dlopen never searches for it.
std::filesystem::path module_file_of(const std::filesystem::path& module_path);

}  // namespace hushwell::host
