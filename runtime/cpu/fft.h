#pragma once
// A complex FFT for lengths made of the factors 2, 3, 4 and 5 (the neural denoiser's 960), in
// Stockham's self-sorting order. Twiddles and the work buffer are made once, so a transform
// never allocates.

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace hushwell::cpu_runtime {

class fft {
 public:
  // Throws std::invalid_argument when the length has another prime factor.
  explicit fft(std::size_t length);

  std::size_t length() const { return length_; }

  // In place; forward uses exp(-2 pi i jk / n), inverse exp(+2 pi i jk / n), unscaled.
  void forward(std::complex<float>* data);
  void inverse(std::complex<float>* data);

 private:
  struct stage {
    std::size_t radix;
    std::size_t span;     // the sub-transform length n this stage splits
    std::size_t stride;   // s: elements between consecutive points of one sub-transform
    std::size_t twiddle;  // index of exp(-2 pi i p k / span), p < span / radix, k < radix
  };

  std::size_t length_;
  std::array<std::array<std::complex<float>, 5>, 6> roots_{};  // [radix][k]: exp(-2 pi i k / radix)
  std::vector<stage> stages_;
  std::vector<std::complex<float>> twiddles_;
  std::vector<std::complex<float>> work_;
};

}  // namespace hushwell::cpu_runtime
