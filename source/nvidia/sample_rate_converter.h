#pragma once
// Our one seam to the rate-conversion library (libsamplerate's best-quality sinc converter),
// for one channel. The channel engine relies only on what this interface promises.

#include <cstdint>
#include <memory>

namespace vst3::voicedenoiser {

class sample_rate_converter {
 public:
  struct progress {
    std::int64_t input_used = 0;
    std::int64_t output_generated = 0;
  };

  // Whether the library converts at `ratio` (output rate / input rate): 1/256 to 256.
  static bool supports_ratio(double ratio);

  sample_rate_converter();
  ~sample_rate_converter();
  sample_rate_converter(const sample_rate_converter&) = delete;
  sample_rate_converter& operator=(const sample_rate_converter&) = delete;

  // Makes the library's converter; false when the library refuses (out of memory).
  bool create();
  bool created() const { return state_ != nullptr; }

  // Starts a fresh stream at `ratio`: forgets all history and measures lookahead_frames() for
  // this ratio. Not for the audio thread. False for an unsupported ratio or a library error.
  bool reset(double ratio);

  // Input frames that the converter holds back: once n frames have gone in, every output frame
  // whose time lies before input frame n - lookahead_frames() has come out, and no other.
  // The first output frame lies at input time 0 (no fractional delay).
  std::int64_t lookahead_frames() const { return lookahead_frames_; }

  // Takes what input the converter can hold and writes up to `output_frames`. Input that was
  // not taken must be offered again; a call that filled `output_frames` may have more to hand
  // out, so call again (with or without new input) until one leaves room. Allocates nothing.
  // False on a library error.
  bool process(const float* input, std::int64_t input_frames, float* output,
               std::int64_t output_frames, progress& done);

 private:
  struct state_deleter {
    void operator()(void* state) const;
  };
  bool measure_lookahead();

  std::unique_ptr<void, state_deleter> state_;
  double ratio_ = 1.0;
  std::int64_t lookahead_frames_ = 0;
};

}  // namespace vst3::voicedenoiser
