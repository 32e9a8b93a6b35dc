#pragma once
// One channel of speexdsp's preprocessor set up as a pure noise suppressor for 48 kHz frames
// of 32-bit floats.

#include <array>
#include <cstdint>
#include <memory>

#include "model/denoiser_model.h"

struct SpeexPreprocessState_;

namespace hushwell::cpu_runtime {

class speex_denoiser {
 public:
  static constexpr std::uint32_t frame_samples = model::supported_frame_samples;
  // The preprocessor's overlap-add puts out each frame one frame late (measured by the tests).
  static constexpr std::uint32_t latency_samples = frame_samples;
  // The preprocessor takes 16-bit samples; full scale sits this far below their limit, so that
  // peaks up to +12 dBFS pass unclipped.
  static constexpr double headroom_db = 12.0;

  // Null when speexdsp cannot set up its state.
  static std::unique_ptr<speex_denoiser> create(const model::denoiser_model& model);
  ~speex_denoiser();
  speex_denoiser(const speex_denoiser&) = delete;
  speex_denoiser& operator=(const speex_denoiser&) = delete;

  // One frame of frame_samples; input and output may be the same array. A NaN or infinite
  // input sample counts as silence, so it never reaches the preprocessor's state.
  void process(const float* input, float* output);

 private:
  explicit speex_denoiser(SpeexPreprocessState_* state) : state_(state) {}

  SpeexPreprocessState_* state_;
  std::array<std::int16_t, frame_samples> frame_{};
};

}  // namespace hushwell::cpu_runtime
