// The converter seam on libsamplerate's best sinc converter, for the benchmark's comparison
// engine only (the plugin converts with speexdsp): same promises, measured the same way.

#include <samplerate.h>

#include <algorithm>
#include <climits>

#include "sample_rate_converter.h"

namespace hushwell {
namespace {

SRC_STATE* as_state(void* state) {
  return static_cast<SRC_STATE*>(state);
}

// Negative counts become 0 and counts above LONG_MAX are cut to it, so a block too long for one
// call is only partly taken; the caller sees how much in `done.input_used`.
long clamp_to_long(std::int64_t frames) {
  return static_cast<long>(std::clamp<std::int64_t>(frames, 0, LONG_MAX));
}

// Output over input, as libsamplerate defines it: 44100 to 48000 gives about 1.088.
double ratio_of(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz) {
  return double(output_rate_hz) / input_rate_hz;
}

}  // namespace

void sample_rate_converter::state_deleter::operator()(void* state) const {
  src_delete(as_state(state));
}

bool sample_rate_converter::supports_rates(std::uint32_t input_rate_hz,
                                           std::uint32_t output_rate_hz) {
  // The zero checks come first so that the ratio is never computed with a zero divisor.
  return input_rate_hz > 0 && output_rate_hz > 0 &&
         src_is_valid_ratio(ratio_of(input_rate_hz, output_rate_hz)) != 0;
}

sample_rate_converter::sample_rate_converter() = default;
sample_rate_converter::~sample_rate_converter() = default;

bool sample_rate_converter::create() {
  int error = 0;
  state_.reset(src_new(SRC_SINC_BEST_QUALITY, 1, &error));
  if (error != 0) state_.reset();
  return created();
}

// The rates are stored first because measure_lookahead() runs process(), which reads them. The
// first restart clears earlier audio; the second drops the zeros that the measurement fed in.
bool sample_rate_converter::reset(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz) {
  if (!created() || !supports_rates(input_rate_hz, output_rate_hz)) return false;
  input_rate_hz_ = input_rate_hz;
  output_rate_hz_ = output_rate_hz;
  return restart() && measure_lookahead() && restart();
}

bool sample_rate_converter::restart() {
  return src_reset(as_state(state_.get())) == 0;
}

// Feeds zeros one at a time until the first output frame (time 0) appears.
bool sample_rate_converter::measure_lookahead() {
  const float zero = 0.0f;
  float first_output[512];
  std::int64_t frames_in = 0;
  for (;;) {
    progress done;
    // A zero left unconsumed would make the count wrong, so it fails the measurement.
    if (!process(&zero, 1, first_output, 512, done) || done.input_used != 1) return false;
    ++frames_in;
    if (done.output_generated > 0) break;
  }
  // The zero that released the output is not counted: output first seen on the 101st zero means a
  // lookahead of 100.
  lookahead_frames_ = frames_in - 1;
  return true;
}

bool sample_rate_converter::process(const float* input, std::int64_t input_frames, float* output,
                                    std::int64_t output_frames, progress& done) {
  SRC_DATA data{};
  data.data_in = input;
  data.input_frames = clamp_to_long(input_frames);
  data.data_out = output;
  data.output_frames = clamp_to_long(output_frames);
  data.src_ratio = ratio_of(input_rate_hz_, output_rate_hz_);
  // More input may always follow, so the converter keeps its last frames back instead of flushing
  // them.
  data.end_of_input = 0;
  // On failure `done` is left as the caller passed it.
  if (src_process(as_state(state_.get()), &data) != 0) return false;
  done.input_used = data.input_frames_used;
  done.output_generated = data.output_frames_gen;
  return true;
}

}  // namespace hushwell
