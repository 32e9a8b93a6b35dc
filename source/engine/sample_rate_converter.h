#pragma once
// Our one seam to the rate-conversion library (speexdsp's resampler, compiled here from
// Debian's source), for one channel. The channel engine relies only on what this interface
// promises.

#include <cstdint>
#include <memory>

namespace hushwell::speex_resampler {
struct functions;
}

namespace hushwell {

class sample_rate_converter {
 public:
  struct progress {
    std::int64_t input_used = 0;
    std::int64_t output_generated = 0;
  };

  // Whether we convert between these rates: both above 0, at most 256 times apart either way.
  static bool supports_rates(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz);

  sample_rate_converter();
  ~sample_rate_converter();
  sample_rate_converter(const sample_rate_converter&) = delete;
  sample_rate_converter& operator=(const sample_rate_converter&) = delete;

  // Makes the library's converter (for equal rates, until reset names the pair); false when
  // the library refuses (out of memory).
  bool create();
  bool created() const { return state_ != nullptr; }

  // Starts a fresh stream from `input_rate_hz` to `output_rate_hz`: forgets all history and
  // measures lookahead_frames() for this pair. Not for the audio thread (a new pair of rates
  // builds a new filter and its table). False for unsupported rates or a library error.
  bool reset(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz);

  // Input frames that the converter holds back: once n frames have gone in, every output frame
  // whose time lies before input frame n - lookahead_frames() has come out, and no other.
  // The first output frame lies at input time 0 (no fractional delay).
  std::int64_t lookahead_frames() const { return lookahead_frames_; }

  // Takes what input the converter can hold and writes up to `output_frames`. Input that was
  // not taken must be offered again; a call that filled `output_frames` may have more to hand
  // out, so call again (with or without new input) until one leaves room. Allocates nothing.
  // `input` and `output` must not overlap. False on a library error.
  bool process(const float* input, std::int64_t input_frames, float* output,
               std::int64_t output_frames, progress& done);

 private:
  struct state_deleter {
    const hushwell::speex_resampler::functions* library;  // null in an empty pointer
    void operator()(void* state) const;
  };
  using owned_state = std::unique_ptr<void, state_deleter>;
  static owned_state make_state(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz);
  const hushwell::speex_resampler::functions& library() const {
    return *state_.get_deleter().library;
  }
  bool restart();
  bool measure_lookahead();

  owned_state state_;
  std::uint32_t input_rate_hz_ = 0;
  std::uint32_t output_rate_hz_ = 0;
  std::int64_t lookahead_frames_ = 0;
};

}  // namespace hushwell
