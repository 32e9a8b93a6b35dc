#pragma once
// The denoising runtime, shared by every instance that this plugin library holds: found and
// loaded by the first instance, released with the last one (LV2 has no load hook of its own,
// so the instances count the uses). Found as the VST 3 module finds it: a copy already in the
// process, NVAFX_SDK_DIR, the bundle's folder, the system's search, and last the CPU runtime
// that the bundle carries beside the plugin.

#include <filesystem>
#include <string>
#include <vector>

namespace hushwell::lv2 {

struct runtime_use {
  bool bound = false;              // the runtime's functions are bound: engines can be built
  std::vector<std::string> notes;  // what this use found out and nobody was told yet
};

// Instantiation thread (never the audio thread). `bundle_directory` is the host's bundle path.
// Each call must be matched by one release_runtime().
runtime_use acquire_runtime(const std::filesystem::path& bundle_directory);
void release_runtime();

}  // namespace hushwell::lv2
