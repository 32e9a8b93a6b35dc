#include "neural_denoiser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hushwell_sample_guard.h"

namespace hushwell::cpu_runtime {
namespace {

float sigmoid(float x) {
  return 1.0f / (1.0f + std::exp(-x));
}

// The largest |sum| of an affine layer over inputs within +-input_bound, in double (no overflow).
double largest_sum(const std::vector<float>& weights, const std::vector<float>& bias,
                   double input_bound) {
  const std::size_t cols = bias.empty() ? 0 : weights.size() / bias.size();
  double largest = 0.0;
  for (std::size_t r = 0; r < bias.size(); ++r) {
    double sum = std::abs(double{bias[r]});
    for (std::size_t c = 0; c < cols; ++c) sum += std::abs(double{weights[r * cols + c]});
    largest = std::max(largest, sum * std::max(input_bound, 1.0));
  }
  return largest;
}

// Whether every sum of the network stays finite in float arithmetic, with room for rounding:
// features lie within +-band_features::largest_feature, the input layer's tanh and both GRU
// states within +-1. Past the sums, sigmoid and tanh stay finite for any finite argument.
bool sums_stay_finite(const model::neural_model& m) {
  constexpr double largest_safe_sum = 1e30;
  const double feature = band_features::largest_feature;
  const auto gru = [](const model::gru_layer& layer) {
    return largest_sum(layer.input_weights, layer.input_bias, 1.0) +
           largest_sum(layer.recurrent_weights, layer.recurrent_bias, 1.0);
  };
  return largest_sum(m.input_weights, m.input_bias, feature) < largest_safe_sum &&
         gru(m.gru1) < largest_safe_sum && gru(m.gru2) < largest_safe_sum &&
         largest_sum(m.output_weights, m.output_bias, 1.0) < largest_safe_sum &&
         largest_sum(m.deep_filter_weights, m.deep_filter_bias, 1.0) < largest_safe_sum;
}

}  // namespace

neural_denoiser::neural_denoiser(model::neural_model model)
    : m_(std::move(model)),
      fft_(m_.window_samples),
      window_(m_.window_samples),
      history_(m_.window_samples, 0.0f),
      overlap_(m_.frame_samples, 0.0f),
      frame_(m_.window_samples),
      spectrum_(m_.window_samples / 2 + 1),
      bands_(m_),
      features_(model::input_width(m_)),
      band_gain_(m_.bands),
      bin_gain_(m_.window_samples / 2 + 1),
      layer_in_(m_.hidden),
      states_(2 * m_.hidden, 0.0f),
      gates_(6 * m_.hidden),
      past_(std::size_t{m_.deep_filter_order} * m_.deep_filter_bins),
      taps_(2 * std::size_t{m_.deep_filter_order} * m_.deep_filter_bins) {
  sums_stay_finite_ = sums_stay_finite(m_);
  input_ = dense_layer(m_.input_weights, m_.input_bias);
  output_ = dense_layer(m_.output_weights, m_.output_bias);
  deep_filter_ = dense_layer(m_.deep_filter_weights, m_.deep_filter_bias);
  gru1_ = {dense_layer(m_.gru1.input_weights, m_.gru1.input_bias),
           dense_layer(m_.gru1.recurrent_weights, m_.gru1.recurrent_bias)};
  gru2_ = {dense_layer(m_.gru2.input_weights, m_.gru2.input_bias),
           dense_layer(m_.gru2.recurrent_weights, m_.gru2.recurrent_bias)};
  for (std::size_t n = 0; n < window_.size(); ++n) {
    const double phase =
        2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(window_.size());
    window_[n] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(phase)));
  }
}

void neural_denoiser::gru_step(const gru_layers& layer, const float* input, float* state) {
  const std::size_t h = m_.hidden;
  float* from_input = gates_.data();
  float* from_state = gates_.data() + 3 * h;
  layer.input.apply(input, from_input);
  layer.recurrent.apply(state, from_state);
  for (std::size_t i = 0; i < h; ++i) {
    const float reset = sigmoid(from_input[i] + from_state[i]);
    const float update = sigmoid(from_input[h + i] + from_state[h + i]);
    const float candidate = std::tanh(from_input[2 * h + i] + reset * from_state[2 * h + i]);
    state[i] = (1.0f - update) * candidate + update * state[i];
  }
}

// From spectrum_ to bin_gain_.
void neural_denoiser::band_gains() {
  bands_.compute(spectrum_, features_);
  input_.apply(features_.data(), layer_in_.data());
  for (auto& v : layer_in_) v = std::tanh(v);
  float* state1 = states_.data();
  float* state2 = states_.data() + m_.hidden;
  gru_step(gru1_, layer_in_.data(), state1);
  gru_step(gru2_, state1, state2);
  output_.apply(states_.data(), band_gain_.data());
  for (auto& g : band_gain_) g = m_.gain_floor + (1.0f - m_.gain_floor) * sigmoid(g);
  // The lowest band (DC up to the second band's centre) holds no voice of its own, only what a
  // fundamental in the band above spreads into it, so it opens no further than that band: a
  // rumble, which puts most of its power there, goes when the rest of the noise goes.
  band_gain_[0] = std::min(band_gain_[0], band_gain_[1]);
  bands_.spread(band_gain_, bin_gain_);
  if (!taps_.empty()) {
    deep_filter_.apply(states_.data(), taps_.data());
    for (auto& c : taps_) c = std::tanh(c);
  }
}

// Adds to bins 1..K of the gained spectrum_ their filter over the unfiltered past_.
void neural_denoiser::deep_filter() {
  const std::size_t bins = m_.deep_filter_bins;
  const std::size_t order = m_.deep_filter_order;
  for (std::size_t k = 0; k < bins; ++k) {
    const float* c = taps_.data() + 2 * k * order;
    float re = 0.0f, im = 0.0f;
    for (std::size_t i = 0; i < order; ++i) {
      // Written out: std::complex's product checks for infinities on every call.
      const std::complex<float> x = past_[i * bins + k];
      re += c[2 * i] * x.real() - c[2 * i + 1] * x.imag();
      im += c[2 * i] * x.imag() + c[2 * i + 1] * x.real();
    }
    spectrum_[k + 1] += std::complex<float>(re, im);
  }
}

void neural_denoiser::process(const float* input, float* output) {
  const std::size_t hop = m_.frame_samples;
  const std::size_t size = m_.window_samples;
  std::copy(history_.begin() + static_cast<std::ptrdiff_t>(hop), history_.end(), history_.begin());
  for (std::size_t i = 0; i < hop; ++i) {
    history_[size - hop + i] = denoiser_sample(input[i]);
  }
  for (std::size_t n = 0; n < size; ++n) frame_[n] = history_[n] * window_[n];
  fft_.forward(frame_.data(), spectrum_.data());
  band_gains();
  if (!past_.empty()) {
    // One frame older each: the oldest drops out, this frame's bins 1..K come first.
    const auto bins = static_cast<std::ptrdiff_t>(m_.deep_filter_bins);
    std::copy_backward(past_.begin(), past_.end() - bins, past_.end());
    std::copy(spectrum_.begin() + 1, spectrum_.begin() + 1 + bins, past_.begin());
  }
  for (std::size_t k = 0; k < spectrum_.size(); ++k) spectrum_[k] *= bin_gain_[k];
  if (!past_.empty()) deep_filter();
  if (first_frame_) {
    // The first frame after a reset is half silence, a start the network never met in
    // training: what it leaves in the state slows the first second's noise removal, so the
    // second frame starts afresh, as every training segment does.
    first_frame_ = false;
    std::fill(states_.begin(), states_.end(), 0.0f);
    std::fill(past_.begin(), past_.end(), std::complex<float>{});
  }
  fft_.inverse(spectrum_.data(), frame_.data());
  const float scale = 1.0f / static_cast<float>(size);
  for (std::size_t i = 0; i < hop; ++i) {
    output[i] = overlap_[i] + frame_[i] * scale * window_[i];
    overlap_[i] = frame_[hop + i] * scale * window_[hop + i];
  }
}

void neural_denoiser::reset() {
  std::fill(history_.begin(), history_.end(), 0.0f);
  std::fill(overlap_.begin(), overlap_.end(), 0.0f);
  std::fill(states_.begin(), states_.end(), 0.0f);
  std::fill(past_.begin(), past_.end(), std::complex<float>{});
  first_frame_ = true;
}

bool neural_denoiser::passes_load_check() {
  if (!sums_stay_finite_) return false;
  // As Run computes: subnormals flushed.
  const scoped_flush_denormals flush;
  // Seeded noise and a tone at speech level, then the same at the largest sample a denoiser
  // takes, then silence, which plays out what the loud frames left.
  std::vector<float> input(m_.frame_samples), output(m_.frame_samples);
  std::uint32_t state = 0x2545F491u;
  bool finite = true;
  for (const float level : {0.1f, 0.1f, largest_denoiser_sample, largest_denoiser_sample, 0.0f}) {
    for (std::size_t n = 0; n < input.size(); ++n) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const float noise = static_cast<float>(state) / 4294967296.0f - 0.5f;
      const float tone = (n / 40) % 2 == 0 ? 0.5f : -0.5f;
      input[n] = level * (noise + tone);
    }
    process(input.data(), output.data());
    finite = finite && std::all_of(output.begin(), output.end(),
                                   [](float sample) { return std::isfinite(sample); });
  }
  reset();
  return finite;
}

}  // namespace hushwell::cpu_runtime
