/*
 * Enters and leaves the module in nested and repeated order over a runtime copied into the plugin
 * folder, judging start-ups by captured stderr and shutdowns by whether the functions stay bound
 * or the library loaded.
 */
#include <gtest/gtest.h>

#include "module_test_fixture.h"

namespace hushwell::testing {
namespace {

using vst3::support::module_enter;
using vst3::support::module_leave;

// InitModule says once which runtime it uses, so its lines tell how often it ran.
class module_load_count : public module_test {
 protected:
  void SetUp() override {
    // Must come first: it creates the plugin folder that the copy goes into.
    module_test::SetUp();
    place_runtime(plugin_folder_, complete_runtime_file);
  }
  static std::size_t init_count(const std::string& log) {
    std::size_t count = 0;
    // Searching on from `at + 1` steps past the match just counted, so a log without the phrase
    // gives 0 and one with two gives 2.
    for (std::size_t at = log.find("Using the runtime"); at != std::string::npos;
         at = log.find("Using the runtime", at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(module_load_count, NestedLoadsInitialiseOnceAndDeinitialiseOnLastUnload) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(module_enter());
  EXPECT_TRUE(module_enter());
  EXPECT_EQ(init_count(::testing::internal::GetCapturedStderr()), 1u);

  EXPECT_TRUE(module_leave());
  // Two enters less one leave is still one load, so the runtime must stay bound.
  expect_runtime_bound_to(plugin_folder_ / NVAFX_LIBRARY_NAME);

  EXPECT_TRUE(module_leave());
  EXPECT_TRUE(no_runtime_function_bound());

  EXPECT_FALSE(module_leave());
  EXPECT_TRUE(no_runtime_function_bound());
  module_enter();  // back to zero for whatever runs next in this process
}

TEST_F(module_load_count, LoadAfterFullUnloadInitialisesAgain) {
  ASSERT_TRUE(module_enter());
  ASSERT_TRUE(module_leave());
  // With the library gone from the process, the next enter has to load it afresh.
  EXPECT_FALSE(is_loaded(plugin_folder_ / NVAFX_LIBRARY_NAME));

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(module_enter());
  EXPECT_EQ(init_count(::testing::internal::GetCapturedStderr()), 1u);
  expect_runtime_bound_to(plugin_folder_ / NVAFX_LIBRARY_NAME);
  EXPECT_TRUE(module_leave());
}

}  // namespace
}  // namespace hushwell::testing
