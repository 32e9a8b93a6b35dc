#pragma once
// Every channel's way from input to output: one engine per channel, the input delayed by
// the engines' latency (for bypass and for an engine that cannot run or be trusted), and the
// crossfades between them. Plain C++: the processor maps the host's buffers onto it.

#include <array>
#include <cstdint>
#include <list>
#include <vector>

#include "bypass_crossfade.h"
#include "delay_line.h"
#include "denoiser_channel.h"
#include "reduction_mix.h"

namespace hushwell {

class denoising_path {
 public:
  // Main thread. Replaces the engines with `channel_count` new ones, made with `source`'s
  // runtime and model. An engine that cannot be built, for whatever reason (memory too), leaves
  // none: false, with the reason in failure(), and the path then passes the input through,
  // delayed as the engines would have delayed it. Never throws.
  bool build(uint32_t channel_count, const effect_source& source);
  // Why the last build failed ("" after a successful one).
  const char* failure() const { return failure_.data(); }

  // What prepare sets up besides the rate and block size.
  struct settings {
    bool bypassed = false;
    float reduction_gain = 0.0f;  // g of reduction_mix: 0 full removal
    bool least_latency = false;   // the engines' least delay instead of the usual rule
  };

  enum class readiness {
    denoising,
    passing_through,  // the engines refused the set-up (rate, memory): the input plays delayed
    unprepared,       // no memory for the dry path: process() plays silence
  };

  // Main thread. Sets every engine up for this rate and maximum block (the stream starts
  // afresh) and sizes the dry path. Never throws: without memory for the dry path, nothing of
  // it is kept and the path stays unprepared until a prepare succeeds.
  readiness prepare(uint32_t host_rate_hz, uint32_t max_block_samples, const settings& start);
  // Main thread. Frees the dry path; process() plays silence until the next prepare.
  void unprepare();

  uint32_t channel_count() const { return channel_count_; }
  bool denoising() const { return engines_ready_; }

  // The delay of every channel, in host samples, for the last prepare.
  uint32_t latency_samples() const { return latency_samples_; }

  // Audio thread. `inputs`/`outputs` hold `channels` pointers; an input may equal its output,
  // a null input counts as silence, and so do NaN and infinite samples (on every path; the
  // engine also takes samples clipped to +-2^40, see hushwell_sample_guard.h). Channels beyond
  // the built ones are zeroed. A block that an engine does not write (its effect failed, or its
  // output is not yet trustworthy again) plays that channel's delayed input; the next written
  // block crossfades back from it.
  void process(const float* const* inputs, float* const* outputs, uint32_t channels, uint32_t count,
               bool bypassed, float reduction_gain);

 private:
  void process_piece(const float* const* inputs, float* const* outputs, uint32_t channels,
                     uint32_t offset, uint32_t count);

  std::list<denoiser_channel> engines_;       // built in place, never moved
  std::vector<denoiser_channel*> engine_at_;  // by channel index
  std::vector<delay_line> dry_lines_;
  std::vector<float> dry_scratch_;   // one block of the input, then of the delayed input
  std::vector<float> engine_input_;  // one block of the input as the engine takes it
  bypass_crossfade crossfade_;
  std::vector<bypass_crossfade> recovery_fades_;  // by channel: back from dry after a refusal
  reduction_mix reduction_;
  std::array<char, 256> failure_{};  // not a string: filled where memory may have run out
  uint32_t channel_count_ = 0;
  uint32_t max_block_samples_ = 0;
  uint32_t latency_samples_ = 0;
  bool engines_ready_ = false;
};

}  // namespace hushwell
