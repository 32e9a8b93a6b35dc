#include "loading/library_loader.h"

#include <gtest/gtest.h>

#include "module_test_fixture.h"

namespace hushwell::testing {
namespace {

// Each load names where it searches; a copy elsewhere in the process is found by name only on
// request.
TEST(library_loader, LoadsByAbsolutePathAndTellsTheFileBack) {
  scratch_directory scratch;
  const std::filesystem::path copy = place_runtime(scratch.folder("a"), complete_runtime_file);

  EXPECT_EQ(platform::load_library_file(std::filesystem::relative(copy)), nullptr);
  EXPECT_EQ(platform::load_library_from_system_search(copy), nullptr);
  EXPECT_EQ(platform::find_loaded_library(copy.filename()), nullptr);

  platform::library_handle library = platform::load_library_file(copy);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(platform::library_file(library), copy);
  EXPECT_NE(platform::find_symbol(library, "NvAFX_Run"), nullptr);
  EXPECT_EQ(platform::find_symbol(nullptr, "NvAFX_Run"), nullptr);

  platform::library_handle again = platform::find_loaded_library(copy.filename());
  EXPECT_EQ(again, library);
  platform::free_library(again);
  platform::free_library(library);
  EXPECT_FALSE(is_loaded(copy));
}

// NVIDIA's runtime and ours share a file name: loaded by path, both live in one process, each
// with its own functions.
TEST(library_loader, TwoLibrariesOfOneNameLoadSideBySide) {
  scratch_directory scratch;
  const std::filesystem::path first = place_runtime(scratch.folder("a"), complete_runtime_file);
  const std::filesystem::path second = place_runtime(scratch.folder("b"), complete_runtime_file);

  platform::library_handle a = platform::load_library_file(first);
  platform::library_handle b = platform::load_library_file(second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(platform::find_symbol(a, "NvAFX_Run"), platform::find_symbol(b, "NvAFX_Run"));
  platform::free_library(b);
  platform::free_library(a);
}

}  // namespace
}  // namespace hushwell::testing
