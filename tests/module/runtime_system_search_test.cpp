#include <gtest/gtest.h>

#include "module_test_fixture.h"

namespace hushwell::testing {
namespace {

// This program's library path names the folder where the complete stand-in was built.
using runtime_system_search = module_test;

TEST_F(runtime_system_search, RuntimeInNoAddedDirectoryIsFoundBySystemLoader) {
  EXPECT_TRUE(InitModule());
  expect_runtime_bound_to(complete_runtime_file);
}

}  // namespace
}  // namespace hushwell::testing
