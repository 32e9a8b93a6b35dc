#pragma once
// Shared by the module tests: scratch folders laid out per test, the stand-in runtimes, and a
// fixture that leaves no loaded library, search directory or environment setting behind.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/runtime_functions.h"
#include "loading/bound_runtime.h"
#include "loading/library_loader.h"
#include "nvafx_abi.h"
#include "vst3/sdk/module_entry.h"

namespace hushwell::testing {

inline const std::filesystem::path complete_runtime_file = COMPLETE_RUNTIME_FILE;
inline const std::filesystem::path incomplete_runtime_file = INCOMPLETE_RUNTIME_FILE;

// A fresh, absolute directory removed with everything in it at the end of the test.
class scratch_directory {
 public:
  scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hushwell-module-XXXXXX");
    root_ = mkdtemp(pattern.data());
  }
  ~scratch_directory() { std::filesystem::remove_all(root_); }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  std::filesystem::path folder(const std::string& name) const {
    std::filesystem::create_directories(root_ / name);
    return root_ / name;
  }

 private:
  std::filesystem::path root_;
};

// Copies a stand-in runtime into `folder` under the runtime's file name; answers the copy.
inline std::filesystem::path place_runtime(const std::filesystem::path& folder,
                                           const std::filesystem::path& runtime_file) {
  const std::filesystem::path copy = folder / NVAFX_LIBRARY_NAME;
  std::filesystem::copy_file(runtime_file, copy);
  return copy;
}

inline bool is_loaded(const std::filesystem::path& library_file) {
  void* library = dlopen(library_file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

// All seven bound functions are the ones that `library_file`, loaded in this process, exports.
inline void expect_runtime_bound_to(const std::filesystem::path& library_file) {
  void* library = dlopen(library_file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << library_file << " is not loaded";
  const runtime_functions& bound = runtime();
  const auto address = [](auto function) { return reinterpret_cast<void*>(function); };
  EXPECT_EQ(address(bound.create_effect), dlsym(library, "NvAFX_CreateEffect"));
  EXPECT_EQ(address(bound.destroy_effect), dlsym(library, "NvAFX_DestroyEffect"));
  EXPECT_EQ(address(bound.set_u32), dlsym(library, "NvAFX_SetU32"));
  EXPECT_EQ(address(bound.set_string), dlsym(library, "NvAFX_SetString"));
  EXPECT_EQ(address(bound.get_u32), dlsym(library, "NvAFX_GetU32"));
  EXPECT_EQ(address(bound.load), dlsym(library, "NvAFX_Load"));
  EXPECT_EQ(address(bound.run), dlsym(library, "NvAFX_Run"));
  dlclose(library);
}

inline bool no_runtime_function_bound() {
  const runtime_functions& bound = runtime();
  return !bound.create_effect && !bound.destroy_effect && !bound.set_u32 && !bound.set_string &&
         !bound.get_u32 && !bound.load && !bound.run;
}

// A module whose own file lies in the scratch folder "plugin", NVAFX_SDK_DIR unset.
class module_test : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("NVAFX_SDK_DIR");
    plugin_folder_ = scratch_.folder("plugin");
    plugin_directory_text_ = plugin_folder_.native() + "/";
    vst3::support::set_module_directory(plugin_directory_text_);
  }
  // Releases what a test left (harmless after its own DeinitModule), so that the tests also
  // pass when they share one process.
  void TearDown() override {
    DeinitModule();
    unsetenv("NVAFX_SDK_DIR");
  }

  static void set_sdk_setting(const std::string& value) {
    setenv("NVAFX_SDK_DIR", value.c_str(), 1);
  }

  scratch_directory scratch_;
  std::filesystem::path plugin_folder_;
  std::string plugin_directory_text_;  // as the entry code reports it: trailing separator included
};

}  // namespace hushwell::testing
