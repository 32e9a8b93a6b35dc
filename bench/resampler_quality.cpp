// How far below the signal speexdsp's resampler stays, per build, quality level and host rate:
// the conversion to 48 kHz against the exact tones there, and the round trip back against the
// input, for 40 tones up to 0.43 x the lower rate; the input each direction holds back; and,
// for the converter the engine uses (sample_rate_converter) next to Debian's library at
// quality 9 (the engine's before), the round trip's gain for single tones across that band.
// The engine's setting is the lowest whose round trip stays 90 dB down at every rate.

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample_rate_converter.h"
#include "speex_resampler_builds.h"

namespace hushwell::bench {
namespace {

using hushwell::sample_rate_converter;

constexpr std::uint32_t model_rate = 48000;
constexpr double band_fraction = 0.43;  // of the lower rate
constexpr int tone_count = 40;
constexpr double required_round_trip_db = -90.0;

// Debian's shared library, under the same table as our builds.
const speex_resampler::functions debian_library = {
    speex_resampler_init,          speex_resampler_destroy,
    speex_resampler_process_float, speex_resampler_get_input_latency,
    speex_resampler_skip_zeros,    speex_resampler_reset_mem,
    RESAMPLER_ERR_SUCCESS};

// One way of converting: a speexdsp build at a quality, or (library null) our converter seam.
struct candidate {
  std::string name;
  const speex_resampler::functions* library;
  int quality;
};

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
  const double amplitude = 0.9 / double(t.frequencies_hz.size());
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
  long lookahead_frames = 0;
};

// In blocks of 512, as a host would send them.
conversion convert(const std::vector<float>& input, std::uint32_t from, std::uint32_t to,
                   const candidate& with) {
  conversion result;
  result.output.resize(std::size_t(double(input.size()) * to / from) + 1024);
  std::size_t used = 0;
  std::size_t made = 0;
  if (with.library == nullptr) {
    sample_rate_converter converter;
    if (!converter.create() || !converter.reset(from, to)) {
      throw std::runtime_error("the converter refused the rates");
    }
    result.lookahead_frames = long(converter.lookahead_frames());
    while (used < input.size()) {
      sample_rate_converter::progress done;
      converter.process(input.data() + used, std::min<std::int64_t>(512, input.size() - used),
                        result.output.data() + made, std::int64_t(result.output.size() - made),
                        done);
      used += std::size_t(done.input_used);
      made += std::size_t(done.output_generated);
    }
  } else {
    const auto& library = *with.library;
    int error = 0;
    std::unique_ptr<speex_resampler::state, void (*)(speex_resampler::state*)> state(
        library.init(1, from, to, with.quality, &error), library.destroy);
    if (state == nullptr) throw std::runtime_error("speex_resampler_init failed");
    library.skip_zeros(state.get());
    result.lookahead_frames = library.get_input_latency(state.get());
    while (used < input.size()) {
      std::uint32_t in_frames = std::uint32_t(std::min<std::size_t>(512, input.size() - used));
      std::uint32_t out_frames = std::uint32_t(result.output.size() - made);
      library.process_float(state.get(), 0, input.data() + used, &in_frames,
                            result.output.data() + made, &out_frames);
      used += in_frames;
      made += out_frames;
    }
  }
  result.output.resize(made);
  return result;
}

std::vector<float> round_trip(const std::vector<float>& input, std::uint32_t rate,
                              const candidate& with) {
  return convert(convert(input, rate, model_rate, with).output, model_rate, rate, with).output;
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

// Amplitude of the tone at `frequency` in `signal` from `from` on: a least-squares fit of a
// sine and a cosine, exact for a lone tone whatever the span's length.
double amplitude(const std::vector<float>& signal, double frequency, std::uint32_t rate,
                 std::size_t from) {
  double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
  for (std::size_t n = from; n < signal.size(); ++n) {
    const double phase = 2.0 * std::numbers::pi * frequency * double(n) / rate;
    const double s = std::sin(phase);
    const double c = std::cos(phase);
    ss += s * s;
    cc += c * c;
    sc += s * c;
    xs += signal[n] * s;
    xc += signal[n] * c;
  }
  const double determinant = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / determinant;
  const double b = (xc * ss - xs * sc) / determinant;
  return std::hypot(a, b);
}

// The round trip's gain in dB for a single tone.
double gain_db(std::uint32_t rate, double frequency, const candidate& with) {
  const tones one{{frequency}, {0.3}};
  const auto input = render(one, rate, rate / 4);
  const auto output = round_trip(input, rate, with);
  const std::size_t from = rate / 20;  // after the ringing of the tone's abrupt start
  return 20.0 * std::log10(amplitude(output, frequency, rate, from) /
                           amplitude({input.begin(), input.begin() + long(output.size())},
                                     frequency, rate, from));
}

// The round trip's gain in dB for single tones from 20 Hz to `top_hz`: {lowest, highest}.
std::pair<double, double> gain_range_db(std::uint32_t rate, double top_hz, const candidate& with) {
  constexpr int steps = 24;
  std::pair<double, double> range{1000.0, -1000.0};
  for (int i = 0; i <= steps; ++i) {
    const double gain = gain_db(rate, 20.0 + (top_hz - 20.0) * i / steps, with);
    range = {std::min(range.first, gain), std::max(range.second, gain)};
  }
  return range;
}

// The highest frequency, to 10 Hz, below which the gain stays within 0.01 dB: the filters'
// gain falls steadily from the top of the band, which bisection takes for granted.
double passband_edge_hz(std::uint32_t rate, const candidate& with) {
  double low = band_fraction * std::min(rate, model_rate);
  double high = 0.5 * std::min(rate, model_rate);
  while (high - low > 10.0) {
    const double middle = 0.5 * (low + high);
    (std::abs(gain_db(rate, middle, with)) <= 0.01 ? low : high) = middle;
  }
  return low;
}

}  // namespace
}  // namespace hushwell::bench

int main() {
  using namespace hushwell::bench;
  namespace speex = hushwell::speex_resampler;
  const std::uint32_t rates[] = {8000,  11025, 16000, 22050,  32000,  44100,
                                 44101, 88200, 96000, 176400, 192000, 384000};
  std::vector<candidate> candidates;
  for (const int quality : {5, 6, 7, 8, 9, 10}) {
    candidates.push_back({"Debian's library", &debian_library, quality});
  }
  for (const int quality : {5, 6, 7, 8, 9}) {
    candidates.push_back({"full sinc table", &speex::full_table, quality});
  }
  for (const int quality : {6, 7}) {
    candidates.push_back({"our build, interpolated", &speex::interpolating, quality});
  }
  candidates.push_back({"the engine's converter", nullptr, 6});  // its quality, for the table

  std::printf(
      "speexdsp resampler, %d tones up to %.2f x the lower rate, 1 s in blocks of 512; error "
      "in dB below the signal (the first 0.1 s left out: the tones start abruptly)\n\n",
      tone_count, band_fraction);
  std::printf(
      "| build | quality | host rate | to 48 kHz | round trip | input held back (to 48 kHz / "
      "back) |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const auto& c : candidates) {
    double worst = -1000.0;
    for (const std::uint32_t rate : rates) {
      const tones t = spread_tones(band_fraction * std::min(rate, model_rate), rate);
      const auto input = render(t, rate, rate);
      const auto exact_model = render(t, model_rate, model_rate);
      const auto to_model = convert(input, rate, model_rate, c);
      const auto back = convert(to_model.output, model_rate, rate, c);
      const double one_way = error_db(exact_model, to_model.output, model_rate / 10);
      const double round_trip_db = error_db(input, back.output, rate / 10);
      worst = std::max(worst, round_trip_db);
      std::printf("| %s | %d | %u Hz | %.1f | %.1f | %ld / %ld |\n", c.name.c_str(), c.quality,
                  rate, one_way, round_trip_db, to_model.lookahead_frames, back.lookahead_frames);
    }
    std::printf("| %s | %d | worst | | %.1f%s | |\n", c.name.c_str(), c.quality, worst,
                worst <= required_round_trip_db ? "" : " (misses the bar)");
  }

  std::printf(
      "\nRound trip's gain for single tones from 20 Hz to 0.43 x the lower rate (lowest / "
      "highest, dB), the frequency to which it stays within 0.01 dB, and its gain at 20 kHz\n\n");
  std::printf("| converter | host rate | to 0.43 x | within 0.01 dB to | at 20 kHz |\n");
  std::printf("|---|---|---|---|---|\n");
  const candidate compared[] = {{"Debian's library, quality 9", &debian_library, 9},
                                {"full sinc table, quality 7", &speex::full_table, 7},
                                candidates.back()};
  for (const auto& c : compared) {
    for (const std::uint32_t rate : {8000u, 22050u, 44100u, 44101u, 96000u, 192000u}) {
      const auto band = gain_range_db(rate, band_fraction * std::min(rate, model_rate), c);
      const double edge = passband_edge_hz(rate, c);
      const std::string at_20k =
          std::min(rate, model_rate) > 40000 ? std::to_string(gain_db(rate, 20000.0, c)) : "";
      std::printf("| %s | %u Hz | %.4f / %.4f | %.0f Hz (%.3f x) | %s |\n", c.name.c_str(), rate,
                  band.first, band.second, edge, edge / std::min(rate, model_rate), at_20k.c_str());
    }
  }
  return 0;
}
