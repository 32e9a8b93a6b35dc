/*
 * Wraps kissfft's real transform in both directions. The constructor builds one plan per
 * direction, forward and inverse run them on the caller's arrays, and the destructor frees both.
 * The plans are kept as untyped pointers and cast back at each call.
 */
#include "real_fft.h"

#include <kiss_fftr.h>

#include <new>
#include <stdexcept>

namespace hushwell::cpu_runtime {
namespace {

// kissfft's complex type is two floats, as std::complex<float> is guaranteed to be.
static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));

kiss_fftr_cfg plan(std::size_t length, bool inverse) {
  kiss_fftr_cfg made = kiss_fftr_alloc(static_cast<int>(length), inverse ? 1 : 0, nullptr, nullptr);
  if (made == nullptr) throw std::bad_alloc();
  return made;
}

}  // namespace

real_fft::real_fft(std::size_t length) : length_(length) {
  // The bound of 2^20 keeps the cast to int in plan() exact.
  if (length == 0 || length % 2 != 0 || length > (1u << 20)) {
    throw std::invalid_argument("real FFT length must be even and positive");
  }
  forward_plan_ = plan(length, false);
  // A constructor that throws gets no destructor call, so the forward plan must be freed here.
  try {
    inverse_plan_ = plan(length, true);
  } catch (...) {
    kiss_fftr_free(forward_plan_);
    throw;
  }
}

real_fft::~real_fft() {
  kiss_fftr_free(forward_plan_);
  kiss_fftr_free(inverse_plan_);
}

void real_fft::forward(const float* samples, std::complex<float>* bins) {
  kiss_fftr(static_cast<kiss_fftr_cfg>(forward_plan_), samples,
            reinterpret_cast<kiss_fft_cpx*>(bins));
}

void real_fft::inverse(const std::complex<float>* bins, float* samples) {
  kiss_fftri(static_cast<kiss_fftr_cfg>(inverse_plan_), reinterpret_cast<const kiss_fft_cpx*>(bins),
             samples);
}

}  // namespace hushwell::cpu_runtime
