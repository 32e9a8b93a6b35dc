// The neural denoiser's real FFT against the DFT's definition at its 960 points (and a few
// other even lengths); the inverse undoes the forward; odd lengths are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "real_fft.h"

namespace {

using hushwell::cpu_runtime::real_fft;

TEST(RealFft, MatchesTheDefinitionAndInverts) {
  for (std::size_t length : {2u, 12u, 60u, 960u}) {
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n) {
      x[n] = static_cast<float>(std::sin(0.37 * static_cast<double>(n)) + 0.001 * n);
    }
    // A real signal's upper bins mirror the lower ones as conjugates, so bins 0 to length / 2
    // suffice: 481 of them for 960 samples.
    std::vector<std::complex<float>> bins(length / 2 + 1);
    real_fft transform(length);
    transform.forward(x.data(), bins.data());
    float worst = 0.0f;
    for (std::size_t k = 0; k < bins.size(); ++k) {
      std::complex<double> sum = 0.0;
      for (std::size_t n = 0; n < length; ++n) {
        // The reduction modulo the length keeps the reference angle below one turn, where double
        // precision loses least.
        const double turns = static_cast<double>(n * k % length) / static_cast<double>(length);
        sum += static_cast<double>(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * turns);
      }
      worst = std::max(worst, static_cast<float>(std::abs(sum - std::complex<double>(bins[k]))));
    }
    EXPECT_LT(worst, 1e-3f) << length;
    std::vector<float> back(length);
    transform.inverse(bins.data(), back.data());
    worst = 0.0f;
    for (std::size_t n = 0; n < length; ++n) {
      // The round trip comes back multiplied by the length, as the inverse leaves the scaling to
      // its caller.
      worst = std::max(worst, std::abs(back[n] / static_cast<float>(length) - x[n]));
    }
    EXPECT_LT(worst, 1e-5f) << length;
  }
}

TEST(RealFft, RefusesOddAndZeroLengths) {
  // Zero is even, so a test for odd lengths alone would let it through.
  EXPECT_THROW(real_fft(0), std::invalid_argument);
  EXPECT_THROW(real_fft(7), std::invalid_argument);
  // An odd length right next to the 960 that is accepted above.
  EXPECT_THROW(real_fft(961), std::invalid_argument);
}

}  // namespace
