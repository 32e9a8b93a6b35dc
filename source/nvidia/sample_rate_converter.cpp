/*
 * Streams one channel through a libsamplerate state. create() must succeed before reset(), which
 * fixes the ratio that every later process() call passes on; process() itself does not check that
 * a state exists. Measuring the lookahead runs through the same process() as real audio.
 */
#include "sample_rate_converter.h"

#include <samplerate.h>

#include <algorithm>
#include <climits>

namespace vst3::voicedenoiser {
namespace {

SRC_STATE* as_state(void* state) {
  return static_cast<SRC_STATE*>(state);
}

// SRC_DATA counts in `long`, which is 32 bits on Windows.
long clamp_to_long(std::int64_t frames) {
  // A negative count becomes 0 and an oversized one is cut; the caller learns from `done` how much
  // was really used.
  return static_cast<long>(std::clamp<std::int64_t>(frames, 0, LONG_MAX));
}

}  // namespace

void sample_rate_converter::state_deleter::operator()(void* state) const {
  src_delete(as_state(state));
}

bool sample_rate_converter::supports_ratio(double ratio) {
  return src_is_valid_ratio(ratio) != 0;
}

sample_rate_converter::sample_rate_converter() = default;
sample_rate_converter::~sample_rate_converter() = default;

bool sample_rate_converter::create() {
  int error = 0;
  state_.reset(src_new(SRC_SINC_BEST_QUALITY, 1, &error));
  if (error != 0) state_.reset();
  return created();
}

bool sample_rate_converter::reset(double ratio) {
  if (!created() || !supports_ratio(ratio)) return false;
  ratio_ = ratio;
  // The measurement leaves its zeros in the converter, so a second reset clears them before real
  // input arrives.
  return src_reset(as_state(state_.get())) == 0 && measure_lookahead() &&
         src_reset(as_state(state_.get())) == 0;
}

// Counts depend only on how many frames went in, never on their values: feed zeros one at a
// time until the first output frame (time 0) appears.
bool sample_rate_converter::measure_lookahead() {
  const float zero = 0.0f;
  float first_output[4];
  std::int64_t frames_in = 0;
  for (;;) {
    progress done;
    if (!process(&zero, 1, first_output, 4, done) || done.input_used != 1) return false;
    ++frames_in;
    if (done.output_generated > 0) break;
  }
  // If the first output appears with the 10th zero, the lookahead is 9: frame 0 lies before 10 - 9
  // = 1, but not before 9 - 9 = 0.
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
  data.src_ratio = ratio_;
  // The stream stays open: the converter waits for later input instead of flushing its tail.
  data.end_of_input = 0;
  if (src_process(as_state(state_.get()), &data) != 0) return false;
  done.input_used = data.input_frames_used;
  done.output_generated = data.output_frames_gen;
  return true;
}

}  // namespace vst3::voicedenoiser
