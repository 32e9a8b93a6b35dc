#pragma once
// Where a plugin module looks for its runtime, in one order for every plugin format: a copy
// already in the process, NVAFX_SDK_DIR, the plugin's own folder, the system's search, and last
// the CPU runtime that the bundle carries.

#include <filesystem>
#include <optional>

#include "loading/library_loader.h"

namespace hushwell {

struct sdk_setting {
  std::optional<std::filesystem::path> folder;  // NVAFX_SDK_DIR, when it names a folder to search
  bool unusable = false;  // set but relative (or empty on Windows): say so, then search without it
};

// NVAFX_SDK_DIR as the module reads it. On Linux an empty value counts as unset: desktops and
// scripts leave empty variables about.
sdk_setting read_sdk_setting();

// Sets the module's SDK directory (the setting's folder, else the plugin's folder), then binds
// the first library in the search order that has all seven functions and returns its handle
// (null when none has). The SDK directory follows the bundled runtime when that is the one, so
// that its own model goes with it. The plugin directory must be set first.
platform::library_handle bind_first_runtime(const sdk_setting& setting);

}  // namespace hushwell
