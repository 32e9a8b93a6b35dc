// The Linux entry points over the shared load counter, with stand-in hooks. The counter lives
// for the whole test program, so every test leaves it at zero.

#include <gtest/gtest.h>

#include <filesystem>

#include "vst3/sdk/module_entry.h"
#include "vst3/sdk/module_exports.h"

namespace {

int init_calls = 0;
int deinit_calls = 0;
bool init_answer = true;

}  // namespace

bool InitModule() {
  ++init_calls;
  return init_answer;
}

bool DeinitModule() {
  ++deinit_calls;
  return true;
}

namespace vst3::testing {
namespace {

class module_entry_linux : public ::testing::Test {
 protected:
  void SetUp() override {
    init_calls = 0;
    deinit_calls = 0;
    init_answer = true;
  }
};

TEST_F(module_entry_linux, NestedEntriesInitialiseOnceAndTheLastExitDeinitialises) {
  EXPECT_TRUE(ModuleEntry(nullptr));
  EXPECT_TRUE(ModuleEntry(nullptr));
  EXPECT_EQ(init_calls, 1);

  EXPECT_TRUE(ModuleExit());
  EXPECT_EQ(deinit_calls, 0);
  EXPECT_TRUE(ModuleExit());
  EXPECT_EQ(deinit_calls, 1);

  EXPECT_FALSE(ModuleExit()) << "one exit more than entries";
  EXPECT_EQ(deinit_calls, 1);
  EXPECT_EQ(init_calls, 1);

  EXPECT_TRUE(ModuleEntry(nullptr));  // back from -1 to zero
  EXPECT_EQ(init_calls, 1);
}

TEST_F(module_entry_linux, FirstEntryAnswersWhatInitModuleAnswers) {
  init_answer = false;
  EXPECT_FALSE(ModuleEntry(nullptr));
  EXPECT_EQ(init_calls, 1);
  EXPECT_TRUE(ModuleExit());
  EXPECT_EQ(deinit_calls, 1);
}

TEST_F(module_entry_linux, EntryRecordsTheDirectoryOfTheFileHoldingTheModule) {
  ASSERT_TRUE(ModuleEntry(nullptr));
  const std::string directory = support::module_directory();
  ModuleExit();

  // Linked into this test program, the module's file is the program itself.
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(
      directory, std::filesystem::canonical("/proc/self/exe").parent_path()));
}

}  // namespace
}  // namespace vst3::testing
