#pragma once
// The CPU runtime that the plugin's bundle carries, with its model beside it: the module's last
// resort at start-up, and the channels' second choice when the runtime in use loads but cannot
// build its effect on this machine (NVIDIA's without a supported GPU or without its model).

#include <filesystem>
#include <optional>

#include "engine/runtime_functions.h"

namespace hushwell {

// The bundled runtime's folder, derived from get_plugin_directory(): beside the module on
// Linux, Contents/Resources/cpu-runtime on Windows (kept out of the module's own folder, so that
// it never stands in the way of NVIDIA's runtime there).
std::filesystem::path bundled_runtime_directory();

// The bundled runtime as an effect source, loaded on the first call. Nullopt when it cannot be
// loaded, or when it is, model and all, the source that bound_effect_source() gives already.
// Main thread (never the audio thread): it may load a library; calls from several threads are
// serialised.
std::optional<effect_source> bundled_effect_source();

// Releases what bundled_effect_source loaded (the module's last unload, no engine alive).
void release_bundled_runtime();

}  // namespace hushwell
