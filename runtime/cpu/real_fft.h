#pragma once
// The neural denoiser's real FFT: kissfft's, with both plans made at construction, so that a
// transform never allocates.

#include <complex>
#include <cstddef>

namespace hushwell::cpu_runtime {

class real_fft {
 public:
  // Throws std::invalid_argument for an odd or zero length, std::bad_alloc without memory.
  explicit real_fft(std::size_t length);
  ~real_fft();
  real_fft(const real_fft&) = delete;
  real_fft& operator=(const real_fft&) = delete;

  std::size_t length() const { return length_; }

  // length samples -> length / 2 + 1 bins, exp(-2 pi i nk / length).
  void forward(const float* samples, std::complex<float>* bins);
  // length / 2 + 1 bins -> length samples, exp(+2 pi i nk / length), unscaled (length x).
  void inverse(const std::complex<float>* bins, float* samples);

 private:
  std::size_t length_;
  void* forward_plan_ = nullptr;
  void* inverse_plan_ = nullptr;
};

}  // namespace hushwell::cpu_runtime
