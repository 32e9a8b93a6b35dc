// The CPU runtime's FFT against the DFT's definition, for the neural denoiser's 960 points and
// for each radix alone; the inverse undoes the forward; other lengths are refused.

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "fft.h"

namespace {

using hushwell::cpu_runtime::fft;

std::vector<std::complex<float>> signal_of(std::size_t length) {
  std::vector<std::complex<float>> x(length);
  for (std::size_t n = 0; n < length; ++n) {
    // Neither frequency fits a whole number of turns into the lengths used, and the ramp adds a
    // trend, so the signal is not confined to a few bins. The real and imaginary parts differ,
    // which would expose a swap of the two.
    x[n] = {static_cast<float>(std::sin(0.37 * static_cast<double>(n)) + 0.001 * n),
            static_cast<float>(std::cos(1.3 * static_cast<double>(n)))};
  }
  return x;
}

TEST(Fft, MatchesTheDefinitionAndInvertsForEveryRadixMix) {
  for (std::size_t length : {2u, 3u, 4u, 5u, 8u, 12u, 15u, 60u, 960u}) {
    const auto x = signal_of(length);
    auto y = x;
    fft transform(length);
    transform.forward(y.data());
    float worst = 0.0f;
    for (std::size_t k = 0; k < length; ++k) {
      std::complex<double> sum = 0.0;
      for (std::size_t n = 0; n < length; ++n) {
        // Taking n * k modulo the length keeps the angle within one turn, and so precise: for 960
        // points, 959 * 959 = 919681 leaves 1.
        const double turns = static_cast<double>(n * k % length) / static_cast<double>(length);
        sum += std::complex<double>(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * turns);
      }
      worst = std::max(worst, static_cast<float>(std::abs(sum - std::complex<double>(y[k]))));
    }
    EXPECT_LT(worst, 1e-4f) << length;
    transform.inverse(y.data());
    worst = 0.0f;
    for (std::size_t n = 0; n < length; ++n) {
      // The inverse does not scale, so a round trip returns the input times the length.
      worst = std::max(worst, std::abs(y[n] / static_cast<float>(length) - x[n]));
    }
    EXPECT_LT(worst, 1e-5f) << length;
  }
}

TEST(Fft, RefusesLengthsWithOtherFactors) {
  EXPECT_THROW(fft(0), std::invalid_argument);
  EXPECT_THROW(fft(7), std::invalid_argument);
  // 6720 is mostly made of accepted factors; the 7 left over must still cause the refusal.
  EXPECT_THROW(fft(960 * 7), std::invalid_argument);
}

}  // namespace
