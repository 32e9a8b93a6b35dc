/*
 * Runs InitModule and DeinitModule against scratch folders holding copies of the test runtimes,
 * then checks which copy was bound, what was logged and what stays loaded. Together the tests fix
 * the search order: a runtime already in the process, then the SDK folder, then the plugin folder.
 * The SDK setting and the files must be in place before InitModule, and the log is captured around
 * that call so that it can be compared whole.
 */
#include <gtest/gtest.h>

#include <vector>

#include "loading/module_paths.h"
#include "module_test_fixture.h"

namespace hushwell::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr const char* search_directory_refused =
    "[Murmex] Failed to add library search directory, aborting.\n";
constexpr const char* library_refused = "[Murmex] Failed to load library, aborting.\n";

// Runtime and model folders are separate arguments because they can differ: a runtime found in the
// plugin folder is still reported with the model under the SDK folder. The folder text goes in
// unnormalized, and a separator is added only where none ends it, so "sdk" and "sdk/" both give
// "sdk/models/denoiser_48k.wpkg".
std::string using_line(const std::filesystem::path& runtime_folder_text,
                       const std::filesystem::path& model_folder_text) {
  return "[Murmex] Using the runtime " + (runtime_folder_text / NVAFX_LIBRARY_NAME).native() +
         " with the model " + (model_folder_text / "models" / "denoiser_48k.wpkg").native() + ".\n";
}

using module_hooks = module_test;

TEST_F(module_hooks, UnsetSdkSettingUsesThePluginDirectoryAndDeinitReleasesTheRuntime) {
  place_runtime(plugin_folder_, complete_runtime_file);

  CaptureStderr();
  ASSERT_TRUE(InitModule());
  EXPECT_EQ(GetCapturedStderr(), using_line(plugin_directory_text_, plugin_directory_text_));
  EXPECT_EQ(get_plugin_directory().native(), plugin_directory_text_);
  EXPECT_EQ(get_sdk_directory().native(), plugin_directory_text_);

  EXPECT_TRUE(DeinitModule());
  // Both halves of the release matter: a function pointer left bound would point into an unloaded
  // library, and a library left loaded would be picked up by the next InitModule.
  EXPECT_TRUE(no_runtime_function_bound());
  EXPECT_FALSE(is_loaded(plugin_folder_ / NVAFX_LIBRARY_NAME));
}

// The runtime lies only in the SDK folder, so a load that succeeds went through the setting's
// text exactly as given.
TEST_F(module_hooks, SdkSettingTextIsKeptUnchanged) {
  const std::filesystem::path sdk_folder = scratch_.folder("sdk");
  const std::filesystem::path runtime_copy = place_runtime(sdk_folder, complete_runtime_file);
  // The same folder in three spellings: plain, with a trailing slash, and by way of ".." with a
  // doubled slash. Normalizing any of them would change the logged line and the directory text.
  for (const std::string& setting : {sdk_folder.native(), sdk_folder.native() + "/",
                                     (plugin_folder_ / ".." / "sdk//").native()}) {
    SCOPED_TRACE(setting);
    set_sdk_setting(setting);
    CaptureStderr();
    EXPECT_TRUE(InitModule());
    EXPECT_EQ(GetCapturedStderr(), using_line(setting, setting));
    EXPECT_EQ(get_sdk_directory().native(), setting);
    expect_runtime_bound_to(runtime_copy);
    // Released on each pass, since a runtime still in the process is taken before any folder and
    // the next spelling would go untested.
    DeinitModule();
  }
}

// An empty variable counts as unset; a relative one is said and then passed over, so that the
// plugin still loads the runtime it carries instead of vanishing from the host.
TEST_F(module_hooks, EmptySdkSettingCountsAsUnsetAndARelativeOneIsSaidAndPassedOver) {
  const std::filesystem::path runtime_copy = place_runtime(plugin_folder_, complete_runtime_file);
  struct {
    const char* setting;
    std::string log;
  } const cases[] = {
      {"", using_line(plugin_directory_text_, plugin_directory_text_)},
      {"relative/sdk",
       search_directory_refused + using_line(plugin_directory_text_, plugin_directory_text_)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    set_sdk_setting(c.setting);
    CaptureStderr();
    EXPECT_TRUE(InitModule());
    EXPECT_EQ(GetCapturedStderr(), c.log);
    EXPECT_EQ(get_sdk_directory().native(), plugin_directory_text_);
    expect_runtime_bound_to(runtime_copy);
    DeinitModule();
  }
}

struct runtime_placement {
  const char* name;
  bool in_plugin_folder;
  bool in_sdk_folder;
  const char* expected_source;  // "plugin", "sdk", or nullptr for a refused load
};

void PrintTo(const runtime_placement& placement, std::ostream* out) {
  *out << placement.name;
}

class runtime_location : public module_test,
                         public ::testing::WithParamInterface<runtime_placement> {};

TEST_P(runtime_location, RuntimeComesFromTheSdkFolderBeforeThePluginFolder) {
  const runtime_placement& placement = GetParam();
  const std::filesystem::path sdk_folder = scratch_.folder("sdk");
  if (placement.in_plugin_folder) place_runtime(plugin_folder_, complete_runtime_file);
  if (placement.in_sdk_folder) place_runtime(sdk_folder, complete_runtime_file);
  // Set in all four placements, even where the folder stays empty, so "OnlyInPluginFolder" tests
  // the step from a valid SDK folder without a runtime to the plugin folder.
  set_sdk_setting(sdk_folder);

  CaptureStderr();
  const bool loaded = InitModule();
  const std::string log = GetCapturedStderr();

  if (placement.expected_source == nullptr) {
    EXPECT_FALSE(loaded);
    EXPECT_EQ(log, library_refused);
    EXPECT_TRUE(no_runtime_function_bound());
    return;
  }
  EXPECT_TRUE(loaded);
  const bool from_plugin = std::string(placement.expected_source) == "plugin";
  const std::filesystem::path source_folder = from_plugin ? plugin_folder_ : sdk_folder;
  // For "OnlyInPluginFolder" the line names the runtime in the plugin folder but the model in the
  // SDK folder: falling back for the library does not move the model.
  EXPECT_EQ(log,
            using_line(from_plugin ? std::filesystem::path(plugin_directory_text_) : sdk_folder,
                       sdk_folder));
  expect_runtime_bound_to(source_folder / NVAFX_LIBRARY_NAME);
}

INSTANTIATE_TEST_SUITE_P(placements, runtime_location,
                         ::testing::Values(runtime_placement{"OnlyInPluginFolder", true, false,
                                                             "plugin"},
                                           runtime_placement{"OnlyInSdkFolder", false, true, "sdk"},
                                           runtime_placement{"InBothFolders", true, true, "sdk"},
                                           runtime_placement{"Nowhere", false, false, nullptr}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(module_hooks, RuntimeAlreadyInProcessIsUsedBeforeAnyFolder) {
  place_runtime(plugin_folder_, complete_runtime_file);
  const std::filesystem::path elsewhere =
      place_runtime(scratch_.folder("elsewhere"), complete_runtime_file);
  // Stands for a host that loaded the runtime itself. This reference is held until the end, so the
  // library must outlive DeinitModule.
  void* host_reference = dlopen(elsewhere.c_str(), RTLD_NOW);
  ASSERT_NE(host_reference, nullptr);

  EXPECT_TRUE(InitModule());
  expect_runtime_bound_to(elsewhere);
  // The plugin folder has a complete copy too, so this shows that the search stopped at the
  // resident library.
  EXPECT_FALSE(is_loaded(plugin_folder_ / NVAFX_LIBRARY_NAME));

  DeinitModule();
  EXPECT_TRUE(is_loaded(elsewhere)) << "the module released a reference it did not take";
  dlclose(host_reference);
}

TEST_F(module_hooks, LibraryLackingAFunctionIsReleasedAndTheSearchGoesOn) {
  const std::filesystem::path sdk_folder = scratch_.folder("sdk");
  const std::filesystem::path impostor = place_runtime(sdk_folder, incomplete_runtime_file);
  set_sdk_setting(sdk_folder);

  CaptureStderr();
  // The plugin folder is still empty here, so the search ends without a usable library and logs
  // the same single line as when no file exists at all.
  EXPECT_FALSE(InitModule());
  EXPECT_EQ(GetCapturedStderr(), library_refused);
  EXPECT_TRUE(no_runtime_function_bound());
  EXPECT_FALSE(is_loaded(impostor));

  const std::filesystem::path runtime_copy = place_runtime(plugin_folder_, complete_runtime_file);
  // The second attempt passes the incomplete library in the SDK folder again and reaches the
  // complete one, which also shows that a failed InitModule can be repeated.
  EXPECT_TRUE(InitModule());
  expect_runtime_bound_to(runtime_copy);
  EXPECT_FALSE(is_loaded(impostor));
}

}  // namespace
}  // namespace hushwell::testing
