#pragma once
// The module-wide directories, written once by InitModule and read through copies.

#include <filesystem>

namespace hushwell {

// The plugin module's own directory, trailing separator included, text unchanged.
std::filesystem::path get_plugin_directory();
void set_plugin_directory(const std::filesystem::path& directory);

// Where the runtime and its "models" folder live: NVAFX_SDK_DIR unchanged, or the plugin's
// directory when that variable is not set.
std::filesystem::path get_sdk_directory();
void set_sdk_directory(const std::filesystem::path& directory);

}  // namespace hushwell
