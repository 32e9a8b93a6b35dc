/*
 * Synthesizes repeatable test input, as a sum of sines or as seeded noise, and measures in dB how
 * far one signal strays from another.
 */
#include "signals.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace hushwell::test {

std::vector<float> band_limited_signal(std::uint32_t rate_hz, std::uint32_t band_rate_hz,
                                       std::size_t samples, std::uint32_t seed) {
  // Spread over the band, none a multiple of another.
  constexpr double band_fractions[] = {0.011, 0.043, 0.087, 0.151, 0.223, 0.307, 0.397};
  // Seven sines of 0.12 reach 0.84 at most, even where all their crests coincide.
  constexpr double amplitude = 0.12;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> phase_of(0.0, 2.0 * std::numbers::pi);
  std::vector<double> signal(samples, 0.0);
  for (const double fraction : band_fractions) {
    // Radians per sample: with a band rate of 16000 the 0.397 tone lies at 6352 Hz, whatever
    // rate_hz is.
    const double step = 2.0 * std::numbers::pi * fraction * band_rate_hz / rate_hz;
    const double phase = phase_of(random);
    for (std::size_t i = 0; i < samples; ++i) signal[i] += amplitude * std::sin(phase + step * i);
  }
  return {signal.begin(), signal.end()};
}

std::vector<float> xorshift_uniforms(std::size_t count, std::uint32_t seed) {
  std::vector<float> values(count);
  // A zero state would stay zero through the shifts and xors, making each value -0.5.
  std::uint32_t state = seed;
  for (auto& value : values) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    value = static_cast<float>(state) / 4294967296.0f - 0.5f;
  }
  return values;
}

double error_db(std::span<const float> reference, std::span<const float> actual) {
  double signal_energy = 0.0;
  double error_energy = 0.0;
  for (std::size_t i = 0; i < reference.size() && i < actual.size(); ++i) {
    signal_energy += double(reference[i]) * reference[i];
    const double error = double(actual[i]) - reference[i];
    error_energy += error * error;
  }
  // Tested before the division, so that two silent or empty signals give minus infinity, not the
  // NaN of 0/0.
  if (error_energy == 0.0) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(error_energy / signal_energy);
}

}  // namespace hushwell::test
