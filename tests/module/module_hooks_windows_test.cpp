// The module hooks on the real Win32 calls (LoadLibraryExW with per-call search flags,
// GetModuleHandleExW, GetEnvironmentVariableW): where the runtime is found, what is said or
// refused with which line, that the host's own library search is left alone, and the model
// path handed to the runtime from a folder with non-ASCII characters.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/denoiser_channel.h"
#include "engine/runtime_functions.h"
#include "loading/bound_runtime.h"
#include "loading/module_paths.h"
#include "nvafx_abi.h"
#include "support/environment.h"
#include "vst3/sdk/module_entry.h"

namespace hushwell::testing {
namespace {

namespace fs = std::filesystem;
using hushwell::test::remove_environment_variable;
using hushwell::test::set_environment_variable;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr const char* search_directory_refused =
    "[Murmex] Failed to add library search directory, aborting.\n";
constexpr const char* library_refused = "[Murmex] Failed to load library, aborting.\n";
constexpr const char* using_prefix = "[Murmex] Using the runtime ";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

const fs::path complete_runtime_file = COMPLETE_RUNTIME_FILE;
const fs::path incomplete_runtime_file = INCOMPLETE_RUNTIME_FILE;
const fs::path cpu_runtime_file = HUSHWELL_CPU_RUNTIME_FILE;
const fs::path model_file = HUSHWELL_MODEL_FILE;

fs::path place_runtime(const fs::path& folder, const fs::path& runtime_file) {
  const fs::path copy = folder / NVAFX_LIBRARY_NAME;
  fs::copy_file(runtime_file, copy);
  return copy;
}

bool is_loaded(const fs::path& library_file) {
  return GetModuleHandleW(library_file.c_str()) != nullptr;
}

// All seven bound functions are the ones that `library_file`, loaded in this process, exports.
void expect_runtime_bound_to(const fs::path& library_file) {
  HMODULE library = GetModuleHandleW(library_file.c_str());
  ASSERT_NE(library, nullptr) << library_file << " is not loaded";
  const runtime_functions& bound = runtime();
  const auto address = [](auto function) { return reinterpret_cast<void*>(function); };
  const auto exported = [library](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
  };
  EXPECT_EQ(address(bound.create_effect), exported("NvAFX_CreateEffect"));
  EXPECT_EQ(address(bound.destroy_effect), exported("NvAFX_DestroyEffect"));
  EXPECT_EQ(address(bound.set_u32), exported("NvAFX_SetU32"));
  EXPECT_EQ(address(bound.set_string), exported("NvAFX_SetString"));
  EXPECT_EQ(address(bound.get_u32), exported("NvAFX_GetU32"));
  EXPECT_EQ(address(bound.load), exported("NvAFX_Load"));
  EXPECT_EQ(address(bound.run), exported("NvAFX_Run"));
}

bool no_runtime_function_bound() {
  const runtime_functions& bound = runtime();
  return !bound.create_effect && !bound.destroy_effect && !bound.set_u32 && !bound.set_string &&
         !bound.get_u32 && !bound.load && !bound.run;
}

// A module whose own file lies in a scratch folder named `plugin_name`, NVAFX_SDK_DIR unset.
class module_hooks_windows : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_environment_variable("NVAFX_SDK_DIR");
    root_ = fs::temp_directory_path() /
            ("hushwell-module-" + std::to_string(GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    use_plugin_folder(L"plugin");
  }
  void TearDown() override {
    DeinitModule();
    remove_environment_variable("NVAFX_SDK_DIR");
    fs::remove_all(root_);
  }

  void use_plugin_folder(const std::wstring& name) {
    plugin_folder_ = folder(name);
    plugin_directory_text_ = plugin_folder_.native() + L"\\";
    vst3::support::set_module_directory(plugin_directory_text_);
  }
  fs::path folder(const std::wstring& name) const {
    fs::create_directories(root_ / name);
    return root_ / name;
  }

  fs::path root_;
  fs::path plugin_folder_;
  std::wstring plugin_directory_text_;  // as DllMain reports it: trailing backslash included
};

TEST_F(module_hooks_windows, UnsetSettingUsesThePluginDirectoryAndDeinitReleasesTheRuntime) {
  const fs::path runtime_copy = place_runtime(plugin_folder_, complete_runtime_file);

  CaptureStderr();
  ASSERT_TRUE(InitModule());
  EXPECT_PRED2(starts_with, GetCapturedStderr(), using_prefix);
  EXPECT_EQ(get_plugin_directory().native(), plugin_directory_text_);
  EXPECT_EQ(get_sdk_directory().native(), plugin_directory_text_);
  expect_runtime_bound_to(runtime_copy);

  EXPECT_TRUE(DeinitModule());
  EXPECT_TRUE(no_runtime_function_bound());
  EXPECT_FALSE(is_loaded(runtime_copy));
}

// The runtime lies only in the SDK folder, so a load that succeeds went through the setting.
TEST_F(module_hooks_windows, SettingTextIsKeptWithOrWithoutATrailingBackslash) {
  const fs::path sdk_folder = folder(L"sdk");
  const fs::path runtime_copy = place_runtime(sdk_folder, complete_runtime_file);
  for (const std::wstring& setting : {sdk_folder.native(), sdk_folder.native() + L"\\"}) {
    SCOPED_TRACE(fs::path(setting).string());
    set_environment_variable("NVAFX_SDK_DIR", fs::path(setting).string());
    CaptureStderr();
    EXPECT_TRUE(InitModule());
    EXPECT_PRED2(starts_with, GetCapturedStderr(), using_prefix);
    EXPECT_EQ(get_sdk_directory().native(), setting);
    expect_runtime_bound_to(runtime_copy);
    DeinitModule();
    EXPECT_FALSE(is_loaded(runtime_copy));
  }
}

// Said with its line, then passed over: the search goes on without it.
TEST_F(module_hooks_windows, EmptyOrRelativeSettingIsSaidAndPassedOver) {
  const fs::path runtime_copy = place_runtime(plugin_folder_, complete_runtime_file);
  for (const char* setting : {"", "relative\\sdk"}) {
    SCOPED_TRACE(setting);
    set_environment_variable("NVAFX_SDK_DIR", setting);
    CaptureStderr();
    EXPECT_TRUE(InitModule());
    EXPECT_PRED2(starts_with, GetCapturedStderr(),
                 std::string(search_directory_refused) + using_prefix);
    EXPECT_EQ(get_sdk_directory().native(), plugin_directory_text_);
    expect_runtime_bound_to(runtime_copy);
    DeinitModule();
  }
}

TEST_F(module_hooks_windows, RuntimeOnlyInThePluginFolderLoadsWhileTheSettingNamesAnother) {
  const fs::path runtime_copy = place_runtime(plugin_folder_, complete_runtime_file);
  set_environment_variable("NVAFX_SDK_DIR", folder(L"sdk").string());

  EXPECT_TRUE(InitModule());
  expect_runtime_bound_to(runtime_copy);
}

TEST_F(module_hooks_windows, RuntimeInBothFoldersLoadsTheSdkFoldersCopy) {
  const fs::path sdk_folder = folder(L"sdk");
  const fs::path plugin_copy = place_runtime(plugin_folder_, complete_runtime_file);
  const fs::path sdk_copy = place_runtime(sdk_folder, complete_runtime_file);
  set_environment_variable("NVAFX_SDK_DIR", sdk_folder.string());

  ASSERT_TRUE(InitModule());
  expect_runtime_bound_to(sdk_copy);
  EXPECT_FALSE(is_loaded(plugin_copy));
}

// Installed with NVAFX_SDK_DIR unset, or naming a folder without a runtime: the bundle's own
// runtime, in Contents\Resources\cpu-runtime, is the last resort, with its model.
TEST_F(module_hooks_windows, TheBundledRuntimeIsTheLastResort) {
  use_plugin_folder(L"bundle.vst3\\Contents\\x86_64-win");
  const fs::path bundled_folder = folder(L"bundle.vst3\\Contents\\Resources\\cpu-runtime");
  const fs::path bundled_copy = place_runtime(bundled_folder, complete_runtime_file);
  for (bool setting : {false, true}) {
    SCOPED_TRACE(setting ? "NVAFX_SDK_DIR naming an empty folder" : "NVAFX_SDK_DIR unset");
    if (setting) set_environment_variable("NVAFX_SDK_DIR", folder(L"sdk").string());
    ASSERT_TRUE(InitModule());
    expect_runtime_bound_to(bundled_copy);
    EXPECT_EQ(get_sdk_directory(), bundled_folder);
    DeinitModule();
    EXPECT_FALSE(is_loaded(bundled_copy));
  }
}

// SetDefaultDllDirectories would have taken PATH out of every later bare-name load in the host
// process, so that another plugin's library found only through PATH would no longer load.
TEST_F(module_hooks_windows, TheHostsLibrarySearchIsLeftAlone) {
  const fs::path path_folder = folder(L"on-path");
  fs::copy_file(complete_runtime_file, path_folder / "hushwell_path_only.dll");
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring saved_path(size, L'\0');
  GetEnvironmentVariableW(L"PATH", saved_path.data(), size);
  saved_path.resize(size > 0 ? size - 1 : 0);
  SetEnvironmentVariableW(L"PATH", (path_folder.native() + L";" + saved_path).c_str());
  place_runtime(plugin_folder_, complete_runtime_file);

  ASSERT_TRUE(InitModule());
  DeinitModule();
  HMODULE other_plugins_library = LoadLibraryW(L"hushwell_path_only.dll");
  EXPECT_NE(other_plugins_library, nullptr) << "error " << GetLastError();
  if (other_plugins_library != nullptr) FreeLibrary(other_plugins_library);
  SetEnvironmentVariableW(L"PATH", saved_path.c_str());
}

TEST_F(module_hooks_windows, NoRuntimeAnywhereIsRefusedWithOneLine) {
  set_environment_variable("NVAFX_SDK_DIR", folder(L"sdk").string());
  CaptureStderr();
  EXPECT_FALSE(InitModule());
  EXPECT_EQ(GetCapturedStderr(), library_refused);
  EXPECT_TRUE(no_runtime_function_bound());
}

TEST_F(module_hooks_windows, RuntimeAlreadyInTheProcessIsUsedBeforeAnyFolder) {
  const fs::path plugin_copy = place_runtime(plugin_folder_, complete_runtime_file);
  const fs::path elsewhere = place_runtime(folder(L"elsewhere"), complete_runtime_file);
  HMODULE host_reference = LoadLibraryW(elsewhere.c_str());
  ASSERT_NE(host_reference, nullptr);

  EXPECT_TRUE(InitModule());
  expect_runtime_bound_to(elsewhere);
  EXPECT_FALSE(is_loaded(plugin_copy));

  DeinitModule();
  EXPECT_TRUE(is_loaded(elsewhere)) << "the module released a reference it did not take";
  FreeLibrary(host_reference);
}

TEST_F(module_hooks_windows, LibraryLackingAFunctionIsRefusedAndReleased) {
  const fs::path impostor = place_runtime(plugin_folder_, incomplete_runtime_file);
  CaptureStderr();
  EXPECT_FALSE(InitModule());
  EXPECT_EQ(GetCapturedStderr(), library_refused);
  EXPECT_TRUE(no_runtime_function_bound());
  EXPECT_FALSE(is_loaded(impostor));
}

// The variant of this program that runs under the UTF-8 code page checks that it really does.
TEST_F(module_hooks_windows, RunsUnderTheExpectedAnsiCodePage) {
  if (const char* expected = std::getenv("HUSHWELL_EXPECTED_ANSI_CODE_PAGE")) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::stoul(expected)));
  }
}

// The CPU runtime opens its model with the narrow path it is handed, as NVIDIA's does. Folder
// names that the ANSI code page spells, and one that a legacy code page cannot (its short form
// is used there).
TEST_F(module_hooks_windows, ModelIsFoundUnderAnAsciiOrNonAsciiFolderName) {
  for (const std::wstring& name :
       {std::wstring(L"plugin"), std::wstring(L"pl\u00fcgin \u00c4\u00df"),
        std::wstring(L"\u043f\u043b\u0430\u0433\u0438\u043d")}) {
    SCOPED_TRACE(fs::path(name).string());
    use_plugin_folder(name);
    place_runtime(plugin_folder_, cpu_runtime_file);
    fs::create_directories(plugin_folder_ / "models");
    fs::copy_file(model_file, plugin_folder_ / "models" / model_file.filename());

    ASSERT_TRUE(InitModule());
    std::unique_ptr<denoiser_channel> channel;
    EXPECT_NO_THROW(channel = std::make_unique<denoiser_channel>(bound_effect_source()));
    channel.reset();
    DeinitModule();
  }
}

}  // namespace
}  // namespace hushwell::testing
