// The LV2 bundle in real LV2 hosts: lilv (Debian's host library) for the latency port against
// the measured delay, the controls and the missing runtime; lv2apply (lilv-utils) rendering the
// noisy voice clip as our VST 3 host does with the same settings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "host_runner.h"
#include "lv2_host.h"
#include "read_sound_file.h"

namespace hushwell::lv2::testing {
namespace {

namespace fs = std::filesystem;
using host::testing_support::run_program;
using ::testing::HasSubstr;

const fs::path bundle = LV2_BUNDLE;
const std::string mono = std::string(LV2_URI) + "#mono";
const std::string stereo = std::string(LV2_URI) + "#stereo";

// Sets (or, with nullptr, removes) an environment variable for one test, restoring it after.
class scoped_environment {
 public:
  scoped_environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~scoped_environment() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::size_t peak_index(const std::vector<float>& samples) {
  return static_cast<std::size_t>(
      std::max_element(samples.begin(), samples.end(),
                       [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
      samples.begin());
}

float largest_difference(const std::vector<float>& a, std::size_t a_first,
                         const std::vector<float>& b, std::size_t count) {
  float largest = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    largest = std::max(largest, std::fabs(a[a_first + i] - b[i]));
  }
  return largest;
}

double rms_db(const std::vector<float>& samples, std::size_t first, std::size_t last) {
  double sum = 0;
  for (std::size_t i = first; i < last; ++i) sum += double{samples[i]} * samples[i];
  return 10 * std::log10(sum / static_cast<double>(last - first) + 1e-30);
}

// The clip as 32-bit float WAV: both hosts then write what the plugin played, unquantized.
void write_float_wav(const fs::path& file, const channels& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(samples.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < samples[0].size(); ++i) {
    for (const auto& channel : samples) interleaved.push_back(channel[i]);
  }
  EXPECT_EQ(sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(samples[0].size())),
            static_cast<sf_count_t>(samples[0].size()));
  sf_close(out);
}

// --- The latency port against the delay measured with an impulse ------------------------------
// The test runtime's identity effect, declaring the CPU runtime's delay (480 samples at 48 kHz):
// its output is the input, so the impulse comes out exactly where the whole path delays it
// (framing, both rate converters, the effect's own delay).

struct latency_case {
  const char* name;
  std::string uri;
  double rate;
  std::uint32_t nominal_block;  // 0: the host offers no options (our default block, 512)
  float low_latency;
  float expected;  // the README's latency table
};

void PrintTo(const latency_case& c, std::ostream* out) {
  *out << c.name;
}

class LatencyPort : public ::testing::TestWithParam<latency_case> {};

TEST_P(LatencyPort, EqualsTheMeasuredDelay) {
  const latency_case& c = GetParam();
  const scoped_environment sdk("NVAFX_SDK_DIR", TEST_RUNTIME_DIR);
  const scoped_environment effect("HUSHWELL_TEST_RUNTIME", "delay=480");
  const std::size_t length = 12000;
  const std::vector<std::size_t> impulses = {3000, 5011};  // one per channel
  const std::size_t channel_count = c.uri == stereo ? 2 : 1;
  channels input(channel_count, std::vector<float>(length, 0.0f));
  for (std::size_t ch = 0; ch < channel_count; ++ch) input[ch][impulses[ch]] = 0.5f;

  run_settings settings{c.uri, c.rate, c.nominal_block};
  settings.low_latency = c.low_latency;
  settings.run_lengths = {100, 700, 1, 333, 4096};  // also longer than the prepared block
  const run_result result = run_plugin(bundle, settings, input);

  EXPECT_EQ(result.latency, c.expected);
  for (std::size_t ch = 0; ch < channel_count; ++ch) {
    EXPECT_EQ(peak_index(result.output[ch]), impulses[ch] + static_cast<std::size_t>(c.expected))
        << "channel " << ch;
    EXPECT_GT(std::fabs(result.output[ch][impulses[ch] + static_cast<std::size_t>(c.expected)]),
              0.25f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatencyPort,
    ::testing::Values(latency_case{"Mono44100DefaultBlock", mono, 44100, 0, 0, 1024},
                      latency_case{"Mono48000DefaultBlock", mono, 48000, 0, 0, 1024},
                      latency_case{"Stereo44100Block1024", stereo, 44100, 1024, 0, 2048},
                      latency_case{"Stereo48000Block64", stereo, 48000, 64, 0, 959},
                      latency_case{"Mono44100LowLatency", mono, 44100, 0, 1, 977},
                      latency_case{"Stereo48000LowLatencyBlock1024", stereo, 48000, 1024, 1, 959}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- The controls, with the CPU runtime that the bundle carries --------------------------------

struct control_case {
  const char* name;
  float reduction_db;
  float enabled;
  bool delayed_input;    // the output is the input delayed, bit for bit
  double least_drop_db;  // of the noise-only stretch
  double largest_drop_db;
};

void PrintTo(const control_case& c, std::ostream* out) {
  *out << c.name;
}

class Controls : public ::testing::TestWithParam<control_case> {};

TEST_P(Controls, ShapeTheOutput) {
  const control_case& c = GetParam();
  const scoped_environment sdk("NVAFX_SDK_DIR", nullptr);
  const channels input = host::read_all(fs::path(CLIP_DIR) / "noisy-48000-1.wav");
  run_settings settings{mono, 48000, 256};
  settings.reduction_db = c.reduction_db;
  settings.enabled = c.enabled;
  const run_result result = run_plugin(bundle, settings, input);
  ASSERT_EQ(result.latency, 959.0f);
  const auto latency = static_cast<std::size_t>(result.latency);
  const std::size_t compared = input[0].size() - latency;
  if (c.delayed_input) {
    EXPECT_EQ(largest_difference(result.output[0], latency, input[0], compared), 0.0f);
  }
  // The noise alone, 0.25 s to 1.45 s of the clip.
  const double drop =
      rms_db(input[0], 12000, 69600) - rms_db(result.output[0], 12000 + latency, 69600 + latency);
  EXPECT_GE(drop, c.least_drop_db);
  EXPECT_LE(drop, c.largest_drop_db);
  // Said once: the runtime in use.
  EXPECT_THAT(result.messages, ::testing::ElementsAre(HasSubstr("Using the runtime")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Controls,
                         ::testing::Values(control_case{"Full", -61, 1, false, 15, 40},
                                           control_case{"Minus12dB", -12, 1, false, 8, 12.01},
                                           control_case{"ZeroDecibels", 0, 1, true, 0, 0},
                                           control_case{"Bypassed", -61, 0, true, 0, 0}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// --- Shared buffers ------------------------------------------------------------------------------
// LV2 hosts may hand an output the buffer of an input: the stereo plugin plays the same whether
// each output shares its own input's buffer or the left output shares the right input's.

TEST(SharedBuffers, PlayAsSeparateOnes) {
  const scoped_environment sdk("NVAFX_SDK_DIR", nullptr);
  const channels input = host::read_all(fs::path(CLIP_DIR) / "noisy-48000-2.wav");
  run_settings settings{stereo, 48000, 256, {256, 100, 700}};
  settings.reduction_db = -12.0f;
  const run_result apart = run_plugin(bundle, settings, input);
  for (const auto sharing : {run_settings::sharing::in_place, run_settings::sharing::crossed}) {
    settings.buffers = sharing;
    const run_result shared = run_plugin(bundle, settings, input);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(largest_difference(shared.output[ch], 0, apart.output[ch], input[ch].size()), 0.0f)
          << "channel " << ch << ", sharing " << static_cast<int>(sharing);
    }
  }
}

// --- No runtime, or no model -------------------------------------------------------------------
// A copy of the bundle without its CPU runtime (NVAFX_SDK_DIR at an empty folder), or with the
// runtime but without its model: one message, and the input delayed by the reported latency.

struct missing_case {
  const char* name;
  bool runtime_kept;
  const char* message;
};

void PrintTo(const missing_case& c, std::ostream* out) {
  *out << c.name;
}

class Missing : public ::testing::TestWithParam<missing_case> {};

TEST_P(Missing, PlaysTheDelayedInputAndSaysSoOnce) {
  const missing_case& c = GetParam();
  const fs::path scratch =
      fs::temp_directory_path() / ("hushwell-lv2-" + host::testing_support::current_process_id());
  const fs::path stripped = scratch / "hushwell.lv2";
  fs::remove_all(scratch);
  fs::create_directories(stripped);
  fs::create_directories(scratch / "empty");
  for (const char* file : {"hushwell.so", "manifest.ttl", "hushwell.ttl", "libNVAudioEffects.so"}) {
    if (c.runtime_kept || std::string(file) != "libNVAudioEffects.so") {
      fs::copy_file(bundle / file, stripped / file);
    }
  }
  const scoped_environment sdk("NVAFX_SDK_DIR",
                               c.runtime_kept ? nullptr : (scratch / "empty").c_str());
  const channels input = host::read_all(fs::path(CLIP_DIR) / "noisy-48000-2.wav");
  for (const std::uint32_t block : {256u, 0u}) {  // with the host's log, and without (stderr)
    const run_result result = run_plugin(stripped, {stereo, 48000, block, {300}}, input);
    const float expected_latency = block == 0 ? 1024.0f : 512.0f;
    EXPECT_EQ(result.latency, expected_latency);
    const auto latency = static_cast<std::size_t>(result.latency);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(
          largest_difference(result.output[ch], latency, input[ch], input[ch].size() - latency),
          0.0f);
    }
    if (block != 0) {
      // The runtime found is said as in the VST 3 plugin; then the one failure.
      std::vector<std::string> failures;
      for (const auto& line : result.messages) {
        if (line.find("Using the runtime") == std::string::npos) failures.push_back(line);
      }
      EXPECT_THAT(failures, ::testing::ElementsAre(::testing::AllOf(
                                HasSubstr(c.message), HasSubstr("passes through delayed"))));
    }
  }
  fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Cases, Missing,
                         ::testing::Values(missing_case{"Runtime", false, "Failed to load library"},
                                           missing_case{"Model", true, "Failed to"}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// --- lv2apply against our VST 3 host ------------------------------------------------------------
// lv2apply offers no options, so the plugin prepares for its default block (512); the VST 3 host
// runs with --block 512. lv2apply keeps the latency at the front of its output, our host
// removes it: the LV2 output from the latency on must be the VST 3 output.

struct render_case {
  const char* name;
  const char* clip;
  double rate;
  std::string uri;
  const char* reduction;
  bool low_latency;
};

void PrintTo(const render_case& c, std::ostream* out) {
  *out << c.name;
}

class Lv2Apply : public ::testing::TestWithParam<render_case> {};

TEST_P(Lv2Apply, MatchesTheVst3Host) {
  const render_case& c = GetParam();
  const fs::path scratch = fs::temp_directory_path() /
                           ("hushwell-lv2apply-" + host::testing_support::current_process_id());
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const fs::path clip = scratch / "noisy.wav";
  const channels in = host::read_all(fs::path(CLIP_DIR) / c.clip);
  write_float_wav(clip, in, static_cast<int>(c.rate));
  const fs::path lv2_out = scratch / "lv2.wav";
  const fs::path vst3_out = scratch / "vst3.wav";

  std::map<std::string, std::string> environment = {{"LV2_PATH", bundle.parent_path().string()},
                                                    {"NVAFX_SDK_DIR", ""}};
  if (std::string(LV2_HOST_PRELOAD) != "") {
    // An external host loads our sanitized library: the sanitizer's runtime must come first.
    environment["LD_PRELOAD"] = LV2_HOST_PRELOAD;
    environment["ASAN_OPTIONS"] = "detect_leaks=0";  // lv2apply's own, not the plugin's
  }
  std::vector<host::testing_support::argument> lv2_arguments = {
      "-i",        clip,        "-o", lv2_out,       "-c",
      "reduction", c.reduction, "-c", "low_latency", c.low_latency ? "1" : "0",
      c.uri};
  const auto lv2 = run_program(LV2APPLY_PROGRAM, lv2_arguments, environment);
  ASSERT_EQ(lv2.exit_code, 0) << lv2.err;

  std::vector<host::testing_support::argument> vst3_arguments = {
      "process",     VST3_BUNDLE,
      clip,          vst3_out,
      "--block",     "512",
      "--reduction", std::string(c.reduction) == "-61" ? "full" : c.reduction};
  if (c.low_latency) vst3_arguments.emplace_back("--low-latency");
  const auto vst3 = run_program(HOST_PROGRAM, vst3_arguments, {{"NVAFX_SDK_DIR", ""}});
  ASSERT_EQ(vst3.exit_code, 0) << vst3.err;

  const channels lv2_output = host::read_all(lv2_out);
  const channels vst3_output = host::read_all(vst3_out);
  // The latency port's value with lv2apply's features (none) and settings.
  run_settings settings{c.uri, c.rate, 0};
  settings.low_latency = c.low_latency ? 1.0f : 0.0f;
  const channels head(in.size(), std::vector<float>(1, 0.0f));
  const auto latency = static_cast<std::size_t>(run_plugin(bundle, settings, head).latency);
  ASSERT_GT(latency, 0u);
  ASSERT_EQ(lv2_output.size(), vst3_output.size());
  for (std::size_t ch = 0; ch < lv2_output.size(); ++ch) {
    ASSERT_EQ(lv2_output[ch].size(), vst3_output[ch].size());
    const std::size_t compared = lv2_output[ch].size() - latency;
    EXPECT_EQ(largest_difference(lv2_output[ch], latency, vst3_output[ch], compared), 0.0f)
        << "channel " << ch;
    // Not silence matching silence: the clip's voice is there.
    EXPECT_GT(rms_db(lv2_output[ch], latency, lv2_output[ch].size()), -40.0);
  }
  fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2Apply,
                         ::testing::Values(render_case{"Mono48000Minus12dB", "noisy-48000-1.wav",
                                                       48000, mono, "-12", false},
                                           render_case{"Stereo44100Full", "noisy-44100-2.wav",
                                                       44100, stereo, "-61", false},
                                           render_case{"Mono44100LowLatency", "noisy-44100-1.wav",
                                                       44100, mono, "-61", true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace hushwell::lv2::testing
