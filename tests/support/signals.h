#pragma once
// Test signals and their comparison.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hushwell::test {

// `samples` of a sum of sines at `rate_hz`, all below 40 % of `band_rate_hz` (pass the lowest
// rate the signal goes through, so that no converter touches its band), peak below 1; the
// phases come from `seed`.
std::vector<float> band_limited_signal(std::uint32_t rate_hz, std::uint32_t band_rate_hz,
                                       std::size_t samples, std::uint32_t seed);

// `count` uniforms on [-0.5, 0.5) from a 32-bit xorshift started at `seed` (not 0): the same
// on every run and every platform.
std::vector<float> xorshift_uniforms(std::size_t count, std::uint32_t seed);

// Energy of `actual - reference` relative to the energy of `reference`, in dB (more negative
// is better); the spans must be of equal length.
double error_db(std::span<const float> reference, std::span<const float> actual);

}  // namespace hushwell::test
