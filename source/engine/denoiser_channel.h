#pragma once
// One audio channel through one denoiser effect: host rate and block size in, the effect's
// 48 kHz frames in the middle, and out comes the denoised stream at the host rate, delayed by
// exactly latency_samples(). Plain C++, no plugin-format types.

#include <array>
#include <cstdint>
#include <vector>

#include "effect_handle.h"
#include "indexed_sample_ring.h"
#include "sample_rate_converter.h"

namespace hushwell {

class denoiser_channel {
 public:
  // The effect's fixed rate; the host's is converted to and from it.
  static constexpr std::uint32_t model_rate_hz = 48000;

  // Creates, configures and loads an effect of `source`'s runtime with its model, reads its
  // frame size, channel count and own delay, and creates both converters. Throws
  // std::runtime_error; a failed construction leaves no effect or converter behind.
  explicit denoiser_channel(const effect_source& source);
  ~denoiser_channel();
  denoiser_channel(const denoiser_channel&) = delete;
  denoiser_channel& operator=(const denoiser_channel&) = delete;
  denoiser_channel(denoiser_channel&&) = delete;
  denoiser_channel& operator=(denoiser_channel&&) = delete;

  // Not real-time (allocates). Starts the stream afresh for this host rate and largest block:
  // pending audio is dropped and the delay starts again. `least_latency` sets the delay to
  // minimum_latency_samples() instead of the usual rule. False, and process() answers false
  // until the next successful setup, for a block size of 0 or a rate whose ratio to 48000 lies
  // outside the converter's 1/256..256, or when its buffers cannot be allocated.
  bool setup(std::uint32_t host_sample_rate, std::uint32_t max_block_size,
             bool least_latency = false);

  // Real-time: allocates, locks and waits for nothing. Reads `sample_count` samples from
  // `input`, then writes `sample_count` to `output` (the same array is fine): the effect's
  // output stream delayed by latency_samples(), zeros before it. Any block length works;
  // longer ones than max_block_size go in pieces. False when `output` was not written: before
  // a successful setup, for null arrays, or when the output due holds effect output that
  // cannot be trusted (in a block longer than max_block_size, the pieces that could be
  // trusted were written). Untrusted is the effect's output from the first frame that failed
  // to run up to its own delay past the first frame that ran again: its delay line held audio
  // from before the gap. A failed frame is kept and runs first in the next call; while the
  // effect keeps failing, the oldest waiting frames are let go unseen (memory stays bounded),
  // and the stream stays aligned throughout. Should the rate converter itself fail, which a
  // supported ratio does not, the answer stays false until the next setup rather than hand
  // out a shifted stream.
  bool process(std::uint32_t sample_count, const float* input, float* output);

  // Host samples from an input sample to its output, the effect's own delay included:
  // 2 x max_block_size when that is enough, else minimum_latency_samples(); the latter alone
  // when set up for the least latency. 0 before setup.
  std::uint32_t latency_samples() const { return latency_samples_; }

  // The least delay at which no block sequence can outrun the framing and conversion.
  std::uint32_t minimum_latency_samples() const { return minimum_latency_samples_; }

  // Output samples that were due but not yet produced (written as zeros) since setup. Stays 0
  // by construction; tests watch it.
  std::uint64_t underrun_samples() const { return underrun_samples_; }

 private:
  struct delays {
    std::int64_t pad_samples = 0;           // model-rate zeros ahead of the input
    std::int64_t stream_delay_samples = 0;  // host samples between the stream and the output
    std::int64_t minimum_latency_samples = 0;
    std::int64_t latency_samples = 0;
  };

  void create_effect(const effect_source& source);
  void query_effect();
  delays plan_delays(std::uint32_t host_sample_rate, std::uint32_t max_block_size,
                     bool least_latency) const;
  void start_stream(const delays& planned);

  bool take_input(const float* input, std::int64_t count);
  bool make_input_room();
  bool convert_input(const float* input, std::int64_t count, std::int64_t room,
                     sample_rate_converter::progress& done);
  bool run_pending_frames();
  bool drop_oldest_frame();
  bool emit_effect_output(float* frame);
  bool emit_to_stream(const float* frame);
  void effect_failed();
  void effect_recovered();
  std::int64_t stream_index_before(std::int64_t model_position) const;
  std::int64_t stream_index_after(std::int64_t model_position) const;
  bool trusted(std::int64_t first, std::int64_t count) const;

  static constexpr std::uint32_t model_sample_rate = 48000;

  // Set at construction.
  runtime_functions functions_;  // a copy: the audio thread reads no module-wide state
  effect_handle effect_;
  std::uint32_t frame_size_ = 0;
  std::uint32_t channel_count_ = 0;
  std::uint32_t effect_delay_samples_ = 0;  // model samples, as the effect reports it
  std::array<const float*, 1> input_pointers_{};
  std::array<float*, 1> output_pointers_{};

  // Set by setup.
  std::uint32_t host_sample_rate_ = 0;
  std::uint32_t max_block_size_ = 0;
  bool ready_ = false;
  bool converting_ = false;  // false at 48000 Hz: frames go to and from the effect unchanged
  std::uint32_t latency_samples_ = 0;
  std::uint32_t minimum_latency_samples_ = 0;
  std::int64_t input_room_per_piece_ = 0;  // model samples one piece can yield in one call
  std::int64_t output_lookahead_ = 0;      // model samples, the output converter's

  // Model-rate input not yet run, at [input_head_, input_fill_) of input_accumulator_.
  std::vector<float> input_accumulator_;
  std::int64_t input_head_ = 0;
  std::int64_t input_fill_ = 0;
  std::vector<float> frame_output_;
  std::vector<float> output_scratch_;       // one output-converter call
  std::int64_t effect_output_to_mute_ = 0;  // the effect's delay line from before this setup

  // The converted, denoised stream at the host rate; output sample n is stream sample
  // n - stream_delay, so the next output reads at read_index_.
  indexed_sample_ring stream_;
  std::int64_t read_index_ = 0;
  std::uint64_t underrun_samples_ = 0;
  bool run_failed_ = false;  // in the current process call

  // Model samples of effect output (or stand-ins for frames let go) handed on since setup.
  std::int64_t model_output_end_ = 0;
  bool effect_failing_ = false;  // since its last failed run, the effect has not run again
  // Stream samples [untrusted_from_, untrusted_to_) hold effect output that cannot be trusted,
  // widened by the output converter's reach; open-ended while the effect is failing.
  std::int64_t untrusted_from_ = 0;
  std::int64_t untrusted_to_ = 0;

  // Last, so that they go first: input converter, output converter, buffers, then the effect.
  sample_rate_converter output_converter_;  // model rate -> host rate
  sample_rate_converter input_converter_;   // host rate -> model rate
};

}  // namespace hushwell
