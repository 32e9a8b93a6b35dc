// The test runtime's identity with delay and its controls, through its C interface.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hushwell_runtime_status.h"
#include "hushwell_test_runtime.h"

namespace {

// One created, configured and loaded effect; destroyed at the end of the scope.
struct loaded_effect {
  NvAFX_Handle handle = nullptr;

  // Settings shape an effect when it is created, so a test must configure the runtime before
  // declaring one of these. The checks are EXPECT because ASSERT returns from the function, which
  // a constructor does not allow; after a failed step the test therefore runs on.
  loaded_effect() {
    EXPECT_EQ(NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, &handle), 0);
    EXPECT_EQ(NvAFX_SetU32(handle, NVAFX_PARAM_SAMPLE_RATE, 48000), 0);
    EXPECT_EQ(NvAFX_SetString(handle, NVAFX_PARAM_MODEL_PATH, "/any/where.wpkg"), 0);
    EXPECT_EQ(NvAFX_Load(handle), 0);
  }
  ~loaded_effect() { NvAFX_DestroyEffect(handle); }
  // A copy would destroy the same handle a second time.
  loaded_effect(const loaded_effect&) = delete;
  loaded_effect& operator=(const loaded_effect&) = delete;

  // Wraps the two buffers as one-channel pointer arrays and hands back the status unchecked, since
  // some tests expect a failure.
  NvAFX_Status run(const float* input, float* output, std::uint32_t frame_samples) {
    const float* inputs[] = {input};
    float* outputs[] = {output};
    return NvAFX_Run(handle, inputs, outputs, frame_samples, 1);
  }

  std::uint32_t get(const char* name) {
    // A start value no test expects, so a call that reports success without writing anything is
    // noticed.
    std::uint32_t value = 12345;
    EXPECT_EQ(NvAFX_GetU32(handle, name, &value), 0) << name;
    return value;
  }
};

// Sample n of the test signal: distinct and never zero, so a delay is read off exactly.
float signal_at(std::uint64_t n) {
  // Values run from 1 to 100000, which a float holds exactly, and then repeat. The longest signal
  // in these tests is 96000 samples, so no value occurs twice in it.
  return static_cast<float>(n % 100000 + 1);
}

class TestRuntime : public testing::Test {
 protected:
  // Puts the defaults back, so that no setting or count of an earlier test carries over.
  void SetUp() override { hushwell_test_runtime_configure(nullptr); }
  // Effects local to a test body are gone by now, so a count above zero means a leaked one.
  void TearDown() override { EXPECT_EQ(hushwell_test_runtime_live_effects(), 0); }
};

TEST_F(TestRuntime, DefaultsAnswerFrame480OneChannelNoDelay) {
  loaded_effect effect;
  EXPECT_EQ(effect.get(NVAFX_PARAM_FRAME_SIZE), 480u);
  EXPECT_EQ(effect.get(NVAFX_PARAM_CHANNEL_COUNT), 1u);
  EXPECT_EQ(effect.get(NVAFX_PARAM_LATENCY_SAMPLES), 0u);
}

struct delay_case {
  std::uint32_t frame_samples;
  std::uint32_t delay_samples;
};

class TestRuntimeDelay : public TestRuntime, public testing::WithParamInterface<delay_case> {};

TEST_P(TestRuntimeDelay, OutputIsInputDelayedAcrossFrames) {
  const auto [frame_samples, delay_samples] = GetParam();
  // The joined string lives until the end of this statement, long enough for the call. The effect
  // must be created after it to get these settings.
  hushwell_test_runtime_configure(
      ("frame=" + std::to_string(frame_samples) + ";delay=" + std::to_string(delay_samples))
          .c_str());
  loaded_effect effect;
  EXPECT_EQ(effect.get(NVAFX_PARAM_FRAME_SIZE), frame_samples);
  EXPECT_EQ(effect.get(NVAFX_PARAM_LATENCY_SAMPLES), delay_samples);

  // Runs past the delay by three frames, so delayed signal is compared and not just the leading
  // zeros. A frame of 256 with a delay of 1000 gives 1768 samples, covered by seven calls.
  const std::uint64_t total = std::uint64_t{delay_samples} + 3 * frame_samples;
  std::vector<float> frame(frame_samples);
  std::uint64_t position = 0;
  for (int index = 0; position < total; ++index, position += frame_samples) {
    for (std::uint32_t i = 0; i < frame_samples; ++i) frame[i] = signal_at(position + i);
    // Every other frame in place: the runtime must read a sample before writing its slot.
    std::vector<float> separate(frame_samples, -1.0f);
    // The separate buffer is filled with -1, which is neither silence nor a signal value, so a
    // slot left unwritten shows up.
    float* output = index % 2 == 0 ? frame.data() : separate.data();
    ASSERT_EQ(effect.run(frame.data(), output, frame_samples), 0);
    for (std::uint32_t i = 0; i < frame_samples; ++i) {
      const auto n = position + i;
      // With frames of 7 and a delay of 13, samples 0 to 12 are zero and sample 13, the last of
      // the second frame, is the signal's first value, 1.
      const float expected = n < delay_samples ? 0.0f : signal_at(n - delay_samples);
      ASSERT_EQ(output[i], expected) << "sample " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FrameAndDelay, TestRuntimeDelay,
                         testing::Values(delay_case{1, 0}, delay_case{1, 5}, delay_case{480, 0},
                                         delay_case{480, 480}, delay_case{256, 1000},
                                         delay_case{7, 13}, delay_case{8192, 48000}),
                         [](const testing::TestParamInfo<delay_case>& case_info) {
                           // GoogleTest wants unique names made of letters, digits and
                           // underscores, hence forms such as frame256_delay1000.
                           return "frame" + std::to_string(case_info.param.frame_samples) +
                                  "_delay" + std::to_string(case_info.param.delay_samples);
                         });

TEST_F(TestRuntime, TwoChannelsAreWrittenOnlyWhenBothPointersAreGiven) {
  hushwell_test_runtime_configure("frame=4;channels=2;delay=1");
  loaded_effect effect;
  EXPECT_EQ(effect.get(NVAFX_PARAM_CHANNEL_COUNT), 2u);
  const std::array<float, 4> left{1, 2, 3, 4}, right{5, 6, 7, 8};
  std::array<float, 4> left_out{}, right_out{};
  left_out.fill(-1.0f);
  const float* one_input[] = {left.data(), nullptr};
  float* one_output[] = {left_out.data(), nullptr};
  // Two channels are announced but the second pointers are null. The call must fail as a whole,
  // without writing the valid first channel.
  EXPECT_NE(NvAFX_Run(effect.handle, one_input, one_output, 4, 2), 0);
  EXPECT_EQ(left_out[0], -1.0f);

  const float* inputs[] = {left.data(), right.data()};
  float* outputs[] = {left_out.data(), right_out.data()};
  ASSERT_EQ(NvAFX_Run(effect.handle, inputs, outputs, 4, 2), 0);
  // The leading 0 also shows that the refused call left the delay untouched; had it taken in the
  // samples, the 4 held back would come out here.
  EXPECT_EQ(left_out, (std::array<float, 4>{0, 1, 2, 3}));
  EXPECT_EQ(right_out, (std::array<float, 4>{0, 5, 6, 7}));
  ASSERT_EQ(NvAFX_Run(effect.handle, inputs, outputs, 4, 2), 0);
  // The last sample of the previous frame, 4 on the left and 8 on the right, comes out first, so
  // each channel keeps its own delay.
  EXPECT_EQ(left_out, (std::array<float, 4>{4, 1, 2, 3}));
  EXPECT_EQ(right_out, (std::array<float, 4>{8, 5, 6, 7}));
}

TEST_F(TestRuntime, ReportsChosenFrameAndChannelCountsIncludingZero) {
  // Zero is a value an engine has to cope with, so the runtime reports it instead of refusing the
  // setting or falling back to a default.
  hushwell_test_runtime_configure("frame=0;channels=0");
  loaded_effect effect;
  EXPECT_EQ(effect.get(NVAFX_PARAM_FRAME_SIZE), 0u);
  EXPECT_EQ(effect.get(NVAFX_PARAM_CHANNEL_COUNT), 0u);
}

TEST_F(TestRuntime, RefusesMisuse) {
  NvAFX_Handle handle = nullptr;
  EXPECT_EQ(NvAFX_CreateEffect("aec", &handle), HUSHWELL_STATUS_UNKNOWN_NAME);
  EXPECT_EQ(NvAFX_CreateEffect(nullptr, &handle), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, nullptr), HUSHWELL_STATUS_INVALID_ARGUMENT);
  // None of the refused calls may leave something behind that the caller would have to destroy.
  EXPECT_EQ(handle, nullptr);

  ASSERT_EQ(NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, &handle), 0);
  std::vector<float> frame(480);
  const float* inputs[] = {frame.data()};
  float* outputs[] = {frame.data()};
  EXPECT_EQ(NvAFX_Run(handle, inputs, outputs, 480, 1), HUSHWELL_STATUS_NOT_LOADED);
  EXPECT_EQ(NvAFX_SetU32(handle, NVAFX_PARAM_SAMPLE_RATE, 44100), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(NvAFX_SetU32(handle, "frame", 480), HUSHWELL_STATUS_UNKNOWN_NAME);
  EXPECT_EQ(NvAFX_SetString(handle, "model", "x"), HUSHWELL_STATUS_UNKNOWN_NAME);
  std::uint32_t value = 0;
  EXPECT_EQ(NvAFX_GetU32(handle, "sample_count", &value), HUSHWELL_STATUS_UNKNOWN_NAME);
  EXPECT_EQ(NvAFX_GetU32(handle, NVAFX_PARAM_FRAME_SIZE, nullptr),
            HUSHWELL_STATUS_INVALID_ARGUMENT);
  // Loading succeeds although the only attempts to set a rate and a path were refused, so this
  // runtime does not insist on either.
  ASSERT_EQ(NvAFX_Load(handle), 0);
  EXPECT_EQ(NvAFX_Run(handle, inputs, outputs, 479, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(NvAFX_Run(handle, inputs, outputs, 480, 2), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(NvAFX_Run(handle, nullptr, outputs, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(NvAFX_Run(handle, inputs, nullptr, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
  // The same effect still runs after the refusals, so misuse does not break it.
  EXPECT_EQ(NvAFX_Run(handle, inputs, outputs, 480, 1), 0);
  EXPECT_EQ(NvAFX_DestroyEffect(handle), 0);
  EXPECT_EQ(NvAFX_DestroyEffect(nullptr), HUSHWELL_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(NvAFX_Run(nullptr, inputs, outputs, 480, 1), HUSHWELL_STATUS_INVALID_ARGUMENT);
}

// Runs the calling order of one engine construction and answers the first call that failed.
std::string first_failing_call() {
  NvAFX_Handle handle = nullptr;
  if (NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, &handle) != 0) {
    // A handle left by a failed creation gets its own answer, so it cannot pass for a plain
    // "create" failure.
    return handle == nullptr ? "create" : "create, leaving a handle";
  }
  std::string failed;
  std::uint32_t value = 0;
  // From here on a step is skipped once an earlier one has failed, so the first failure is the one
  // named.
  if (NvAFX_SetU32(handle, NVAFX_PARAM_SAMPLE_RATE, 48000) != 0) failed = "set_u32";
  if (failed.empty() && NvAFX_SetString(handle, NVAFX_PARAM_MODEL_PATH, "/m.wpkg") != 0) {
    failed = "set_string";
  }
  if (failed.empty() && NvAFX_Load(handle) != 0) failed = "load";
  if (failed.empty() && NvAFX_GetU32(handle, NVAFX_PARAM_FRAME_SIZE, &value) != 0) {
    failed = "frame";
  }
  if (failed.empty() && NvAFX_GetU32(handle, NVAFX_PARAM_CHANNEL_COUNT, &value) != 0) {
    failed = "channels";
  }
  if (failed.empty() && NvAFX_GetU32(handle, NVAFX_PARAM_LATENCY_SAMPLES, &value) != 0) {
    failed = "latency";
  }
  // Counted beforehand because the effect must be freed even when destruction is told to report a
  // failure.
  const int live_before_destroy = hushwell_test_runtime_live_effects();
  // Runs whatever failed before, so nothing leaks; its own failure is named only if there was no
  // earlier one.
  if (NvAFX_DestroyEffect(handle) != 0 && failed.empty()) failed = "destroy";
  EXPECT_EQ(hushwell_test_runtime_live_effects(), live_before_destroy - 1) << "destroy frees";
  return failed.empty() ? "none" : failed;
}

TEST_F(TestRuntime, EachFailSwitchFailsExactlyItsCall) {
  // The switch names are the very words first_failing_call answers with, so the two can be
  // compared directly.
  for (const std::string call :
       {"create", "set_u32", "set_string", "load", "frame", "channels", "latency", "destroy"}) {
    hushwell_test_runtime_configure(("fail=" + call).c_str());
    EXPECT_EQ(first_failing_call(), call);
    EXPECT_EQ(hushwell_test_runtime_live_effects(), 0) << call;
  }
  // A value of 0 leaves the latency key in place, so the failure comes from the fail switch. The
  // next setting hides the key instead, and the same query fails without any switch.
  hushwell_test_runtime_configure("fail=latency;no_latency_key=0");
  EXPECT_EQ(first_failing_call(), "latency");
  hushwell_test_runtime_configure("no_latency_key=1");
  EXPECT_EQ(first_failing_call(), "latency");
  hushwell_test_runtime_configure("");
  EXPECT_EQ(first_failing_call(), "none");
}

TEST_F(TestRuntime, SeveralFailSwitchesCombine) {
  hushwell_test_runtime_configure("fail=load,destroy");
  NvAFX_Handle handle = nullptr;
  ASSERT_EQ(NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, &handle), 0);
  EXPECT_EQ(NvAFX_Load(handle), HUSHWELL_STATUS_INJECTED_FAILURE);
  // The injected failure is only reported: the effect is still freed, as TearDown then checks.
  EXPECT_EQ(NvAFX_DestroyEffect(handle), HUSHWELL_STATUS_INJECTED_FAILURE);
}

TEST_F(TestRuntime, RunFailsInItsWindowWithoutOutputOrDelayProgressThenRecovers) {
  // Calls are counted from 1, so calls 3 and 4 fail. The other six of the eight deliver 6 * 4 = 24
  // samples.
  hushwell_test_runtime_configure("frame=4;delay=2;run_fail_at=3;run_fail_count=2");
  loaded_effect effect;
  std::vector<float> delivered;
  std::vector<int> failed_calls;
  std::uint64_t position = 0;
  // Like the engine: a failed call is retried with the same frame.
  for (int call = 1; call <= 8; ++call) {
    std::array<float, 4> input{}, output{};
    for (std::uint32_t i = 0; i < 4; ++i) input[i] = signal_at(position + i);
    // A value that neither silence nor the signal contains, so any write by a failed call is seen.
    output.fill(-7.0f);
    if (effect.run(input.data(), output.data(), 4) != 0) {
      failed_calls.push_back(call);
      EXPECT_EQ(output, (std::array<float, 4>{-7, -7, -7, -7})) << "call " << call;
      // The position stays where it is, so the next call offers the same four samples again.
      continue;
    }
    delivered.insert(delivered.end(), output.begin(), output.end());
    position += 4;
  }
  EXPECT_EQ(failed_calls, (std::vector<int>{3, 4}));
  ASSERT_EQ(delivered.size(), 24u);
  for (std::size_t n = 0; n < delivered.size(); ++n) {
    // An unbroken sequence shows that the failed calls did not move the delay; otherwise samples
    // would be lost or repeated after the eighth.
    EXPECT_EQ(delivered[n], n < 2 ? 0.0f : signal_at(n - 2)) << "sample " << n;
  }
}

TEST_F(TestRuntime, RunFailWindowCountsEachEffectSeparately) {
  hushwell_test_runtime_configure("frame=1;run_fail_at=2");
  loaded_effect first, second;
  float sample = 1.0f;
  EXPECT_EQ(first.run(&sample, &sample, 1), 0);
  EXPECT_NE(first.run(&sample, &sample, 1), 0);
  EXPECT_EQ(second.run(&sample, &sample, 1), 0);
  EXPECT_NE(second.run(&sample, &sample, 1), 0);
  // No length was given for the window, so it covers one call and the third succeeds again.
  EXPECT_EQ(first.run(&sample, &sample, 1), 0);
}

TEST_F(TestRuntime, ConfigureShapesOnlyLaterEffects) {
  hushwell_test_runtime_configure("delay=5;frame=64");
  loaded_effect earlier;
  // Starts again from the defaults instead of adding to the earlier settings, which is why the
  // later effect has a frame of 480 and not 64.
  hushwell_test_runtime_configure("delay=9");
  loaded_effect later;
  EXPECT_EQ(earlier.get(NVAFX_PARAM_LATENCY_SAMPLES), 5u);
  EXPECT_EQ(earlier.get(NVAFX_PARAM_FRAME_SIZE), 64u);
  EXPECT_EQ(later.get(NVAFX_PARAM_LATENCY_SAMPLES), 9u);
  EXPECT_EQ(later.get(NVAFX_PARAM_FRAME_SIZE), 480u);
}

TEST_F(TestRuntime, CountsLiveEffectsRunCallsAndRemembersTheModelPath) {
  EXPECT_STREQ(hushwell_test_runtime_last_model_path(), "");
  NvAFX_Handle handle = nullptr;
  ASSERT_EQ(NvAFX_CreateEffect(NVAFX_EFFECT_DENOISER, &handle), 0);
  EXPECT_EQ(hushwell_test_runtime_live_effects(), 1);
  ASSERT_EQ(NvAFX_SetString(handle, NVAFX_PARAM_MODEL_PATH, "/sdk/models/denoiser_48k.wpkg"), 0);
  // The path is remembered as soon as it is set, before the effect is loaded.
  EXPECT_STREQ(hushwell_test_runtime_last_model_path(), "/sdk/models/denoiser_48k.wpkg");
  ASSERT_EQ(NvAFX_Load(handle), 0);
  std::vector<float> frame(480);
  const float* inputs[] = {frame.data()};
  float* outputs[] = {frame.data()};
  NvAFX_Run(handle, inputs, outputs, 480, 1);
  NvAFX_Run(handle, inputs, outputs, 1, 1);  // refused calls count too
  NvAFX_Run(nullptr, inputs, outputs, 480, 1);
  // One good call, one with a wrong frame size and one on a null handle make three.
  EXPECT_EQ(hushwell_test_runtime_run_calls(), 3u);
  ASSERT_EQ(NvAFX_DestroyEffect(handle), 0);
  EXPECT_EQ(hushwell_test_runtime_live_effects(), 0);

  hushwell_test_runtime_configure("");
  EXPECT_EQ(hushwell_test_runtime_run_calls(), 0u);
  EXPECT_STREQ(hushwell_test_runtime_last_model_path(), "");
}

TEST_F(TestRuntime, EffectsRunOnTwoThreadsAtOnce) {
  hushwell_test_runtime_configure("frame=480;delay=100");
  constexpr int frames_per_thread = 200;
  // Captures nothing: the frame count is a compile-time constant and the result goes out through
  // the pointer. Each thread writes a flag of its own, which is read after the join.
  const auto run_one = [](bool* exact) {
    loaded_effect effect;
    std::vector<float> frame(480), output(480);
    *exact = true;
    // 200 frames of 480 are 96000 samples, still short of the point where the signal repeats.
    for (std::uint64_t position = 0; position < frames_per_thread * 480; position += 480) {
      for (std::uint32_t i = 0; i < 480; ++i) frame[i] = signal_at(position + i);
      *exact = *exact && effect.run(frame.data(), output.data(), 480) == 0;
      for (std::uint32_t i = 0; i < 480; ++i) {
        const auto n = position + i;
        *exact = *exact && output[i] == (n < 100 ? 0.0f : signal_at(n - 100));
      }
    }
  };
  bool first_exact = false, second_exact = false;
  std::thread first(run_one, &first_exact), second(run_one, &second_exact);
  first.join();
  second.join();
  EXPECT_TRUE(first_exact);
  EXPECT_TRUE(second_exact);
  // The call count is shared by both effects, so an update lost between the threads would leave it
  // below 400.
  EXPECT_EQ(hushwell_test_runtime_run_calls(), 2u * frames_per_thread);
}

TEST(TestRuntimeDeathTest, MalformedSettingsAbortWithTheirText) {
  // This style starts the test program afresh for each death check instead of just forking, which
  // matters as other tests here start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The key is misspelled on purpose. A valid setting before it does not help, and the message has
  // to quote the faulty one.
  EXPECT_DEATH(hushwell_test_runtime_configure("frame=4;dealy=3"),
               "cannot use the setting \"dealy=3\"");
  // Failing runs have their own setting, run_fail_at, so "run" is not a name the fail switch
  // knows.
  EXPECT_DEATH(hushwell_test_runtime_configure("fail=run"), "fail=run");
  EXPECT_DEATH(hushwell_test_runtime_configure("frame=-1"), "frame=-1");
}

}  // namespace
