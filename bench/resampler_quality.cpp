// How far below the signal speexdsp's resampler stays, at each quality level and host rate:
// the conversion to 48 kHz against the exact tones there, and the round trip back against the
// input, for 40 tones up to 0.43 x the lower rate; and the input each direction holds back.
// The engine's quality level is the lowest whose round trip stays 115 dB down at every rate.

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace hushwell::bench {
namespace {

constexpr std::uint32_t model_rate = 48000;
constexpr double band_fraction = 0.43;  // of the lower rate
constexpr int tone_count = 40;
constexpr double required_round_trip_db = -115.0;

struct tones {
  std::vector<double> frequencies_hz;
  std::vector<double> phases;
};

tones spread_tones(double top_hz, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> phase_of(0.0, 2.0 * std::numbers::pi);
  tones made;
  for (int i = 1; i <= tone_count; ++i) {
    made.frequencies_hz.push_back(top_hz * i / tone_count);
    made.phases.push_back(phase_of(random));
  }
  return made;
}

// The tones sampled exactly (in double) at `rate`, peak below 1.
std::vector<float> render(const tones& t, std::uint32_t rate, std::size_t samples) {
  constexpr double amplitude = 0.9 / tone_count;
  std::vector<float> signal(samples);
  for (std::size_t n = 0; n < samples; ++n) {
    double value = 0.0;
    for (std::size_t i = 0; i < t.frequencies_hz.size(); ++i) {
      value += amplitude *
               std::sin(t.phases[i] + 2.0 * std::numbers::pi * t.frequencies_hz[i] * n / rate);
    }
    signal[n] = float(value);
  }
  return signal;
}

struct conversion {
  std::vector<float> output;  // time-aligned: output k lies at input time k x from / to
  int lookahead_frames = 0;
};

// In blocks of 512, as a host would send them.
conversion convert(const std::vector<float>& input, std::uint32_t from, std::uint32_t to,
                   int quality) {
  int error = 0;
  std::unique_ptr<SpeexResamplerState, decltype(&speex_resampler_destroy)> state(
      speex_resampler_init(1, from, to, quality, &error), speex_resampler_destroy);
  if (state == nullptr) throw std::runtime_error("speex_resampler_init failed");
  speex_resampler_skip_zeros(state.get());
  conversion result;
  result.lookahead_frames = speex_resampler_get_input_latency(state.get());
  result.output.resize(std::size_t(double(input.size()) * to / from) + 1024);
  std::size_t used = 0;
  std::size_t made = 0;
  while (used < input.size()) {
    spx_uint32_t in_frames = spx_uint32_t(std::min<std::size_t>(512, input.size() - used));
    spx_uint32_t out_frames = spx_uint32_t(result.output.size() - made);
    speex_resampler_process_float(state.get(), 0, input.data() + used, &in_frames,
                                  result.output.data() + made, &out_frames);
    used += in_frames;
    made += out_frames;
  }
  result.output.resize(made);
  return result;
}

// Energy of the difference against the reference's, from `from` to the end of `actual`.
double error_db(const std::vector<float>& reference, const std::vector<float>& actual,
                std::size_t from) {
  double signal = 0.0;
  double error = 0.0;
  for (std::size_t n = from; n < actual.size() && n < reference.size(); ++n) {
    signal += double(reference[n]) * reference[n];
    const double difference = double(actual[n]) - reference[n];
    error += difference * difference;
  }
  return 10.0 * std::log10(error / signal);
}

}  // namespace
}  // namespace hushwell::bench

int main() {
  using namespace hushwell::bench;
  const std::uint32_t rates[] = {8000,  11025, 16000, 22050,  32000,  44100,
                                 44101, 88200, 96000, 176400, 192000, 384000};
  const int qualities[] = {5, 6, 7, 8, 9, 10};

  std::printf(
      "speexdsp resampler, %d tones up to %.2f x the lower rate, 1 s in blocks of 512; error "
      "in dB below the signal (the first 0.1 s left out: the tones start abruptly)\n\n",
      tone_count, band_fraction);
  std::printf(
      "| host rate | quality | to 48 kHz | round trip | input held back (to 48 kHz / back) |\n");
  std::printf("|---|---|---|---|---|\n");
  int chosen = -1;
  for (const int quality : qualities) {
    double worst = -1000.0;
    for (const std::uint32_t rate : rates) {
      const tones t = spread_tones(band_fraction * std::min(rate, model_rate), rate);
      const auto input = render(t, rate, rate);
      const auto exact_model = render(t, model_rate, model_rate);
      const auto to_model = convert(input, rate, model_rate, quality);
      const auto back = convert(to_model.output, model_rate, rate, quality);
      const double one_way = error_db(exact_model, to_model.output, model_rate / 10);
      const double round_trip = error_db(input, back.output, rate / 10);
      worst = std::max(worst, round_trip);
      std::printf("| %u Hz | %d | %.1f | %.1f | %d / %d |\n", rate, quality, one_way, round_trip,
                  to_model.lookahead_frames, back.lookahead_frames);
    }
    std::printf("| worst | %d | | %.1f | |\n", quality, worst);
    if (chosen < 0 && worst <= required_round_trip_db) chosen = quality;
  }
  std::printf("\nLowest quality with every round trip at or below %.0f dB: %d\n",
              required_round_trip_db, chosen);
  return 0;
}
