// What the CPU runtime does to sound, with either kind of model: it lowers steady noise and
// keeps speech, delays by the latency it reports, keeps loud peaks, shrugs off non-finite
// input, and runs effects on several threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime_library.h"
#include "runtime/voice_clip.h"
#include "support/signals.h"

namespace {

using hushwell::runtime_tests::runtime_effect;
using hushwell::runtime_tests::runtime_library;

constexpr std::size_t sample_rate_hz = 48000;
constexpr std::uint32_t frame_samples = 480;
constexpr std::size_t block_samples = 480;  // 10 ms blocks for the level measurements

const runtime_library& cpu_runtime() {
  return runtime_library::at(HUSHWELL_CPU_RUNTIME_PATH);
}

double db(double ratio) {
  return 20.0 * std::log10(ratio);
}
float from_db(double level_db) {
  return static_cast<float>(std::pow(10.0, level_db / 20.0));
}

double rms(std::span<const float> samples) {
  double sum = 0.0;
  for (float sample : samples) sum += double{sample} * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Steady broadband noise, the same on every run: four uniforms summed.
std::vector<float> steady_noise(std::size_t count, float level_rms) {
  const std::vector<float> uniform = hushwell::test::xorshift_uniforms(4 * count, 0x2545F491u);
  std::vector<float> noise(count);
  // The sum of four uniforms on [-0.5, 0.5) has variance 1/3.
  const float scale = level_rms * std::sqrt(3.0f);
  for (std::size_t n = 0; n < count; ++n) {
    const float* u = uniform.data() + 4 * n;
    noise[n] = scale * (u[0] + u[1] + u[2] + u[3]);
  }
  return noise;
}

// A hiss in the voice's own band: pink noise (Kellet's three-pole filter over steady noise),
// one-pole filtered to about 150 Hz to 5 kHz, swelling by 40 % at 0.3 Hz.
std::vector<float> voice_band_hiss(std::size_t count, float level_rms) {
  auto noise = steady_noise(count, 1.0f);
  const auto pole = [](double hz) {
    return std::exp(-2.0 * std::numbers::pi * hz / sample_rate_hz);
  };
  const double high_pass = pole(150.0), low_pass = pole(5000.0);
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, previous = 0.0, high = 0.0, low = 0.0, power = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double white = noise[i];
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    const double pink = b0 + b1 + b2 + white * 0.1848;
    high = high_pass * (high + pink - previous);
    previous = pink;
    low = low_pass * low + (1.0 - low_pass) * high;
    const double swell = 1.0 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.3 *
                                              static_cast<double>(i) / sample_rate_hz);
    noise[i] = static_cast<float>(swell * low);
    power += double{noise[i]} * noise[i];
  }
  const auto scale = static_cast<float>(level_rms / std::sqrt(power / static_cast<double>(count)));
  for (auto& sample : noise) sample *= scale;
  return noise;
}

struct noisy_clip {
  std::vector<float> clean;  // silence, speech, silence, speech, silence
  std::vector<float> noisy;  // clean plus steady noise throughout
};

// Each model file the runtime can load: speexdsp's, the shipped network and the one it replaced.
struct model_under_test {
  const char* name;
  const char* path;
};

class CpuRuntimeDenoising : public testing::TestWithParam<model_under_test> {
 protected:
  static void SetUpTestSuite() {
    auto spoken = hushwell::runtime_tests::load_test_speech_at_48k_hz();
    if (auto* error = std::get_if<std::string>(&spoken)) {
      speech_problem_ = *error;
    } else {
      speech_ = std::get<std::vector<float>>(std::move(spoken));
    }
  }

  void SetUp() override {
    if (!speech_problem_.empty()) FAIL() << "no test speech: " << speech_problem_;
  }

  // Speech with its peak at speech_peak_dbfs, in steady noise of noise_dbfs RMS; long silent
  // stretches give the denoiser time to learn the noise and the test places to measure it.
  static noisy_clip make_clip(double speech_peak_dbfs, double noise_dbfs) {
    float peak = 0.0f;
    for (float sample : speech_) peak = std::max(peak, std::abs(sample));
    const float gain = from_db(speech_peak_dbfs) / peak;
    noisy_clip clip;
    const auto silence = [&clip](double seconds) {
      clip.clean.resize(clip.clean.size() + static_cast<std::size_t>(seconds * sample_rate_hz));
    };
    const auto speak = [&clip, gain] {
      for (float sample : speech_) clip.clean.push_back(gain * sample);
    };
    silence(2.0);
    speak();
    silence(1.5);
    speak();
    silence(1.5);
    clip.clean.resize((clip.clean.size() / frame_samples + 1) * frame_samples);
    clip.noisy = steady_noise(clip.clean.size(), from_db(noise_dbfs));
    for (std::size_t i = 0; i < clip.clean.size(); ++i) clip.noisy[i] += clip.clean[i];
    return clip;
  }

  std::vector<float> denoise(const std::vector<float>& input) const {
    runtime_effect effect(cpu_runtime());
    std::vector<float> output(input.size());
    EXPECT_EQ(effect.load(GetParam().path), 0);
    EXPECT_TRUE(effect.run_all(input, output, frame_samples));
    return output;
  }

  static std::uint32_t reported_latency_samples() {
    runtime_effect effect(cpu_runtime());
    std::uint32_t latency_samples = 0;
    EXPECT_EQ(cpu_runtime().get_u32(effect.handle(), NVAFX_PARAM_LATENCY_SAMPLES, &latency_samples),
              0);
    return latency_samples;
  }

  static inline std::vector<float> speech_;
  static inline std::string speech_problem_;
};

// Block starts, in clean-signal time, of the speech (blocks within 30 dB of the loudest) and of
// the noise alone (silent blocks at least 100 ms from any speech, after the first second, in
// which the denoiser learns the noise); only blocks that the output, `latency_samples` later,
// still covers.
struct block_classes {
  std::vector<std::size_t> speech, noise_only;
};

block_classes classify_blocks(const std::vector<float>& clean, std::size_t latency_samples) {
  const std::size_t count = (clean.size() - latency_samples) / block_samples;
  std::vector<double> level(count);
  for (std::size_t b = 0; b < count; ++b) {
    level[b] = rms(std::span(clean).subspan(b * block_samples, block_samples));
  }
  const double loudest = *std::max_element(level.begin(), level.end());
  block_classes classes;
  constexpr std::size_t margin_blocks = 10;
  for (std::size_t b = 0; b < count; ++b) {
    if (level[b] > loudest * from_db(-30.0)) classes.speech.push_back(b * block_samples);
    const auto first = b < margin_blocks ? 0 : b - margin_blocks;
    const auto last = std::min(count - 1, b + margin_blocks);
    const bool silent_around = std::all_of(level.begin() + first, level.begin() + last + 1,
                                           [](double l) { return l == 0.0; });
    if (silent_around && b * block_samples >= sample_rate_hz) {
      classes.noise_only.push_back(b * block_samples);
    }
  }
  return classes;
}

// RMS over the given blocks of `signal`, read `offset` samples later than the block starts.
double level_over(const std::vector<float>& signal, const std::vector<std::size_t>& starts,
                  std::size_t offset) {
  double sum = 0.0;
  for (auto start : starts) {
    for (std::size_t i = 0; i < block_samples; ++i) {
      sum += double{signal[start + offset + i]} * signal[start + offset + i];
    }
  }
  return std::sqrt(sum / static_cast<double>(starts.size() * block_samples));
}

TEST_P(CpuRuntimeDenoising, LowersTheNoiseFloorBy10dBAndKeepsSpeechWithin3dB) {
  const auto clip = make_clip(-6.0, -40.0);
  const auto output = denoise(clip.noisy);
  const auto latency = reported_latency_samples();
  const auto blocks = classify_blocks(clip.clean, latency);
  ASSERT_GT(blocks.noise_only.size(), 100u);
  ASSERT_GT(blocks.speech.size(), 100u);

  const double noise_change_db = db(level_over(output, blocks.noise_only, latency) /
                                    level_over(clip.noisy, blocks.noise_only, 0));
  const double speech_change_db =
      db(level_over(output, blocks.speech, latency) / level_over(clip.clean, blocks.speech, 0));
  EXPECT_LE(noise_change_db, -10.0);
  EXPECT_NEAR(speech_change_db, 0.0, 3.0);
}

TEST_P(CpuRuntimeDenoising, MeasuredDelayEqualsTheReportedLatency) {
  const auto clip = make_clip(-6.0, -40.0);
  const auto output = denoise(clip.noisy);
  // The lag at which the output best matches the clean speech.
  std::size_t best_lag = 0;
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t lag = 0; lag <= 4 * frame_samples; ++lag) {
    double correlation = 0.0;
    for (std::size_t i = 0; i + lag < output.size(); ++i) {
      correlation += double{clip.clean[i]} * output[i + lag];
    }
    if (correlation > best) {
      best = correlation;
      best_lag = lag;
    }
  }
  EXPECT_EQ(best_lag, reported_latency_samples());
}

TEST_P(CpuRuntimeDenoising, PassesPeaksOf12dBFSWithoutClipping) {
  auto clip = make_clip(12.0, -30.0);
  float input_peak = 0.0f;
  for (float sample : clip.noisy) input_peak = std::max(input_peak, std::abs(sample));
  for (auto& sample : clip.noisy) sample *= from_db(12.0) / input_peak;

  const auto output = denoise(clip.noisy);
  ASSERT_TRUE(std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); }));
  float output_peak = 0.0f;
  for (float sample : output) output_peak = std::max(output_peak, std::abs(sample));
  // Clipped at 0 dBFS, or flattened at the denoiser's 16-bit limit (+12 dBFS), it would show.
  EXPECT_GT(db(output_peak), 10.5);
  EXPECT_LT(output_peak, from_db(12.0) * 0.9999f);
}

TEST_P(CpuRuntimeDenoising, NonFiniteInputCountsAsSilenceAndDoesNotPoisonLaterFrames) {
  const auto clip = make_clip(-6.0, -40.0);
  auto poisoned = clip.noisy, silenced = clip.noisy;
  const auto poison = [&](std::size_t index, float value) {
    poisoned[index] = value;
    silenced[index] = 0.0f;
  };
  const std::size_t frame = 250 * frame_samples;  // within the first speech
  for (std::size_t i = 0; i < frame_samples; ++i) poison(frame + i, std::nanf(""));
  poison(frame + frame_samples + 7, std::numeric_limits<float>::infinity());
  poison(frame + 2 * frame_samples + 100, -std::numeric_limits<float>::infinity());
  poison(frame + 2 * frame_samples + 200, std::nanf(""));

  const auto output = denoise(poisoned);
  ASSERT_TRUE(std::all_of(output.begin(), output.end(), [](float s) { return std::isfinite(s); }));
  EXPECT_EQ(output, denoise(silenced));
}

// Hosts feed digital silence while stopped. The noise that comes in when they play again is
// learned like any other, a hiss in the voice's band included: whatever breaks a silence is not
// always a voice.
TEST_P(CpuRuntimeDenoising, NoiseAfterDigitalSilenceGoesDown) {
  const std::size_t silence = sample_rate_hz / 2;
  std::vector<float> input(silence);
  for (float sample : voice_band_hiss(3 * sample_rate_hz, from_db(-40.0))) input.push_back(sample);
  const auto output = denoise(input);
  // From 1.5 s after the noise came in, as long as the output still covers it.
  const std::size_t first = silence + 3 * sample_rate_hz / 2, latency = reported_latency_samples();
  const std::size_t count = input.size() - first - latency;
  EXPECT_LE(db(rms(std::span(output).subspan(first + latency, count)) /
               rms(std::span(input).subspan(first, count))),
            -10.0);
}

TEST_P(CpuRuntimeDenoising, EffectsOnTwoThreadsAtOnceMatchEffectsRunAlone) {
  const auto first_clip = make_clip(-6.0, -40.0).noisy;
  const auto second_clip = make_clip(0.0, -30.0).noisy;
  const auto first_alone = denoise(first_clip);
  const auto second_alone = denoise(second_clip);

  std::vector<float> first_output, second_output;
  std::thread first([&] { first_output = denoise(first_clip); });
  std::thread second([&] { second_output = denoise(second_clip); });
  first.join();
  second.join();
  EXPECT_EQ(first_output, first_alone);
  EXPECT_EQ(second_output, second_alone);
}

INSTANTIATE_TEST_SUITE_P(Models, CpuRuntimeDenoising,
                         testing::Values(model_under_test{"speexdsp", HUSHWELL_SPEEXDSP_MODEL_PATH},
                                         model_under_test{"neural", HUSHWELL_MODEL_PATH},
                                         model_under_test{"previous_neural",
                                                          HUSHWELL_PREVIOUS_MODEL_PATH}),
                         [](const testing::TestParamInfo<model_under_test>& model) {
                           return std::string(model.param.name);
                         });

}  // namespace
