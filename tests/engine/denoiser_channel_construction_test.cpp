// Building an engine: the effect's calls in order, the exact message of each failing step,
// nothing left behind by a failure, and the model path.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/bound_channel.h"
#include "loading/module_paths.h"
#include "support/test_runtime.h"

namespace hushwell::test {
namespace {

using denoiser_channel = hushwell::test::bound_channel;

class engine_construction : public testing::Test {
 protected:
  // The runtime is bound first because bound_channel asks for the bound effect source in its
  // constructor. The empty configuration stops one test's settings from reaching the next.
  void SetUp() override {
    test_runtime::use();
    test_runtime::configure("");
  }
};

struct failing_step {
  const char* settings;
  const char* message;
};

TEST_F(engine_construction, EachFailingStepThrowsItsMessageAndLeavesNoEffect) {
  // The first six rows make a call fail; the last three let the calls succeed but report a frame
  // size or channel count that the engine must refuse.
  const failing_step steps[] = {
      {"fail=create", "Failed to create denoiser effect."},
      {"fail=set_u32", "Failed to set samplerate."},
      {"fail=set_string", "Failed to set model path."},
      {"fail=load", "Failed to load effect."},
      {"fail=frame", "Can't figure out the number of samples per frame."},
      {"fail=channels", "Can't figure out the number of channels."},
      {"frame=0", "The denoiser effect reports frames of 0 samples."},
      {"channels=2", "The denoiser effect reports 2 channels; only 1 is supported."},
      {"channels=0", "The denoiser effect reports 0 channels; only 1 is supported."},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.settings);
    test_runtime::configure(step.settings);
    try {
      denoiser_channel engine;
      // Reached only when the constructor returns, which is a failure for every row.
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), step.message);
    }
    // A constructor that throws never gets its own destructor run, so the effect must be released
    // by whatever already holds it at that point.
    EXPECT_EQ(test_runtime::live_effects(), 0);
  }
}

TEST_F(engine_construction, EngineOwnsExactlyOneEffectForItsLifetime) {
  {
    denoiser_channel first;
    denoiser_channel second;
    EXPECT_EQ(test_runtime::live_effects(), 2);
  }
  EXPECT_EQ(test_runtime::live_effects(), 0);
}

TEST_F(engine_construction, EffectWithoutDelayKeyCountsAsNoDelay) {
  // At 48 kHz with blocks of 32 the latency is the framing's F - 1 plus the effect's delay.
  const struct {
    // With frames of 480 samples the first row expects 479 + 480 = 959. A missing latency key and
    // a failing latency query both count as a delay of 0, which leaves 479, and setup still
    // succeeds.
    const char* settings;
    std::uint32_t latency;
  } cases[] = {{"delay=480", 479 + 480},
               {"delay=480;no_latency_key=1", 479},
               {"delay=480;fail=latency", 479}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    test_runtime::configure(c.settings);
    denoiser_channel engine;
    ASSERT_TRUE(engine.setup(48000, 32));
    EXPECT_EQ(engine.latency_samples(), c.latency);
  }
}

// The SDK directory outlives a single test, so it is saved when the fixture is built and put back
// afterwards, even when a check fails.
class model_path : public engine_construction {
 protected:
  void TearDown() override { hushwell::set_sdk_directory(saved_); }
  std::filesystem::path saved_ = hushwell::get_sdk_directory();
};

TEST_F(model_path, IsTheAbsoluteModelFileUnderTheSdkDirectory) {
  const auto absolute_sdk = std::filesystem::temp_directory_path() / "hushwell sdk";
  // The rows cover an absolute directory with a space in its name, the same one with a trailing
  // slash, and a relative one, which is resolved against the current directory.
  const struct {
    std::filesystem::path sdk_directory;
    std::filesystem::path expected;
  } cases[] = {
      {absolute_sdk, absolute_sdk / "models" / "denoiser_48k.wpkg"},
      {absolute_sdk.string() + "/", absolute_sdk / "models" / "denoiser_48k.wpkg"},
      {"relative/sdk",
       std::filesystem::current_path() / "relative" / "sdk" / "models" / "denoiser_48k.wpkg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdk_directory);
    // Set before the engine is built, since construction is when the effect receives the model
    // path.
    hushwell::set_sdk_directory(c.sdk_directory);
    denoiser_channel engine;
    // As paths: Windows keeps the setting's '/' beside the '\\' it appends.
    EXPECT_EQ(std::filesystem::path(test_runtime::last_model_path()), c.expected);
  }
}

}  // namespace
}  // namespace hushwell::test
