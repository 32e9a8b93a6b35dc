#pragma once
// speexdsp's resampler as we compile it from Debian's source package (cmake/speex_resampler.cmake),
// twice: with the full sinc table, and with the interpolated one that Debian's library uses. Each
// build's functions carry a prefix of our own and stay hidden, so neither meets a host's
// libspeexdsp in the same process.

#include <cstdint>

struct SpeexResamplerState_;

namespace hushwell::speex_resampler {

using state = SpeexResamplerState_;

// The functions we use, under the names of speexdsp's API without its prefix.
struct functions {
  state* (*init)(std::uint32_t channels, std::uint32_t input_rate_hz, std::uint32_t output_rate_hz,
                 int quality, int* error);
  void (*destroy)(state*);
  int (*process_float)(state*, std::uint32_t channel, const float* input,
                       std::uint32_t* input_frames, float* output, std::uint32_t* output_frames);
  int (*get_input_latency)(state*);
  int (*skip_zeros)(state*);
  int (*reset_mem)(state*);
  int success;  // RESAMPLER_ERR_SUCCESS
};

// The filter's coefficients for every output phase (filter length x output rate / gcd of the
// rates), made when the rates are set: no interpolation per output sample.
extern const functions full_table;
// The filter sampled at a fixed oversampling and interpolated per output sample: slower, but its
// table stays small whatever the rates (Debian's library is built this way).
extern const functions interpolating;

}  // namespace hushwell::speex_resampler
