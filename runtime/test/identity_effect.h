#pragma once
// The test runtime's effect: each channel's output is its input delayed by a fixed number of
// samples, with the delay line carried across frames.

#include <cstdint>
#include <string>
#include <vector>

#include "test_runtime_settings.h"

namespace hushwell::test_runtime {

class identity_effect {
 public:
  // Sizes the delay lines; may throw std::bad_alloc.
  explicit identity_effect(const effect_settings& settings);

  const effect_settings& settings() const { return settings_; }

  void set_model_path(std::string path) { model_path_ = std::move(path); }
  const std::string& model_path() const { return model_path_; }

  void mark_loaded() { loaded_ = true; }
  bool loaded() const { return loaded_; }

  // Counts this Run call and answers whether the run_fail_at window covers it.
  bool next_run_fails();

  // One frame, every channel; the caller has checked counts and pointers. Input and output of
  // a channel may be the same array.
  void run(const float* const* input, float* const* output, std::uint32_t frame_samples);

 private:
  void delay_channel(std::uint32_t channel, const float* input, float* output,
                     std::uint32_t frame_samples);

  effect_settings settings_;
  std::string model_path_;
  bool loaded_ = false;
  std::uint32_t run_calls_ = 0;
  std::vector<std::vector<float>> delay_lines_;  // one ring of delay_samples per channel
  std::uint32_t ring_position_ = 0;              // same for every channel
};

}  // namespace hushwell::test_runtime
