/*
 * Sums a complex spectrum into bounded per-band features and spreads per-band values back over the
 * bins. One walk over the triangles, for_each_band_bin, serves both directions and also the
 * constructor, which sums each triangle's weights once. compute() keeps its running sums in
 * members, so calls on one object must not overlap.
 */
#include "band_features.h"

#include <algorithm>
#include <cmath>

namespace hushwell::cpu_runtime {

band_features::band_features(const model::neural_model& m)
    : centres_(m.band_centres),
      epsilon_(m.energy_epsilon),
      offset_(m.feature_offset),
      scale_(m.feature_scale),
      flatness_(m.band_flatness),
      flatness_scale_(m.flatness_scale),
      energy_(m.bands),
      log_mean_(m.bands),
      weight_(m.bands, 0.0f) {
  for_each_band_bin(
      [this](std::size_t band, std::size_t, float weight) { weight_[band] += weight; });
}

template <typename Visit>
void band_features::for_each_band_bin(Visit visit) const {
  const auto& centres = centres_;
  const std::size_t bands = centres.size();
  for (std::size_t b = 0; b + 1 < bands; ++b) {
    const float width = static_cast<float>(centres[b + 1] - centres[b]);
    for (std::uint32_t k = centres[b]; k < centres[b + 1]; ++k) {
      // A bin's two weights add up to 1: with centres 4 and 8, bin 5 has share 0.25 and gives 0.75
      // to the lower band, 0.25 to the upper.
      const float share = static_cast<float>(k - centres[b]) / width;
      visit(b, k, 1.0f - share);
      visit(b + 1, k, share);
    }
  }
  // The half-open ranges above leave out the last centre, which belongs wholly to the last band.
  // There must be at least one centre, or bands - 1 wraps.
  visit(bands - 1, centres[bands - 1], 1.0f);
}

void band_features::compute(std::span<const std::complex<float>> spectrum,
                            std::span<float> features) {
  const std::size_t bands = centres_.size();
  const float epsilon = epsilon_;
  std::fill(energy_.begin(), energy_.end(), 0.0f);
  std::fill(log_mean_.begin(), log_mean_.end(), 0.0f);
  for_each_band_bin([&](std::size_t band, std::size_t bin, float weight) {
    const float power = std::norm(spectrum[bin]);
    energy_[band] += weight * power;
    if (flatness_) log_mean_[band] += weight * std::log(power + epsilon);
  });
  // Double precision and a clamp: a finite but huge input (whose power overflows a float)
  // still gives a finite feature, so the recurrent state never turns NaN.
  const auto bounded = [](double feature) {
    // std::clamp would pass NaN through, so it becomes 0 first; an infinite log mean less an
    // infinite log energy gives one.
    return static_cast<float>(
        std::clamp(std::isnan(feature) ? 0.0 : feature, -largest_feature, largest_feature));
  };
  for (std::size_t b = 0; b < bands; ++b) {
    const double energy = energy_[b];
    features[b] = bounded((std::log10(energy + epsilon) + offset_) * scale_);
    if (flatness_) {
      const double weight = weight_[b];
      // Mean of the logs minus log of the mean: near 0 when the band's bins have equal power,
      // negative before scaling when a few dominate.
      features[bands + b] =
          bounded(flatness_scale_ * (log_mean_[b] / weight - std::log(energy / weight + epsilon)));
    }
  }
}

void band_features::spread(std::span<const float> band_values, std::span<float> bins) const {
  std::fill(bins.begin(), bins.end(), 0.0f);
  for_each_band_bin([&](std::size_t band, std::size_t bin, float weight) {
    // Bins outside the first and last centres keep 0.
    bins[bin] += weight * band_values[band];
  });
}

}  // namespace hushwell::cpu_runtime
