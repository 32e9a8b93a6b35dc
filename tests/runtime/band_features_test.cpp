// The neural denoiser's band view: log energies as the model file defines them, a flatness near
// zero for an even spectrum and far below it for harmonics, silence without NaN, and gains
// spread back over the bins so that one gain everywhere stays that gain.

#include "band_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "runtime/neural_test_model.h"

namespace {

using hushwell::cpu_runtime::band_features;

constexpr std::size_t bins = 481;

std::vector<float> features_of(const hushwell::model::neural_model& m,
                               const std::vector<std::complex<float>>& spectrum) {
  band_features bands(m);
  std::vector<float> out(hushwell::model::input_width(m));
  bands.compute(spectrum, out);
  return out;
}

TEST(BandFeatures, AnEvenSpectrumHasItsEnergiesAndNoFlatnessToSpeakOf) {
  const auto m = hushwell::runtime_tests::make_neural_model(4, 1, 0.0f, true);
  const std::vector<std::complex<float>> spectrum(bins, {3.0f, 4.0f});  // power 25 in every bin
  const auto f = features_of(m, spectrum);
  ASSERT_EQ(f.size(), 2 * m.bands);
  for (std::size_t b = 0; b < m.bands; ++b) {
    // A triangle's weights sum to half the distance between its neighbours' centres, counting
    // a centre at either end once.
    const double below = b == 0 ? 1.0 : m.band_centres[b] - m.band_centres[b - 1];
    const double above = b + 1 == m.bands ? 1.0 : m.band_centres[b + 1] - m.band_centres[b];
    const double weight = (below + above) / 2;
    EXPECT_NEAR(f[b], (std::log10(25.0 * weight + m.energy_epsilon) + 3.0) / 3.0, 1e-5) << b;
    EXPECT_NEAR(f[m.bands + b], 0.0f, 1e-5f) << b;
  }
}

TEST(BandFeatures, HarmonicsLowerTheFlatnessOfTheBandsTheyAreResolvedIn) {
  const auto m = hushwell::runtime_tests::make_neural_model(4, 1, 0.0f, true);
  std::vector<std::complex<float>> spectrum(bins, {0.01f, 0.0f});
  for (std::size_t k = 0; k < bins; k += 4) spectrum[k] = {10.0f, 0.0f};  // a 200 Hz comb
  const auto f = features_of(m, spectrum);
  // Bands 96 bins and wider hold many harmonics, each far above the floor between them.
  for (std::size_t b = 11; b < m.bands; ++b) EXPECT_LT(f[m.bands + b], -2.0f) << b;
}

TEST(BandFeatures, SilenceGivesFiniteFeaturesAndAVersion2ModelOnlyItsEnergies) {
  const std::vector<std::complex<float>> silence(bins);
  for (const bool band_flatness : {false, true}) {
    const auto m = hushwell::runtime_tests::make_neural_model(4, 1, 0.0f, band_flatness);
    const auto f = features_of(m, silence);
    ASSERT_EQ(f.size(), band_flatness ? 2 * m.bands : m.bands);
    for (std::size_t i = 0; i < f.size(); ++i) {
      const double expected =
          i < m.bands ? (std::log10(double{m.energy_epsilon}) + 3.0) / 3.0 : 0.0;
      EXPECT_NEAR(f[i], expected, 1e-5) << i;
    }
  }
}

TEST(BandFeatures, OneGainOnEveryBandIsThatGainOnEveryBin) {
  const auto m = hushwell::runtime_tests::make_neural_model(4, 1, 0.0f);
  const band_features bands(m);
  const std::vector<float> gains(m.bands, 0.25f);
  std::vector<float> bin_gains(bins, -1.0f);
  bands.spread(gains, bin_gains);
  for (std::size_t k = 0; k < bins; ++k) EXPECT_FLOAT_EQ(bin_gains[k], 0.25f) << k;
}

}  // namespace
