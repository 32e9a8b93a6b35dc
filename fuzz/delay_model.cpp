#include "delay_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fuzz_failure.h"
#include "fuzz_input.h"

namespace hushwell::fuzz {
namespace {

// Spread over the band, none a multiple of another; seven of them peak below 0.84.
constexpr double band_fractions[] = {0.011, 0.043, 0.087, 0.151, 0.223, 0.307, 0.397};
constexpr double sine_amplitude = 0.12;

// Through both converters and back, the settled test signal stays within 1e-6 (measured at
// 8 to 192 kHz); a stretch one sample late is off by more than 1e-3, a stale one by the signal.
constexpr float converted_tolerance = 1e-4f;

// x (1 - g) + x g differs from x by at most an ulp; two leave room for subnormal inputs.
bool within_crossfade_rounding(float expected, float actual) {
  return std::abs(actual - expected) <= std::abs(expected) * 0x1p-22f + 1e-37f;
}

}  // namespace

void delay_model::start(const activation& now) {
  now_ = now;
  running_ = true;
  streams_.assign(now.engine_count, {});
  for (auto& stream : streams_) stream.silenced_before.push_back(0);
  clock_samples_ = 0;
  ramp_end_samples_ = 0;
  crossfade_target_ = now.bypassed;
  // In cycles per sample of the host rate: below 40 % of the lower of host and model rate.
  const double band = now.rate_hz > 48000 ? 48000.0 / now.rate_hz : 1.0;
  phase_steps_.clear();
  for (const double fraction : band_fractions) {
    phase_steps_.push_back(2.0 * std::numbers::pi * fraction * band);
  }
  phases_.clear();
  for (std::uint32_t i = 0; i < now.engine_count * phase_steps_.size(); ++i) {
    phases_.push_back(2.0 * std::numbers::pi * (mix_bits(i) / 4294967296.0));
  }
}

void delay_model::stop() {
  if (!running_) return;
  if (!exact()) {
    for (std::uint32_t ch = 0; ch < streams_.size(); ++ch) check_settled(ch, true);
  }
  running_ = false;
  streams_.clear();
}

float delay_model::signal(std::uint32_t channel, std::uint64_t index) const {
  if (exact()) {
    const std::uint32_t bits = mix_bits((std::uint64_t{channel} << 48) ^ index);
    return static_cast<float>(bits / 4294967296.0 * 1.8 - 0.9);
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < phase_steps_.size(); ++i) {
    const double phase = phases_[channel * phase_steps_.size() + i];
    sum += sine_amplitude * std::sin(phase + phase_steps_[i] * static_cast<double>(index));
  }
  return static_cast<float>(sum);
}

std::uint64_t delay_model::fed_samples(std::uint32_t channel) const {
  return channel < streams_.size() ? streams_[channel].fed.size() : 0;
}

void delay_model::begin_block(bool bypassed, std::uint32_t count) {
  block_samples_ = count;
  if (bypassed != crossfade_target_) {
    // A change starts from wherever the fade is, so it ends within one ramp; the gain's float
    // steps may take a few samples more to land exactly.
    const double rate = now_.rate_hz;
    const std::uint64_t ramp = std::max<std::uint64_t>(1, std::llround(rate * 0.010));
    ramp_end_samples_ = clock_samples_ + ramp + ramp / 8 + 4;
    crossfade_target_ = bypassed;
  }
}

void delay_model::engine_block(std::uint32_t channel, bool silenced, const float* output) {
  engine_stream& stream = streams_[channel];
  for (std::uint32_t i = 0; i < block_samples_; ++i) {
    stream.fed.push_back(silenced ? 0.0f : signal(channel, stream.fed.size()));
    stream.silenced_before.push_back(stream.silenced_before.back() + (silenced ? 1 : 0));
  }
  if (exact()) {
    check_exact(channel, output);
  } else {
    stream.played.insert(stream.played.end(), output, output + block_samples_);
    check_settled(channel, false);
  }
}

void delay_model::end_block() {
  clock_samples_ += block_samples_;
  block_samples_ = 0;
}

void delay_model::check_exact(std::uint32_t channel, const float* output) {
  engine_stream& stream = streams_[channel];
  const std::uint64_t latency = now_.latency_samples;
  const std::uint64_t first = stream.fed.size() - block_samples_;
  for (std::uint32_t i = 0; i < block_samples_; ++i) {
    const std::uint64_t n = first + i;
    const float expected = n < latency ? 0.0f : stream.fed[n - latency];
    const bool in_ramp = clock_samples_ + i < ramp_end_samples_;
    if (output[i] == expected || (in_ramp && within_crossfade_rounding(expected, output[i]))) {
      continue;
    }
    fuzz_failure(
        "channel %u sample %llu of the activation (block sample %u): %.9g, not the input %llu "
        "samples before, %.9g (rate %u Hz, %u engines, bypass %d%s)",
        channel, static_cast<unsigned long long>(n), i, output[i],
        static_cast<unsigned long long>(latency), expected, now_.rate_hz, now_.engine_count,
        crossfade_target_, in_ramp ? ", in a crossfade" : "");
  }
  stream.checked_samples = stream.fed.size();
}

// How far a step in the input (the stream's start, a silenced block) rings in the converted
// output beyond the tolerance: measured below 200 samples at 44.1 kHz and below, and below 200
// model-rate samples above 48 kHz; 300 leaves room.
std::uint64_t delay_model::settle_samples() const {
  return 300 * std::max<std::uint64_t>(1, (std::uint64_t{now_.rate_hz} + 47999) / 48000);
}

void delay_model::check_settled(std::uint32_t channel, bool to_the_end) {
  engine_stream& stream = streams_[channel];
  const std::uint64_t latency = now_.latency_samples;
  const std::uint64_t reach = settle_samples();
  const std::uint64_t fed = stream.fed.size();
  for (; stream.checked_samples < stream.played.size(); ++stream.checked_samples) {
    const std::uint64_t n = stream.checked_samples;
    if (n < latency + reach) continue;
    const std::uint64_t k = n - latency;         // the input sample that plays now
    if (k + reach >= fed && !to_the_end) break;  // wait for the input after it
    const std::uint64_t window_end = std::min(k + reach + 1, fed);
    if (stream.silenced_before[window_end] != stream.silenced_before[k - reach]) continue;
    const float expected = stream.fed[k];
    const float actual = stream.played[n];
    if (std::abs(actual - expected) <= converted_tolerance) continue;
    fuzz_failure(
        "channel %u sample %llu of the activation: %.9g, not within %g of the input %llu samples "
        "before, %.9g (rate %u Hz, %u engines)",
        channel, static_cast<unsigned long long>(n), actual, converted_tolerance,
        static_cast<unsigned long long>(latency), expected, now_.rate_hz, now_.engine_count);
  }
}

}  // namespace hushwell::fuzz
