#include "module/library_loader.h"

#include <gtest/gtest.h>

#include <vector>

namespace vst3::voicedenoiser::platform {
namespace {

using paths = std::vector<std::filesystem::path>;

TEST(library_loader, EachAddGetsItsOwnCookieAndRemovesOnlyItsEntry) {
  const directory_cookie first_a = add_library_directory("/opt/a/");
  const directory_cookie b = add_library_directory("/opt/b");
  const directory_cookie second_a = add_library_directory("/opt/a/");
  ASSERT_NE(first_a, nullptr);
  ASSERT_NE(second_a, nullptr);
  EXPECT_NE(first_a, second_a);
  EXPECT_EQ(added_library_directories(), (paths{"/opt/a/", "/opt/b", "/opt/a/"}));

  remove_library_directory(b);
  EXPECT_EQ(added_library_directories(), (paths{"/opt/a/", "/opt/a/"}));
  remove_library_directory(first_a);
  remove_library_directory(nullptr);
  EXPECT_EQ(added_library_directories(), (paths{"/opt/a/"}));
  remove_library_directory(second_a);
  EXPECT_TRUE(added_library_directories().empty());
}

}  // namespace
}  // namespace vst3::voicedenoiser::platform
