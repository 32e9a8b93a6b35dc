/*
 * Checks that module_file_of turns the path of a bundle directory into that of the library inside
 * it, while the path of a plain or missing file comes back unchanged, or made absolute if it was
 * relative.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/module_file.h"
#include "host_runner.h"

namespace hushwell::host {
namespace {

namespace fs = std::filesystem;

// Where the platform's hosts look inside a bundle "Echo.vst3" on x86_64.
#if defined(_WIN32)
const fs::path library_in_bundle = fs::path("Contents") / "x86_64-win" / "Echo.vst3";
#else
const fs::path library_in_bundle = fs::path("Contents") / "x86_64-linux" / "Echo.so";
#endif

TEST(HostModuleFile, BundleDirectoriesLeadToTheirLibraryAndOtherPathsStayAsGiven) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the expected bundle folder below is that of x86_64";
#endif
  const fs::path root =
      fs::temp_directory_path() / ("hushwell-module-file-" + testing_support::current_process_id());
  const fs::path library = root / "Echo.vst3" / library_in_bundle;
  // Only the folders are made, not the library itself, so the mapping cannot depend on that file
  // being there.
  fs::create_directories(library.parent_path());
  std::ofstream(root / "plain.so") << "";

  EXPECT_EQ(module_file_of(root / "Echo.vst3"), library);
  EXPECT_EQ(module_file_of(root / "Echo.vst3" / ""), library);
  EXPECT_EQ(module_file_of(root / "plain.so"), root / "plain.so");
  EXPECT_EQ(module_file_of(root / "Missing.vst3"), root / "Missing.vst3");

  // The current folder belongs to the whole process, so it is put back before the scratch folder
  // is removed.
  const fs::path previous = fs::current_path();
  fs::current_path(root);
  EXPECT_EQ(module_file_of("Echo.vst3"), library) << "relative paths become absolute";
  EXPECT_EQ(module_file_of("plain.so"), root / "plain.so");
  fs::current_path(previous);
  fs::remove_all(root);
}

}  // namespace
}  // namespace hushwell::host
