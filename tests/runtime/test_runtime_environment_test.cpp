// The test runtime reads its settings from HUSHWELL_TEST_RUNTIME until configure is called.
// This program must never call configure before that point, so it has one test.

#include <gtest/gtest.h>

#include <cstdint>

#include "hushwell_test_runtime.h"
#include "support/environment.h"

namespace {

using hushwell::test::set_environment_variable;

std::uint32_t latency_of_new_effect() {
  NvAFX_Handle handle = nullptr;
  std::uint32_t latency_samples = 0;
  EXPECT_EQ(NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, &handle), 0);
  EXPECT_EQ(NvAFX_GetU32(handle, NVAFX_PARAM_LATENCY_SAMPLES, &latency_samples), 0);
  NvAFX_DestroyEffect(handle);
  return latency_samples;
}

TEST(TestRuntimeEnvironment, SettingsComeFromTheEnvironmentAtEachCreateUntilConfigured) {
  set_environment_variable("HUSHWELL_TEST_RUNTIME", "delay=17");
  EXPECT_EQ(latency_of_new_effect(), 17u);
  set_environment_variable("HUSHWELL_TEST_RUNTIME", "fail=create");
  NvAFX_Handle handle = nullptr;
  EXPECT_NE(NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, &handle), 0);
  set_environment_variable("HUSHWELL_TEST_RUNTIME", "delay=3");
  EXPECT_EQ(latency_of_new_effect(), 3u);

  hushwell_test_runtime_configure(nullptr);
  EXPECT_EQ(latency_of_new_effect(), 0u) << "the environment is ignored once configured";
  EXPECT_EQ(hushwell_test_runtime_live_effects(), 0);
}

}  // namespace
