/*
 * Runs speexdsp's 16-bit preprocessor on float audio. create makes the state and sets its options;
 * process then scales a frame to integers, lets speexdsp rewrite it in place and scales it back by
 * the same factor. The state carries over between frames, so one object serves one stream, in
 * order.
 */
#include "speex_denoiser.h"

#include <speex/speex_preprocess.h>

#include <cmath>

namespace hushwell::cpu_runtime {
namespace {

// +12 dBFS (10^(12/20) = 3.98107 times full scale) lands on the 16-bit limit.
constexpr float int16_per_full_scale = static_cast<float>(32767.0 / 3.9810717055349722);
static_assert(speex_denoiser::headroom_db == 12.0, "int16_per_full_scale assumes 12 dB");

// Full scale 1.0 becomes 8230.7 and rounds to 8231. The limits are tested before the cast, because
// casting a float outside the 16-bit range is undefined.
std::int16_t to_int16(float sample) {
  if (!std::isfinite(sample)) return 0;
  const float scaled = std::round(sample * int16_per_full_scale);
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32767.0f) return -32767;
  return static_cast<std::int16_t>(scaled);
}

bool set(SpeexPreprocessState* state, int request, spx_int32_t value) {
  return speex_preprocess_ctl(state, request, &value) == 0;
}

}  // namespace

std::unique_ptr<speex_denoiser> speex_denoiser::create(const model::denoiser_model& model) {
  auto* state = speex_preprocess_state_init(static_cast<int>(model.frame_samples),
                                            static_cast<int>(model.sample_rate_hz));
  if (state == nullptr) return nullptr;
  // Owned from here on, so a refused setting below also frees the state.
  std::unique_ptr<speex_denoiser> denoiser(new speex_denoiser(state));
  // Noise suppression only: no level changes, no dereverberation. Voice detection is off
  // from the start (setting it, even off, makes speexdsp print a warning).
  const bool configured =
      set(state, SPEEX_PREPROCESS_SET_DENOISE, 1) &&
      set(state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, model.noise_suppress_db) &&
      set(state, SPEEX_PREPROCESS_SET_AGC, 0) && set(state, SPEEX_PREPROCESS_SET_DEREVERB, 0);
  return configured ? std::move(denoiser) : nullptr;
}

speex_denoiser::~speex_denoiser() {
  speex_preprocess_state_destroy(state_);
}

void speex_denoiser::process(const float* input, float* output) {
  // The whole frame is copied before any output is written, which lets both arrays be one.
  for (std::uint32_t i = 0; i < frame_samples; ++i) frame_[i] = to_int16(input[i]);
  speex_preprocess_run(state_, frame_.data());
  for (std::uint32_t i = 0; i < frame_samples; ++i) output[i] = frame_[i] / int16_per_full_scale;
}

}  // namespace hushwell::cpu_runtime
