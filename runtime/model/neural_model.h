#pragma once
// Model file formats version 2, 3 and 5: the neural denoiser's network and feature pipeline. They
// are written as version 4 (model_file.h: these fields sealed with a size and a checksum).
//
// Layout, little-endian, header then float32 arrays in this order:
//   offset 0   8 bytes  magic "HWDNMODL"
//   offset 8   u32      format version, 2, 3 or 5
//   offset 12  u32      sample rate in Hz (48000)
//   offset 16  u32      hop: samples per frame (480)
//   offset 20  u32      analysis window in samples (960: square-root Hann, periodic)
//   offset 24  u32      band count B (2 to 64)
//   offset 28  u32      recurrent width H (1 to 512)
//   offset 32  f32      gain floor, linear (0 < floor < 1): the deepest cut the network can ask
//   offset 36  f32      feature offset
//   offset 40  f32      feature scale: feature = (log10(band energy + epsilon) + offset) x scale
//   offset 44  f32      energy epsilon (> 0)
//   versions 3 and 5:
//   offset 48  f32      flatness scale (> 0): a second feature per band, scale x (mean over the
//                       band's bins of ln(power + epsilon) - ln(mean power + epsilon)), both means
//                       weighted by the band's triangle; harmonics make it low, noise does not
//   version 5 only:
//   offset 52  u32      deep filter bins K (1 to window / 2 - 1): bins 1 to K are filtered
//   offset 56  u32      deep filter order N (1 to 8): taps over the current and N - 1 past frames
//   then       u32 x B  band centre bins: 0 first, window / 2 last, rising; triangular bands
//   then f32: input layer H x F and H, F the features (B, or 2B in versions 3 and 5: energies
//   first); two GRU layers, each input weights 3H x H, recurrent weights 3H x H, input bias 3H,
//   recurrent bias 3H (gate order reset, update, new); output layer B x 2H (both GRU layers'
//   states) and B; version 5: the deep filter layer 2KN x 2H and 2KN (per bin, per tap from the
//   current frame back, real then imaginary part). Matrices row-major, one row per output.
//   Version 5's bins k = 1..K come out as gain(k) X_t(k) + sum_i c_i(k) X_(t-i)(k), each part of
//   c = tanh(the deep filter layer's sum) and X the unfiltered spectrum of frame t - i.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "denoiser_model.h"

namespace hushwell::model {

inline constexpr std::uint32_t neural_format_version = 2;
inline constexpr std::uint32_t neural_flatness_format_version = 3;
inline constexpr std::uint32_t neural_deep_filter_format_version = 5;
inline constexpr std::uint32_t longest_deep_filter = 8;
inline constexpr std::uint32_t neural_window_samples = 960;
inline constexpr std::uint32_t most_bands = 64;
inline constexpr std::uint32_t widest_recurrent = 512;

struct gru_layer {
  std::vector<float> input_weights;      // 3H x input width
  std::vector<float> recurrent_weights;  // 3H x H
  std::vector<float> input_bias;         // 3H
  std::vector<float> recurrent_bias;     // 3H
};

struct neural_model {
  std::uint32_t sample_rate_hz = supported_sample_rate_hz;
  std::uint32_t frame_samples = supported_frame_samples;
  std::uint32_t window_samples = neural_window_samples;
  std::uint32_t bands = 0;
  std::uint32_t hidden = 0;
  float gain_floor = 0.0f;
  float feature_offset = 0.0f;
  float feature_scale = 1.0f;
  float energy_epsilon = 1e-10f;
  bool band_flatness = false;  // version 3: each band's flatness follows the band energies
  float flatness_scale = 1.0f;
  std::vector<std::uint32_t> band_centres;
  std::vector<float> input_weights;  // H x input_width
  std::vector<float> input_bias;     // H
  gru_layer gru1;
  gru_layer gru2;
  std::vector<float> output_weights;  // B x 2H
  std::vector<float> output_bias;     // B
  // Version 5 (0 bins: none). Needs band flatness.
  std::uint32_t deep_filter_bins = 0;
  std::uint32_t deep_filter_order = 0;
  std::vector<float> deep_filter_weights;  // 2KN x 2H
  std::vector<float> deep_filter_bias;     // 2KN
};

// The layout a model is written as: 2, 3 (band flatness) or 5 (band flatness, deep filter).
std::uint32_t neural_layout(const neural_model& m);

// Features into the network's input layer: one or two per band.
inline std::size_t input_width(const neural_model& m) {
  return m.band_flatness ? 2 * std::size_t{m.bands} : m.bands;
}

bool is_neural_version(std::uint32_t version);

// Reads a version 2 or 3 file, or a version 4 file that seals layout 2, 3 or 5; the checks and
// their order follow read_model's.
std::variant<neural_model, read_error> read_neural_model(std::span<const std::uint8_t> bytes);
// The fields of layout 2, 3 or 5 from its offset 12 on.
std::variant<neural_model, read_error> read_neural_fields(std::uint32_t layout,
                                                          std::span<const std::uint8_t> fields);

// Writes version 4, as every writer does; write_unchecked_neural_model the same model bare, as
// its layout (neural_layout; a bare layout 5 does not load, it is for sealing and tests).
std::vector<std::uint8_t> write_neural_model(const neural_model& model);
std::vector<std::uint8_t> write_unchecked_neural_model(const neural_model& model);

// The format version of a file that starts with the magic, else 0.
std::uint32_t file_version(std::span<const std::uint8_t> bytes);

}  // namespace hushwell::model
