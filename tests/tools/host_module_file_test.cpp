#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/module_file.h"

namespace hushwell::host {
namespace {

namespace fs = std::filesystem;

TEST(HostModuleFile, BundleDirectoriesLeadToTheirLibraryAndOtherPathsStayAsGiven) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the expected bundle folder below is that of x86_64 Linux";
#endif
  const fs::path root =
      fs::temp_directory_path() / ("hushwell-module-file-" + std::to_string(::getpid()));
  const fs::path library = root / "Echo.vst3" / "Contents" / "x86_64-linux" / "Echo.so";
  fs::create_directories(library.parent_path());
  std::ofstream(root / "plain.so") << "";

  EXPECT_EQ(module_file_of(root / "Echo.vst3"), library);
  EXPECT_EQ(module_file_of((root / "Echo.vst3").string() + "/"), library);
  EXPECT_EQ(module_file_of(root / "plain.so"), root / "plain.so");
  EXPECT_EQ(module_file_of(root / "Missing.vst3"), root / "Missing.vst3");

  const fs::path previous = fs::current_path();
  fs::current_path(root);
  EXPECT_EQ(module_file_of("Echo.vst3"), library) << "relative paths become absolute";
  EXPECT_EQ(module_file_of("plain.so"), root / "plain.so");
  fs::current_path(previous);
  fs::remove_all(root);
}

}  // namespace
}  // namespace hushwell::host
