#pragma once
// What the processor must play with the identity test runtime, and the check that it does.
// Every engine's channel plays exactly what it was fed, delayed by the latency reported at
// activation, with zeros before; bypass, a failing runtime and an engine that could not be built
// all play that same delayed input, so every path and every switch between them must agree.
//   At 48 kHz (and at a rate no engine takes, where only the delayed input plays) nothing is
// converted and the comparison is exact, except inside a bypass crossfade, where
// wet x (1 - g) + dry x g with wet = dry may round by an ulp.
//   At other rates the identity effect sits between two rate converters, so the comparison
// allows a small error, and only where the fed signal has been the continuous band-limited test
// signal for long enough on both sides of the compared sample: the converters ring after a step
// such as the start of the stream or a silenced block.

#include <cstdint>
#include <vector>

namespace hushwell::fuzz {

class delay_model {
 public:
  struct activation {
    std::uint32_t engine_count;
    std::uint32_t latency_samples;  // as getLatencySamples() answered after setActive(true)
    std::uint32_t rate_hz;          // the rate the engines were set up for; 0 when none takes it
    bool bypassed;
  };

  // A fresh stream on every engine.
  void start(const activation& now);
  // Checks what is still pending and stops checking until the next start.
  void stop();
  bool running() const { return running_; }
  std::uint32_t engine_count() const { return running_ ? now_.engine_count : 0; }

  // The test signal that the host feeds engine `channel` at position `index` of its stream:
  // white noise at 48 kHz, a sum of sines well inside every converter's band elsewhere.
  float signal(std::uint32_t channel, std::uint64_t index) const;
  std::uint64_t fed_samples(std::uint32_t channel) const;

  // One process call that reached the signal path: `count` samples with this bypass state.
  void begin_block(bool bypassed, std::uint32_t count);
  // Engine `channel` was fed the next `count` samples of its signal (zeros when `silenced`)
  // and played `output`.
  void engine_block(std::uint32_t channel, bool silenced, const float* output);
  void end_block();

 private:
  struct engine_stream {
    std::vector<float> fed;
    std::vector<std::uint32_t> silenced_before;  // silenced samples among fed[0..i)
    std::vector<float> played;  // where the comparison has to wait for the input after it
    std::uint64_t checked_samples = 0;
  };

  bool exact() const { return now_.rate_hz == 48000 || now_.rate_hz == 0; }
  std::uint64_t settle_samples() const;
  void check_exact(std::uint32_t channel, const float* output);
  void check_settled(std::uint32_t channel, bool to_the_end);

  activation now_{};
  bool running_ = false;
  std::vector<engine_stream> streams_;
  std::vector<double> phase_steps_;  // per sine, per sample, for rates other than 48 kHz
  std::vector<double> phases_;       // per engine and sine
  std::uint64_t clock_samples_ = 0;  // samples through the signal path since activation
  std::uint64_t ramp_end_samples_ = 0;
  bool crossfade_target_ = false;
  std::uint32_t block_samples_ = 0;
};

}  // namespace hushwell::fuzz
