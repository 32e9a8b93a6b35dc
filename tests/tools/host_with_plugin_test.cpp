// The host program end to end with the plugin bundle and the CPU runtime inside it: what the
// module shows of itself; denoising the noisy voice clip at 44.1 and 48 kHz, mono and stereo,
// aligned with the input once the latency is removed; bypass automation; failure exits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include <sndfile.h>

#include "host/sound_file.h"
#include "host_runner.h"
#include "read_sound_file.h"

namespace hushwell::host {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::run_program;

// make-noisy-clip.sh opens every clip with this much noise alone.
constexpr double noise_only_seconds = 1.5;

// Where the bundle keeps the module, and what the host calls its entry point.
#if defined(_WIN32)
const fs::path module_in_bundle = fs::path("Contents") / "x86_64-win" / "orvane-quellox.vst3";
constexpr const char* entry_point = "InitDll";
#else
const fs::path module_in_bundle = fs::path("Contents") / "x86_64-linux" / "orvane-quellox.so";
constexpr const char* entry_point = "ModuleEntry";
#endif

// The folder that holds the bundle's CPU runtime (on Windows a folder of its own; on Linux the
// module's own), where the module finds it with NVAFX_SDK_DIR unset, as installed.
#if defined(_WIN32)
const fs::path cpu_runtime_dir =
    fs::absolute(fs::path(PLUGIN_BUNDLE) / "Contents" / "Resources" / "cpu-runtime");
constexpr const char* runtime_file_name = "NVAudioEffects.dll";
#else
const fs::path cpu_runtime_dir = fs::path(PLUGIN_BUNDLE) / "Contents" / "x86_64-linux";
constexpr const char* runtime_file_name = "libNVAudioEffects.so";
#endif
const std::string bundled_runtime_setting;  // unset

double rms_db(const std::vector<float>& samples, std::size_t first, std::size_t last) {
  double sum = 0;
  for (std::size_t i = first; i < last; ++i) sum += double{samples[i]} * samples[i];
  return 10 * std::log10(sum / static_cast<double>(last - first) + 1e-30);
}

// Short-time energy in windows of `window` samples.
std::vector<double> envelope(const std::vector<float>& samples, std::size_t window) {
  std::vector<double> energy(samples.size() / window);
  for (std::size_t w = 0; w < energy.size(); ++w)
    for (std::size_t i = 0; i < window; ++i)
      energy[w] += double{samples[w * window + i]} * samples[w * window + i];
  return energy;
}

// The shift, in windows, that best lines up the output's envelope with the input's.
int best_envelope_lag(const std::vector<double>& input, const std::vector<double>& output,
                      int max_lag) {
  int best_lag = 0;
  double best = -1;
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double sum = 0;
    for (std::size_t w = max_lag; w + max_lag < input.size(); ++w)
      sum += input[w] * output[w + lag];
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  return best_lag;
}

class HostWithPlugin : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = fs::temp_directory_path() /
                 ("hushwell-host-plugin-" + testing_support::current_process_id());
    fs::create_directories(directory_);
  }
  static void TearDownTestSuite() { fs::remove_all(directory_); }

  // Made by the build (make-noisy-clip.sh), so that a host run under wine has them too.
  static fs::path noisy_clip(int rate_hz, int channel_count) {
    const fs::path path = fs::path(CLIP_DIR) / ("noisy-" + std::to_string(rate_hz) + "-" +
                                                std::to_string(channel_count) + ".wav");
    EXPECT_TRUE(fs::exists(path)) << path;
    return path;
  }

  static testing_support::host_run host(std::vector<testing_support::argument> arguments,
                                        std::map<std::string, std::string> environment = {}) {
    // The bundle finds its own runtime unless this says otherwise.
    environment.emplace("NVAFX_SDK_DIR", bundled_runtime_setting);
    return run_program(HOST_PROGRAM, arguments, environment);
  }

  static inline fs::path directory_;
};

TEST_F(HostWithPlugin, InfoShowsTheMakerTheTwoClassesAndTheParameters) {
  auto run = host({"info", PLUGIN_BUNDLE});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(module_in_bundle.filename().string()));
  for (const char* line : {
           "  vendor: \"Orvane\"",
           "  email:  \"mailto:",
           "  flags:  0x10 (unicode)",
           "classes: 2",
           "  [0] \"Hushwell\"\n"
           "      category:       Audio Module Class\n"
           "      sub-categories: \"Fx|Restoration\"\n"
           "      vendor:         \"\"\n"
           "      version:        " HUSHWELL_VERSION "-",
           "      sdk version:    VST 3.7",
           "      class id:       4F7276504E7644656E6F697365566F63\n"
           "      cardinality:    2147483647\n"
           "      class flags:    0x1\n",
           "  [1] \"Hushwell Controller\"\n"
           "      category:       Component Controller Class\n"
           "      sub-categories: \"\"\n",
           "      class id:       4F7276434E7644656E6F697365566F63\n",
           "audio class: \"Hushwell\"\n  controller: 4F7276434E7644656E6F697365566F63\n",
           "    audio input  0 \"In\": main, active by default, mono (1 channel)",
           "    audio output 0 \"Out\": main, active by default, mono (1 channel)",
           "  parameters: 3\n"
           "    id 0 \"Bypass\": short title \"\", units \"\", flags 0x10001 (automatable, "
           "bypass), "
           "steps 1, default 0, unit 0\n"
           "    id 1 \"Reduction\": short title \"\", units \"\", flags 0x1 (automatable), "
           "steps 61, default 1, unit 0\n"
           "    id 2 \"Low latency\": short title \"\", units \"\", flags 0x1 (automatable), "
           "steps 1, default 0, unit 0\n",
           "  latency: ",
       })
    EXPECT_THAT(run.out, HasSubstr(line));
  // Which runtime and model the plugin runs: the ones its bundle carries.
  const std::string runtime_line =
      "  runtime: " + (cpu_runtime_dir / runtime_file_name).lexically_normal().string() + "\n";
  const std::string model_line =
      "  model:   " +
      (cpu_runtime_dir / "models" / "denoiser_48k.wpkg").lexically_normal().string() + "\n";
  EXPECT_THAT(run.out, HasSubstr(runtime_line + model_line));
  EXPECT_THAT(run.out, testing::Not(HasSubstr("passes its input through")));
}

TEST_F(HostWithPlugin, DenoisingLowersTheNoiseFloorKeepsTheVoiceAndStaysAligned) {
  const struct {
    int rate_hz;
    int channel_count;
    std::vector<std::string> options;
  } cases[] = {
      {48000, 1, {}},
      {44100, 1, {"--block", "256"}},
      {48000, 2, {"--random-blocks", "3"}},
      {44100, 2, {"--block", "1024", "--random-blocks", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.channel_count << " channels "
                                    << testing::PrintToString(c.options));
    const fs::path input = noisy_clip(c.rate_hz, c.channel_count);
    const fs::path output = directory_ / "denoised.wav";
    std::vector<testing_support::argument> arguments{"process", PLUGIN_BUNDLE, input, output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    auto run = host(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("removed from the output"));

    sound_format format;
    const channels noisy = read_all(input);
    const channels clean = read_all(output, &format);
    EXPECT_EQ(format.sample_rate_hz, c.rate_hz);
    ASSERT_EQ(clean.size(), noisy.size());
    const std::size_t rate = static_cast<std::size_t>(c.rate_hz);
    for (std::size_t ch = 0; ch < noisy.size(); ++ch) {
      SCOPED_TRACE(ch);
      ASSERT_EQ(clean[ch].size(), noisy[ch].size());
      // Noise alone: from 0.5 s, once the denoiser has settled, to the first word.
      const std::size_t noise_first = rate / 2;
      const std::size_t noise_last =
          static_cast<std::size_t>(noise_only_seconds * rate) - rate / 20;
      const double noise_drop_db =
          rms_db(noisy[ch], noise_first, noise_last) - rms_db(clean[ch], noise_first, noise_last);
      EXPECT_GT(noise_drop_db, 10.0);
      // The voice: most of its level stays.
      const std::size_t voice_first = static_cast<std::size_t>(noise_only_seconds * rate);
      const std::size_t voice_last = noisy[ch].size() - rate;
      const double voice_drop_db =
          rms_db(noisy[ch], voice_first, voice_last) - rms_db(clean[ch], voice_first, voice_last);
      EXPECT_LT(voice_drop_db, 6.0);
      // Words start and stop where they did: the latency was removed exactly enough.
      const std::size_t window = rate / 200;  // 5 ms
      EXPECT_EQ(best_envelope_lag(envelope(noisy[ch], window), envelope(clean[ch], window), 40), 0);
    }
  }
}

TEST_F(HostWithPlugin, BypassedStretchIsTheInputItselfOnceTheLatencyIsRemoved) {
  const fs::path input = noisy_clip(44100, 2);
  const fs::path output = directory_ / "bypassed.wav";
  auto run = host({"process", PLUGIN_BUNDLE, input, output, "--random-blocks", "6", "--bypass-at",
                   "3s", "--bypass-until", "6s"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const channels noisy = read_all(input);
  const channels result = read_all(output);
  ASSERT_EQ(result.size(), 2u);
  // Leave the switches (a block and the crossfade) on either side aside.
  const auto first = static_cast<std::size_t>(3.1 * 44100);
  const auto last = static_cast<std::size_t>(5.9 * 44100);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    EXPECT_TRUE(
        std::equal(noisy[ch].begin() + first, noisy[ch].begin() + last, result[ch].begin() + first))
        << "channel " << ch;
    EXPECT_GT(rms_db(noisy[ch], 22050, 60000) - rms_db(result[ch], 22050, 60000), 10.0)
        << "denoised before the bypass, channel " << ch;
  }
}

// "--reduction" through the plugin's own text: the noise floor drops by at most the limit and
// never below the runtime's own, the voice keeps its level, and 0 dB gives back the input.
TEST_F(HostWithPlugin, ReductionLimitsHowFarTheNoiseFloorDrops) {
  const fs::path input = noisy_clip(48000, 1);
  const channels noisy = read_all(input);
  const std::size_t noise_first = 24000, noise_last = 69600;  // 0.5 s to 1.45 s
  const std::size_t voice_first = 72000, voice_last = noisy[0].size() - 48000;
  const auto drops = [&](const std::string& reduction) {
    const fs::path output = directory_ / ("reduced" + reduction + ".wav");
    auto run = host({"process", PLUGIN_BUNDLE, input, output, "--reduction", reduction});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const channels result = read_all(output);
    return std::pair{
        rms_db(noisy[0], noise_first, noise_last) - rms_db(result[0], noise_first, noise_last),
        rms_db(noisy[0], voice_first, voice_last) - rms_db(result[0], voice_first, voice_last)};
  };
  const auto [full_noise_drop, full_voice_drop] = drops("full");
  EXPECT_GT(full_noise_drop, 15.0);
  for (const double limit_db : {6.0, 12.0}) {
    const auto [noise_drop, voice_drop] = drops("-" + std::to_string(int(limit_db)));
    EXPECT_LE(noise_drop, limit_db + 0.1) << limit_db;
    EXPECT_GT(noise_drop, limit_db - 3.0) << limit_db;
    EXPECT_LE(voice_drop, full_voice_drop + 0.1) << limit_db;
  }
  drops("0");
  EXPECT_EQ(read_all(directory_ / "reduced0.wav"), noisy) << "0 dB: the input itself";
  // The minus sign U+2212 reaches the plugin whole, through UTF-16 text, and reads as "-".
  auto minus = host({"process", PLUGIN_BUNDLE, input, directory_ / "minus.wav", "--reduction",
                     "\xe2\x88\x92"
                     "12 dB"});
  EXPECT_EQ(minus.exit_code, 0) << minus.err;
  EXPECT_EQ(read_all(directory_ / "minus.wav"), read_all(directory_ / "reduced-12.wav"));

  auto refused =
      host({"process", PLUGIN_BUNDLE, input, directory_ / "never.wav", "--reduction", "loud"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("\"Reduction\" does not take the value 'loud'"));
}

// "--low-latency" shortens the delay that the host removes; the denoised sound stays the same.
TEST_F(HostWithPlugin, LowLatencyShortensTheDelayAndKeepsTheSound) {
  auto info = host({"info", PLUGIN_BUNDLE, "--rate", "44100", "--block", "1024", "--low-latency"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("  latency: 977 samples at 44100 Hz with blocks of at most "
                                  "1024 samples, low latency\n"));

  const fs::path input = noisy_clip(48000, 1);
  const fs::path usual = directory_ / "usual.wav", low = directory_ / "low.wav";
  auto usual_run = host({"process", PLUGIN_BUNDLE, input, usual, "--block", "1024"});
  auto low_run = host({"process", PLUGIN_BUNDLE, input, low, "--block", "1024", "--low-latency"});
  ASSERT_EQ(usual_run.exit_code, 0) << usual_run.err;
  ASSERT_EQ(low_run.exit_code, 0) << low_run.err;
  EXPECT_THAT(usual_run.out, HasSubstr("latency: 2048 samples"));
  EXPECT_THAT(low_run.out, HasSubstr("latency: 959 samples"));
  EXPECT_EQ(read_all(low), read_all(usual));
}

TEST_F(HostWithPlugin, AMissingRuntimeOrModelEndsWithTheModulesLineAndTheHostsReason) {
  // A copy of the bundle's module alone, NVAFX_SDK_DIR unset: the module refuses to load.
  const fs::path bare = fs::absolute(directory_ / "bare" / "orvane-quellox.vst3");
  fs::create_directories((bare / module_in_bundle).parent_path());
  fs::copy_file(fs::path(PLUGIN_BUNDLE) / module_in_bundle, bare / module_in_bundle,
                fs::copy_options::overwrite_existing);
  // The runtime is found, but the model is not, and the bare bundle has no runtime of its own to
  // fall back on: no channel can be built.
  const fs::path no_model = fs::absolute(directory_ / "no-model");
  fs::create_directories(no_model);
  for (const auto& runtime : fs::directory_iterator(cpu_runtime_dir)) {
    if (runtime.is_regular_file() && runtime.path().filename() != module_in_bundle.filename()) {
      fs::copy_file(runtime.path(), no_model / runtime.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
  const fs::path input = noisy_clip(48000, 1);
  const fs::path output = directory_ / "never.wav";
  // A rate the plugin cannot convert: it only passes its input through, and says so.
  const fs::path slow_input = directory_ / "100-hz.wav";
  {
    const std::vector<float> ramp = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const float* channel = ramp.data();
    sound_file_writer writer(slow_input, sound_format{100.0, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT});
    for (int i = 0; i < 25; ++i) writer.write(std::span(&channel, 1), 8);
    writer.close();
  }
  const std::string slow_reason =
      "The sample rate of 100 Hz cannot be converted to the denoiser's 48000 Hz; the input "
      "passes through delayed.";

  const struct {
    std::vector<testing_support::argument> arguments;
    std::map<std::string, std::string> environment;
    std::string module_line;
    std::string last_line;
  } cases[] = {
      {{"info", bare},
       {{"NVAFX_SDK_DIR", ""}},
       "[Murmex] Failed to load library, aborting.\n",
       "module '" + bare.string() + "' refused to load (" + entry_point + ")"},
      {{"process", bare, input, output},
       {{"NVAFX_SDK_DIR", no_model.string()}},
       "[Murmex] Failed to load effect.\n",
       "the plugin refused the bus arrangement mono (1 channel)"},
      {{"process", PLUGIN_BUNDLE, slow_input, output},
       {},
       "[Murmex] " + slow_reason + "\n",
       "the plugin only passes its input through: " + slow_reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    auto run = host(c.arguments, c.environment);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.module_line));
    EXPECT_THAT(run.err, testing::EndsWith("hushwell-host: " + c.last_line + "\n"));
    EXPECT_FALSE(fs::exists(output));
  }

  // Asked to accept it, the host runs on, and says it on stderr and in its summary.
  auto run = host({"process", PLUGIN_BUNDLE, slow_input, output, "--allow-pass-through"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(
      run.err,
      HasSubstr("hushwell-host: the plugin only passes its input through: " + slow_reason + "\n"));
  EXPECT_THAT(run.out, HasSubstr("plugin:  only passes its input through: " + slow_reason));
  EXPECT_TRUE(fs::exists(output));
}

}  // namespace
}  // namespace hushwell::host
