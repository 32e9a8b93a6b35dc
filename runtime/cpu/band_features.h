#pragma once
// The neural denoiser's view of a spectrum: triangular bands, ERB-spaced, each bin between two
// centres shared by both in proportion. Per frame, each band's log energy and, for version 3
// models, its spectral flatness (low where harmonics stand out, near zero for noise); and the
// way back, band gains spread over the bins by the same triangles.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/neural_model.h"

namespace hushwell::cpu_runtime {

class band_features {
 public:
  // Every feature lies within +-largest_feature, whatever the spectrum.
  static constexpr double largest_feature = 100.0;

  // Takes every buffer it will use; compute() and spread() allocate nothing.
  explicit band_features(const model::neural_model& m);

  // spectrum: window / 2 + 1 bins; features: model::input_width values, energies first.
  void compute(std::span<const std::complex<float>> spectrum, std::span<float> features);

  // band_values: one per band; bins: window / 2 + 1, each the triangles' mix of its bands.
  void spread(std::span<const float> band_values, std::span<float> bins) const;

 private:
  // Calls visit(band, bin, weight) for every bin of every band.
  template <typename Visit>
  void for_each_band_bin(Visit visit) const;

  std::vector<std::uint32_t> centres_;
  float epsilon_, offset_, scale_;
  bool flatness_;
  float flatness_scale_;
  std::vector<float> energy_;    // B: triangle-weighted power
  std::vector<float> log_mean_;  // B: triangle-weighted ln(power + epsilon)
  std::vector<float> weight_;    // B: each triangle's sum of weights
};

}  // namespace hushwell::cpu_runtime
