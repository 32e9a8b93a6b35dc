// The rules that the CPU runtime and the plugin share for hostile samples (non-finite as
// silence, a denoiser's input within +-2^40, doubles beyond the float range at its largest),
// and the scoped flush of subnormals: on inside, the caller's exact MXCSR back on any way out.

#include "hushwell_sample_guard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

using hushwell::largest_denoiser_sample;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();
constexpr float max_f = std::numeric_limits<float>::max();
constexpr float subnormal_f = 1e-38f;

std::uint32_t bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

TEST(SampleGuard, HostileSamplesTakeTheSharedRule) {
  struct sample_case {
    float in;
    float dry;       // finite_or_silence
    float denoiser;  // denoiser_sample
  } cases[] = {
      {0.25f, 0.25f, 0.25f},
      {-0.0f, -0.0f, -0.0f},
      {subnormal_f, subnormal_f, subnormal_f},
      {nan_f, 0.0f, 0.0f},
      {-nan_f, 0.0f, 0.0f},
      {inf_f, 0.0f, 0.0f},
      {-inf_f, 0.0f, 0.0f},
      {3e38f, 3e38f, largest_denoiser_sample},
      {-max_f, -max_f, -largest_denoiser_sample},
      {largest_denoiser_sample, largest_denoiser_sample, largest_denoiser_sample},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(hushwell::finite_or_silence(c.in)), bits(c.dry)) << c.in;
    EXPECT_EQ(bits(hushwell::denoiser_sample(c.in)), bits(c.denoiser)) << c.in;
  }
  EXPECT_EQ(largest_denoiser_sample, 1099511627776.0f);  // 2^40
}

TEST(SampleGuard, DoublesBecomeFiniteFloats) {
  struct double_case {
    double in;
    float out;
  } cases[] = {{0.5, 0.5f},
               {1e300, max_f},
               {-1e300, -max_f},
               {3.4028235e38, max_f},  // just above the float range: its largest, not Inf
               {std::numeric_limits<double>::quiet_NaN(), 0.0f},
               {std::numeric_limits<double>::infinity(), 0.0f},
               {-std::numeric_limits<double>::infinity(), 0.0f}};
  for (const auto& c : cases) EXPECT_EQ(hushwell::float_sample(c.in), c.out) << c.in;
}

#if HUSHWELL_HAS_MXCSR

constexpr unsigned flush_bits = hushwell::scoped_flush_denormals::flush_to_zero |
                                hushwell::scoped_flush_denormals::denormals_are_zero;

// Halves a subnormal: zero while flushing, a smaller subnormal otherwise.
float halved(float value) {
  volatile float operand = value;
  return operand * 0.5f;
}

unsigned run_guarded(unsigned caller, bool leave_early, bool throw_out, unsigned& inside) {
  const unsigned before = _mm_getcsr();
  _mm_setcsr(caller);
  try {
    [&] {
      const hushwell::scoped_flush_denormals flush;
      inside = _mm_getcsr();
      if (leave_early) return;
      if (throw_out) throw std::runtime_error("out");
      volatile float sink = halved(subnormal_f);
      (void)sink;
    }();
  } catch (const std::runtime_error&) {
  }
  const unsigned after = _mm_getcsr();
  _mm_setcsr(before);
  return after;
}

TEST(SampleGuard, FlushesInsideAndRestoresTheCallersExactControlWord) {
  // Default; rounding toward zero with the inexact flag already raised; already flushing.
  for (const unsigned caller : {0x1f80u, 0x7fa0u, 0x1f80u | flush_bits}) {
    for (const int way : {0, 1, 2}) {  // normal end, early return, exception
      unsigned inside = 0;
      const unsigned after = run_guarded(caller, way == 1, way == 2, inside);
      EXPECT_EQ(after, caller) << std::hex << caller << " way " << way;
      EXPECT_EQ(inside, caller | flush_bits) << std::hex << caller;
    }
  }
}

TEST(SampleGuard, SubnormalArithmeticFlushesOnlyInsideTheScope) {
  EXPECT_GT(halved(subnormal_f), 0.0f);
  {
    const hushwell::scoped_flush_denormals flush;
    EXPECT_EQ(halved(subnormal_f), 0.0f);
  }
  EXPECT_GT(halved(subnormal_f), 0.0f);
}

#endif

}  // namespace
