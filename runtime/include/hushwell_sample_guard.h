// C++ only. What the CPU runtime and the plugin share about the numbers they compute audio
// with, so that both treat a hostile sample the same way:
//   - NaN and infinite samples count as silence (0), on every path;
//   - a denoiser (the runtime's input, the plugin's engine input and output) takes samples
//     clipped to +-2^40 (+241 dBFS), far above any real signal and far enough below the float
//     range that no sum of its transforms, filters or mixes can overflow;
//   - while audio is computed, subnormal numbers are flushed to zero (x86-64: MXCSR FTZ and
//     DAZ), so that near-silent input costs what loud input costs.
#ifndef HUSHWELL_SAMPLE_GUARD_H
#define HUSHWELL_SAMPLE_GUARD_H

#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define HUSHWELL_HAS_MXCSR 1
#else
#define HUSHWELL_HAS_MXCSR 0
#endif

namespace hushwell {

inline constexpr float largest_denoiser_sample = 1099511627776.0f;  // 2^40

// Finite samples as they are (bit for bit), NaN and infinities as silence.
inline float finite_or_silence(float sample) {
  return std::isfinite(sample) ? sample : 0.0f;
}

// What a denoiser takes: NaN and infinities as silence, the rest within +-2^40.
inline float denoiser_sample(float sample) {
  if (!std::isfinite(sample)) return 0.0f;
  if (sample > largest_denoiser_sample) return largest_denoiser_sample;
  if (sample < -largest_denoiser_sample) return -largest_denoiser_sample;
  return sample;
}

// A double (the plugin's 64-bit path) as the float the rest of the path takes: NaN and
// infinities as silence, finite values beyond the float range at its largest, never Inf.
inline float float_sample(double sample) {
  if (!std::isfinite(sample)) return 0.0f;
  constexpr double largest = 3.4028234663852886e38;  // FLT_MAX
  if (sample > largest) return static_cast<float>(largest);
  if (sample < -largest) return static_cast<float>(-largest);
  return static_cast<float>(sample);
}

// For its scope: subnormal results flush to zero and subnormal operands read as zero. On
// leaving, the caller's exact MXCSR comes back (rounding, masks and status flags as they were),
// whichever way the scope is left. A no-op where there is no MXCSR.
class scoped_flush_denormals {
 public:
#if HUSHWELL_HAS_MXCSR
  static constexpr unsigned flush_to_zero = 0x8000;       // FTZ, bit 15
  static constexpr unsigned denormals_are_zero = 0x0040;  // DAZ, bit 6
  scoped_flush_denormals() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | flush_to_zero | denormals_are_zero);
  }
  ~scoped_flush_denormals() {
    _mm_setcsr(saved_);
  }
#else
  scoped_flush_denormals() {}  // user-provided: a guard nobody reads is not "unused"
  ~scoped_flush_denormals() {}
#endif
  scoped_flush_denormals(const scoped_flush_denormals&) = delete;
  scoped_flush_denormals& operator=(const scoped_flush_denormals&) = delete;

 private:
#if HUSHWELL_HAS_MXCSR
  unsigned saved_;
#endif
};

}  // namespace hushwell

#endif
