#pragma once
// Drives an engine with a stream the way hosts do: blocks of changing length.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "denoiser_channel.h"

namespace hushwell::test {

enum class block_pattern {
  fixed,              // all max_block long
  random,             // uniform in 1..max_block
  random_and_longer,  // ... with one block in 16 longer than max_block (up to three times), as
                      // some hosts send despite their promise
};

// Block lengths that add up to `total`.
inline std::vector<std::uint32_t> block_lengths(std::size_t total, std::uint32_t max_block,
                                                block_pattern pattern, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<std::uint32_t> within(1, max_block);
  std::uniform_int_distribution<std::uint32_t> above(max_block + 1, 3 * max_block);
  std::vector<std::uint32_t> lengths;
  for (std::size_t covered = 0; covered < total;) {
    std::uint32_t length = max_block;
    if (pattern == block_pattern::random) length = within(generator);
    if (pattern == block_pattern::random_and_longer) {
      length = generator() % 16 == 0 ? above(generator) : within(generator);
    }
    length = static_cast<std::uint32_t>(std::min<std::size_t>(length, total - covered));
    lengths.push_back(length);
    covered += length;
  }
  return lengths;
}

struct driven_stream {
  std::vector<float> output;          // NaN where process answered false
  std::size_t refused_blocks = 0;     // process answered false
  bool refusal_wrote_output = false;  // ... and yet wrote to a separate output array
};

// Feeds `input` through `engine` in blocks of `lengths`, in place when asked.
inline driven_stream drive(hushwell::denoiser_channel& engine, const std::vector<float>& input,
                           const std::vector<std::uint32_t>& lengths, bool in_place = false) {
  constexpr float unwritten = std::numeric_limits<float>::quiet_NaN();
  driven_stream result;
  result.output.assign(input.size(), unwritten);
  std::size_t position = 0;
  for (const std::uint32_t length : lengths) {
    float* output = result.output.data() + position;
    const float* source = input.data() + position;
    if (in_place) source = std::copy_n(source, length, output) - length;
    if (!engine.process(length, source, output)) {
      ++result.refused_blocks;
      if (!in_place && std::any_of(output, output + length, [](float v) { return v == v; })) {
        result.refusal_wrote_output = true;
      }
      std::fill_n(output, length, unwritten);
    }
    position += length;
  }
  return result;
}

}  // namespace hushwell::test
