#include "sample_rate_converter.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <array>
#include <limits>

namespace vst3::voicedenoiser {
namespace {

// speexdsp's quality 9 of 0..10: the lowest at which a round trip (host rate -> 48 kHz -> host
// rate) stays more than 115 dB below the signal, for content up to 0.43 x the lower rate, at
// every host rate (worst 119 dB, at 44.1 kHz); quality 8, the last that sums in single
// precision, reaches only 99.5 dB there, and 10 costs more and holds back a third more input
// for 1 dB. bench/resampler_quality.cpp measures it.
constexpr int quality = 9;

// Farther apart, the downsampling filter, whose length grows with the factor, passes 50,000
// taps.
constexpr std::uint64_t max_rate_factor = 256;

// Any pair will do until reset names the real one.
constexpr std::uint32_t initial_rate_hz = 48000;

SpeexResamplerState* as_state(void* state) {
  return static_cast<SpeexResamplerState*>(state);
}

// speexdsp counts frames in 32 bits.
spx_uint32_t clamp_to_u32(std::int64_t frames) {
  return static_cast<spx_uint32_t>(
      std::clamp<std::int64_t>(frames, 0, std::numeric_limits<spx_uint32_t>::max()));
}

}  // namespace

void sample_rate_converter::state_deleter::operator()(void* state) const {
  speex_resampler_destroy(as_state(state));
}

bool sample_rate_converter::supports_rates(std::uint32_t input_rate_hz,
                                           std::uint32_t output_rate_hz) {
  return input_rate_hz > 0 && output_rate_hz > 0 &&
         input_rate_hz <= max_rate_factor * output_rate_hz &&
         output_rate_hz <= max_rate_factor * input_rate_hz;
}

sample_rate_converter::sample_rate_converter() = default;
sample_rate_converter::~sample_rate_converter() = default;

bool sample_rate_converter::create() {
  int error = RESAMPLER_ERR_SUCCESS;
  state_.reset(speex_resampler_init(1, initial_rate_hz, initial_rate_hz, quality, &error));
  if (error != RESAMPLER_ERR_SUCCESS) state_.reset();
  input_rate_hz_ = output_rate_hz_ = initial_rate_hz;
  return created();
}

// A new pair of rates gets a new converter rather than speex_resampler_set_rate, which would
// carry the old stream's history into the new filter.
bool sample_rate_converter::reset(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz) {
  if (!created() || !supports_rates(input_rate_hz, output_rate_hz)) return false;
  if (input_rate_hz != input_rate_hz_ || output_rate_hz != output_rate_hz_) {
    int error = RESAMPLER_ERR_SUCCESS;
    std::unique_ptr<void, state_deleter> fresh(
        speex_resampler_init(1, input_rate_hz, output_rate_hz, quality, &error));
    if (fresh == nullptr || error != RESAMPLER_ERR_SUCCESS) return false;
    state_ = std::move(fresh);
    input_rate_hz_ = input_rate_hz;
    output_rate_hz_ = output_rate_hz;
  }
  return restart() && measure_lookahead() && restart();
}

// Empty history, and the first output frame at input time 0 rather than half a filter late.
bool sample_rate_converter::restart() {
  SpeexResamplerState* state = as_state(state_.get());
  return speex_resampler_reset_mem(state) == RESAMPLER_ERR_SUCCESS &&
         speex_resampler_skip_zeros(state) == RESAMPLER_ERR_SUCCESS;
}

// speexdsp names the input it holds back; the engine's delay rests on the figure, so check it
// against what the converter does: that many frames bring no output, one more brings the first.
// Counts depend only on how many frames went in, never on their values, so zeros do.
bool sample_rate_converter::measure_lookahead() {
  const std::int64_t claimed = speex_resampler_get_input_latency(as_state(state_.get()));
  static constexpr std::array<float, 256> zeros{};
  std::array<float, 2 * max_rate_factor> output;  // one input frame yields at most 256
  progress done;
  for (std::int64_t fed = 0; fed < claimed; fed += done.input_used) {
    const std::int64_t frames = std::min<std::int64_t>(zeros.size(), claimed - fed);
    if (!process(zeros.data(), frames, output.data(), output.size(), done) ||
        done.input_used != frames || done.output_generated != 0) {
      return false;
    }
  }
  if (!process(zeros.data(), 1, output.data(), output.size(), done) || done.output_generated == 0) {
    return false;
  }
  lookahead_frames_ = claimed;
  return true;
}

bool sample_rate_converter::process(const float* input, std::int64_t input_frames, float* output,
                                    std::int64_t output_frames, progress& done) {
  if (!created()) return false;
  spx_uint32_t input_used = clamp_to_u32(input_frames);
  spx_uint32_t output_generated = clamp_to_u32(output_frames);
  if (speex_resampler_process_float(as_state(state_.get()), 0, input, &input_used, output,
                                    &output_generated) != RESAMPLER_ERR_SUCCESS) {
    return false;
  }
  done.input_used = input_used;
  done.output_generated = output_generated;
  return true;
}

}  // namespace vst3::voicedenoiser
