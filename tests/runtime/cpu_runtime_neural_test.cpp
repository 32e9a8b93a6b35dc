// The CPU runtime with a neural model (version 2, 3 or 5): analysis and synthesis reconstruct the
// input exactly one frame late, gains stay between the floor and 1, the lowest band opens no
// further than the next, a deep filter adds its taps' past frames to the low bins only, non-finite
// input counts as silence without poisoning the recurrent state, huge finite input gives finite
// output, a model whose sums can overflow is refused at load, and Run leaves the caller's
// floating-point control as it was. (That Run allocates nothing is cpu_runtime_heap_test's.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "hushwell_runtime_status.h"
#include "hushwell_sample_guard.h"
#include "model/model_file.h"
#include "model/neural_model.h"
#include "runtime/neural_test_model.h"
#include "runtime/runtime_library.h"

namespace {

using hushwell::runtime_tests::make_neural_model;
using hushwell::runtime_tests::runtime_effect;
using hushwell::runtime_tests::runtime_library;

constexpr std::uint32_t frame_samples = 480;

const runtime_library& cpu_runtime() {
  return runtime_library::at(HUSHWELL_CPU_RUNTIME_PATH);
}

// Files named apart from other test programs', which may run at the same time.
class model_file : public hushwell::runtime_tests::neural_model_file {
 public:
  model_file(const std::string& name, const hushwell::model::neural_model& model)
      : neural_model_file("neural_" + name, model) {}
};

// Speech-like test input: two tones and seeded noise, one second.
std::vector<float> test_input() {
  std::vector<float> x(48000);
  std::uint32_t state = 0x9E3779B9u;
  for (std::size_t n = 0; n < x.size(); ++n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double t = static_cast<double>(n) / 48000.0;
    x[n] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                              0.1 * std::sin(2 * std::numbers::pi * 3150 * t) +
                              0.05 * (static_cast<double>(state) / 4294967296.0 - 0.5));
  }
  return x;
}

std::vector<float> denoise(const std::string& model_path, const std::vector<float>& input) {
  runtime_effect effect(cpu_runtime());
  std::vector<float> output(input.size());
  EXPECT_EQ(effect.load(model_path), 0);
  EXPECT_TRUE(effect.run_all(input, output, frame_samples));
  return output;
}

struct pinned_gain_case {
  const char* name;
  float output_bias;
  float gain;  // what every bin then gets
};

class NeuralPinnedGain : public testing::TestWithParam<pinned_gain_case> {};

// Square-root Hann windows at half overlap sum to one, so a constant gain must come out as the
// input scaled by it, delayed by exactly the reported latency.
TEST_P(NeuralPinnedGain, OutputIsTheInputTimesTheGainOneFrameLate) {
  const auto& c = GetParam();
  const model_file file(c.name, make_neural_model(16, 7, c.output_bias));
  const auto input = test_input();
  const auto output = denoise(file.path(), input);
  for (std::size_t n = 0; n < frame_samples; ++n) ASSERT_NEAR(output[n], 0.0f, 1e-6f) << n;
  float worst = 0.0f;
  for (std::size_t n = frame_samples; n < input.size(); ++n) {
    worst = std::max(worst, std::abs(output[n] - c.gain * input[n - frame_samples]));
  }
  EXPECT_LT(worst, 2e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NeuralPinnedGain,
                         testing::Values(pinned_gain_case{"unity", 60.0f, 1.0f},
                                         pinned_gain_case{"floor", -60.0f, 0.0316f}),
                         [](const testing::TestParamInfo<pinned_gain_case>& case_info) {
                           return std::string(case_info.param.name);
                         });

// Band 0 holds no voice of its own, so it opens no further than band 1: with every band open but
// band 1, a 30 Hz rumble (bins 0 and 1) still goes down to about the floor.
TEST(NeuralRuntime, TheLowestBandOpensNoFurtherThanTheNext) {
  auto model = make_neural_model(16, 9, 60.0f);
  model.output_bias[1] = -60.0f;
  const model_file file("lowest_band", model);
  std::vector<float> input(48000);
  for (std::size_t n = 0; n < input.size(); ++n) {
    input[n] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 30 * n / 48000.0));
  }
  const auto output = denoise(file.path(), input);
  double in_power = 0.0, out_power = 0.0;
  for (std::size_t n = 4800; n < input.size(); ++n) {
    in_power += double(input[n - frame_samples]) * input[n - frame_samples];
    out_power += double(output[n]) * output[n];
  }
  EXPECT_LT(10 * std::log10(out_power / in_power), -20.0);
}

// A deep filter whose taps are pinned (zero weights, a bias of atanh 0.5 on one tap's real part)
// over gains pinned at the floor: bins 1 to 64 (up to 3.2 kHz) come out as the floor times this
// frame plus half of the frame that many hops back, and the synthesis turns a frame put out
// i hops late into the input i hops late. A 1 kHz tone lies well inside those bins, a 10 kHz
// tone well outside (the window's leakage across 40 bins is below -60 dB).
TEST(NeuralRuntime, TheDeepFilterAddsItsTapsPastFramesToTheLowBinsOnly) {
  constexpr float floor = 0.0316f;
  for (const std::uint32_t tap : {0u, 1u, 2u}) {
    SCOPED_TRACE(tap);
    auto model = make_neural_model(16, 9, -60.0f, true, 64);
    std::fill(model.deep_filter_weights.begin(), model.deep_filter_weights.end(), 0.0f);
    std::fill(model.deep_filter_bias.begin(), model.deep_filter_bias.end(), 0.0f);
    for (std::size_t k = 0; k < 64; ++k)
      model.deep_filter_bias[(k * 3 + tap) * 2] = std::atanh(0.5f);
    const model_file file("deep_filter_tap" + std::to_string(tap), model);
    std::vector<float> low(48000), high(48000), input(48000);
    for (std::size_t n = 0; n < input.size(); ++n) {
      low[n] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * n / 48000.0));
      high[n] = 0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 10000 * n / 48000.0));
      input[n] = low[n] + high[n];
    }
    const auto output = denoise(file.path(), input);
    const std::size_t late = frame_samples * (1 + tap);
    float worst = 0.0f;
    for (std::size_t n = 4 * frame_samples; n < input.size(); ++n) {
      const float expected = floor * input[n - frame_samples] + 0.5f * low[n - late];
      worst = std::max(worst, std::abs(output[n] - expected));
    }
    EXPECT_LT(worst, 1e-3f);
  }
}

// The shipped model is version 4; its fields unsealed, as a version 3 file, must denoise bit
// for bit alike, so sealing changes nothing the network computes.
TEST(NeuralRuntime, TheShippedModelDenoisesAsItsUnsealedFieldsDo) {
  std::ifstream file(HUSHWELL_MODEL_PATH, std::ios::binary);
  const std::vector<std::uint8_t> sealed{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  ASSERT_EQ(hushwell::model::file_version(sealed), 4u);
  const auto opened = hushwell::model::open_model_file(sealed);
  ASSERT_TRUE(std::holds_alternative<hushwell::model::model_fields>(opened));
  const auto& [layout, fields] = std::get<hushwell::model::model_fields>(opened);
  EXPECT_EQ(layout, 3u);
  std::vector<std::uint8_t> unsealed(sealed.begin(), sealed.begin() + 8);
  for (int i = 0; i < 4; ++i) unsealed.push_back(static_cast<std::uint8_t>(layout >> 8 * i));
  unsealed.insert(unsealed.end(), fields.begin(), fields.end());
  const auto path = std::filesystem::path(testing::TempDir()) / "neural_shipped_unsealed.wpkg";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(unsealed.data()),
             static_cast<std::streamsize>(unsealed.size()));

  const auto input = test_input();
  const auto expected = denoise(path.string(), input);
  const auto output = denoise(HUSHWELL_MODEL_PATH, input);
  std::filesystem::remove(path);
  for (std::size_t n = 0; n < output.size(); ++n) ASSERT_EQ(output[n], expected[n]) << n;
}

// NaN and infinite samples act as zeros; huge finite ones and +12 dBFS peaks keep the state
// and the output finite.
TEST(NeuralRuntime, NonFiniteInputCountsAsSilenceAndDoesNotPoisonLaterFrames) {
  const model_file file("non_finite", make_neural_model(32, 5, 0.0f));
  auto clean = test_input();
  for (std::size_t n = 4800; n < 4800 + 480; ++n) clean[n] *= 9.0f;  // peaks near +12 dBFS
  clean[9000] = 1e30f;
  auto poisoned = clean;
  for (std::size_t n = 20000; n < 21000; n += 7) {
    clean[n] = 0.0f;
    poisoned[n] = (n % 2 == 0) ? std::numeric_limits<float>::quiet_NaN()
                               : std::numeric_limits<float>::infinity();
  }
  const auto expected = denoise(file.path(), clean);
  const auto output = denoise(file.path(), poisoned);
  for (std::size_t n = 0; n < output.size(); ++n) {
    ASSERT_TRUE(std::isfinite(expected[n])) << n;
    ASSERT_EQ(output[n], expected[n]) << n;
  }
}

// The largest finite samples (whose windowed sums overflow a float), alone and among NaN,
// infinities and subnormals, give finite output with every model; so does the audio after them.
TEST(NeuralRuntime, HugeFiniteInputGivesFiniteOutput) {
  const model_file file("huge", make_neural_model(32, 11, 0.0f, true));
  constexpr float max = std::numeric_limits<float>::max();
  constexpr float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                1e-38f,
                                -max,
                                1e20f};
  auto input = test_input();
  for (std::size_t n = 4800; n < 9600; ++n) input[n] = (n / 24) % 2 == 0 ? 3e38f : -3e38f;
  for (std::size_t n = 9600; n < 12000; ++n) input[n] = max;
  for (std::size_t n = 12000; n < 16800; ++n) input[n] = n % 3 == 0 ? specials[n % 6] : -3e38f;
  for (const std::string& path :
       {file.path(), std::string(HUSHWELL_MODEL_PATH), std::string(HUSHWELL_SPEEXDSP_MODEL_PATH)}) {
    const auto output = denoise(path, input);
    for (std::size_t n = 0; n < output.size(); ++n) {
      ASSERT_TRUE(std::isfinite(output[n])) << path << ", sample " << n << ": " << output[n];
    }
  }
}

// Weights that read well (finite) but let the network's sums leave the float range for some
// input (all of them at 3e38 play only NaN): Load refuses them and leaves the effect unloaded.
TEST(NeuralRuntime, LoadRefusesAModelWhoseSumsCanOverflow) {
  struct overflow_case {
    const char* name;
    void (*spoil)(hushwell::model::neural_model&);
  } cases[] = {
      {"every_weight",
       [](hushwell::model::neural_model& m) {
         for (auto* values : {&m.input_weights, &m.input_bias, &m.gru1.input_weights,
                              &m.gru1.recurrent_weights, &m.gru1.input_bias, &m.gru1.recurrent_bias,
                              &m.gru2.input_weights, &m.gru2.recurrent_weights, &m.gru2.input_bias,
                              &m.gru2.recurrent_bias, &m.output_weights, &m.output_bias}) {
           std::fill(values->begin(), values->end(), 3e38f);
         }
       }},
      {"input_layer",
       [](hushwell::model::neural_model& m) {
         for (std::size_t i = 0; i < m.input_weights.size(); ++i) {
           m.input_weights[i] = i % 2 == 0 ? 1e37f : -1e37f;
         }
       }},
      {"recurrent_weights",  // 16 states near 1 sum past the float range
       [](hushwell::model::neural_model& m) {
         std::fill(m.gru2.recurrent_weights.begin(), m.gru2.recurrent_weights.end(), 3e37f);
       }},
  };
  for (const auto& c : cases) {
    auto model = make_neural_model(16, 13, 0.0f, true);
    c.spoil(model);
    const model_file file(std::string("overflow_") + c.name, model);
    runtime_effect effect(cpu_runtime());
    EXPECT_EQ(effect.load(file.path()), HUSHWELL_STATUS_MODEL_BAD_VALUE) << c.name;
    std::vector<float> frame(frame_samples, 0.1f);
    EXPECT_EQ(effect.run(frame.data(), frame.data(), frame_samples), HUSHWELL_STATUS_NOT_LOADED)
        << c.name;
  }
}

#if HUSHWELL_HAS_MXCSR
// Run flushes subnormals for its own arithmetic only: the caller's MXCSR (rounding, masks,
// flags, flush bits) is as it was afterwards.
TEST(NeuralRuntime, RunRestoresTheCallersFloatingPointControl) {
  runtime_effect effect(cpu_runtime());
  ASSERT_EQ(effect.load(HUSHWELL_MODEL_PATH), 0);
  std::vector<float> input(frame_samples, 1e-38f), output(frame_samples);
  for (const unsigned caller : {0x1f80u, 0x7fa0u, 0x9fc0u}) {
    const unsigned before = _mm_getcsr();
    _mm_setcsr(caller);
    const NvAFX_Status status = effect.run(input.data(), output.data(), frame_samples);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(before);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(after, caller) << std::hex << caller;
  }
}
#endif

}  // namespace
