/*
 * Computes complex transforms of a fixed length by splitting it into small radices. The
 * constructor plans the stages and fills one twiddle table; forward() then runs them in order,
 * each reading one buffer and writing the other, and inverse() wraps forward() in conjugations.
 * The work buffer is shared, so calls on one object must not overlap.
 */
#include "fft.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace hushwell::cpu_runtime {
namespace {

using complex = std::complex<float>;

std::complex<double> unit(double turns) {
  return std::polar(1.0, -2.0 * std::numbers::pi * turns);
}

}  // namespace

fft::fft(std::size_t length) : length_(length), work_(length) {
  if (length == 0) throw std::invalid_argument("fft length 0");
  for (std::size_t radix = 2; radix < roots_.size(); ++radix) {
    for (std::size_t k = 0; k < radix; ++k) {
      roots_[radix][k] = complex(unit(static_cast<double>(k) / static_cast<double>(radix)));
    }
  }
  std::size_t rest = length;
  std::size_t stride = 1;
  while (rest > 1) {
    std::size_t radix = 0;
    // 4 comes before 2 to make fewer stages: 960 splits into 4, 4, 4, 3, 5, with strides 1, 4, 16,
    // 64, 192.
    for (std::size_t r : {4, 2, 3, 5}) {
      if (rest % r == 0) {
        radix = r;
        break;
      }
    }
    if (radix == 0) throw std::invalid_argument("fft length has a prime factor above 5");
    const std::size_t m = rest / radix;
    // The table's size before this stage's entries are appended is where they start.
    stages_.push_back({radix, rest, stride, twiddles_.size()});
    for (std::size_t p = 0; p < m; ++p) {
      for (std::size_t k = 0; k < radix; ++k) {
        twiddles_.emplace_back(unit(static_cast<double>(p * k) / static_cast<double>(rest)));
      }
    }
    rest = m;
    stride *= radix;
  }
}

void fft::forward(complex* data) {
  complex* x = data;
  complex* y = work_.data();
  for (const auto& st : stages_) {
    const std::size_t m = st.span / st.radix;
    const complex* tw = twiddles_.data() + st.twiddle;
    const auto& roots = roots_[st.radix];
    std::array<complex, 5> in{};
    for (std::size_t p = 0; p < m; ++p) {
      for (std::size_t q = 0; q < st.stride; ++q) {
        for (std::size_t j = 0; j < st.radix; ++j) in[j] = x[q + st.stride * (p + j * m)];
        // The radix-point DFT from its definition: for 2 to 5 points the general form costs
        // little, and one code path serves every radix.
        for (std::size_t k = 0; k < st.radix; ++k) {
          complex sum = in[0];
          for (std::size_t j = 1; j < st.radix; ++j) sum += in[j] * roots[(j * k) % st.radix];
          // Inputs lie m points apart but outputs go side by side, which leaves the result in
          // natural order without a bit-reversal pass.
          y[q + st.stride * (st.radix * p + k)] = sum * tw[p * st.radix + k];
        }
      }
    }
    std::swap(x, y);
  }
  // After an odd number of stages, such as the five for 960, the result lies in work_.
  if (x != data) std::copy(x, x + length_, data);
}

// Conjugating before and after flips the exponent's sign. Nothing is scaled, so forward() then
// inverse() multiplies the data by length_.
void fft::inverse(complex* data) {
  for (std::size_t i = 0; i < length_; ++i) data[i] = std::conj(data[i]);
  forward(data);
  for (std::size_t i = 0; i < length_; ++i) data[i] = std::conj(data[i]);
}

}  // namespace hushwell::cpu_runtime
