#include <gtest/gtest.h>

#include "module_test_fixture.h"

namespace vst3::voicedenoiser::testing {
namespace {

using vst3::support::module_enter;
using vst3::support::module_leave;

// Two added directories per InitModule, so their count tells how often it ran.
class module_load_count : public module_test {
 protected:
  void SetUp() override {
    module_test::SetUp();
    place_runtime(plugin_folder_, complete_runtime_file);
  }
  static std::size_t added_directory_count() {
    return platform::added_library_directories().size();
  }
};

TEST_F(module_load_count, NestedLoadsInitialiseOnceAndDeinitialiseOnLastUnload) {
  EXPECT_TRUE(module_enter());
  EXPECT_TRUE(module_enter());
  EXPECT_EQ(added_directory_count(), 2u);

  EXPECT_TRUE(module_leave());
  EXPECT_EQ(added_directory_count(), 2u);
  expect_runtime_bound_to(plugin_folder_ / NVAFX_LIBRARY_NAME);

  EXPECT_TRUE(module_leave());
  EXPECT_EQ(added_directory_count(), 0u);
  EXPECT_TRUE(no_runtime_function_bound());

  EXPECT_FALSE(module_leave());
  EXPECT_EQ(added_directory_count(), 0u);
  module_enter();  // back to zero for whatever runs next in this process
}

TEST_F(module_load_count, LoadAfterFullUnloadInitialisesAgain) {
  ASSERT_TRUE(module_enter());
  ASSERT_TRUE(module_leave());
  EXPECT_FALSE(is_loaded(plugin_folder_ / NVAFX_LIBRARY_NAME));

  EXPECT_TRUE(module_enter());
  EXPECT_EQ(added_directory_count(), 2u);
  expect_runtime_bound_to(plugin_folder_ / NVAFX_LIBRARY_NAME);
  EXPECT_TRUE(module_leave());
}

}  // namespace
}  // namespace vst3::voicedenoiser::testing
