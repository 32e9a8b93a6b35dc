#pragma once
// Neural models for tests: the real feature layout (version 3: with each band's flatness; version
// 5: with a deep filter too), small seeded weights, and an output bias that can pin every gain
// (large positive: 1, large negative: the floor).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/neural_model.h"

namespace hushwell::runtime_tests {

inline model::neural_model make_neural_model(std::uint32_t hidden, std::uint32_t seed,
                                             float output_bias, bool band_flatness = false,
                                             std::uint32_t deep_filter_bins = 0) {
  std::uint32_t state = seed | 1u;
  const auto weights = [&state](std::size_t count, float scale) {
    std::vector<float> v(count);
    for (auto& w : v) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      w = scale * (static_cast<float>(state) / 2147483648.0f - 1.0f);
    }
    return v;
  };
  model::neural_model m;
  m.band_centres = {0, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 352, 480};
  m.bands = static_cast<std::uint32_t>(m.band_centres.size());
  m.hidden = hidden;
  m.gain_floor = 0.0316f;
  m.feature_offset = 3.0f;
  m.feature_scale = 1.0f / 3.0f;
  m.band_flatness = band_flatness;
  m.flatness_scale = 0.5f;
  const std::size_t b = m.bands;
  const std::size_t h = hidden;
  m.input_weights = weights(h * model::input_width(m), 0.5f);
  m.input_bias = weights(h, 0.1f);
  for (auto* layer : {&m.gru1, &m.gru2}) {
    layer->input_weights = weights(3 * h * h, 0.5f);
    layer->recurrent_weights = weights(3 * h * h, 0.5f);
    layer->input_bias = weights(3 * h, 0.1f);
    layer->recurrent_bias = weights(3 * h, 0.1f);
  }
  m.output_weights = weights(b * 2 * h, 0.5f);
  m.output_bias = std::vector<float>(b, output_bias);
  if (deep_filter_bins != 0) {
    m.band_flatness = true;
    m.input_weights = weights(h * model::input_width(m), 0.5f);
    m.deep_filter_bins = deep_filter_bins;
    m.deep_filter_order = 3;
    const std::size_t taps = 2 * std::size_t{deep_filter_bins} * m.deep_filter_order;
    m.deep_filter_weights = weights(taps * 2 * h, 0.1f);
    m.deep_filter_bias = weights(taps, 0.1f);
  }
  return m;
}

// A neural model written to a file of the test's own, named `name`.wpkg in the test's temporary
// folder, removed again at the end of the test.
class neural_model_file {
 public:
  neural_model_file(const std::string& name, const model::neural_model& model)
      : path_(std::filesystem::path(testing::TempDir()) / (name + ".wpkg")) {
    const auto bytes = model::write_neural_model(model);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~neural_model_file() { std::filesystem::remove(path_); }
  neural_model_file(const neural_model_file&) = delete;
  neural_model_file& operator=(const neural_model_file&) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace hushwell::runtime_tests
