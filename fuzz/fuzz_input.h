#pragma once
// The fuzzer's bytes read as a series of choices, front to back. An exhausted input reads as
// zeros, so that every byte string is a valid input and a seed needs only its first choices.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hushwell::fuzz {

class fuzz_input {
 public:
  explicit fuzz_input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool exhausted() const { return position_ >= bytes_.size(); }

  std::uint8_t byte() { return exhausted() ? 0 : bytes_[position_++]; }
  bool flag() { return (byte() & 1) != 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }
  std::uint64_t u64() { return little_endian(8); }
  double f64() { return std::bit_cast<double>(u64()); }

  // In [0, count) for count > 0: one byte when count fits in one, else four.
  std::uint32_t below(std::uint32_t count) { return (count <= 256 ? byte() : u32()) % count; }

  template <typename T, std::size_t N>
  const T& pick(const T (&choices)[N]) {
    return choices[below(static_cast<std::uint32_t>(N))];
  }

  // The next `count` bytes, fewer at the end of the input.
  std::span<const std::uint8_t> take(std::size_t count) {
    const std::size_t start = position_;
    const std::size_t left = bytes_.size() - start;
    position_ += count < left ? count : left;
    return bytes_.subspan(start, position_ - start);
  }

 private:
  std::uint64_t little_endian(int byte_count) {
    std::uint64_t value = 0;
    for (int i = 0; i < byte_count; ++i) value |= std::uint64_t{byte()} << (8 * i);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// A deterministic 32-bit hash, for test signals and padding derived from a few input bytes.
inline std::uint32_t mix_bits(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  value ^= value >> 33;
  return static_cast<std::uint32_t>(value);
}

}  // namespace hushwell::fuzz
