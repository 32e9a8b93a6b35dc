#include "sample_rate_converter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

#include "speex_resampler_builds.h"

namespace hushwell {
namespace {

namespace speex = hushwell::speex_resampler;

// speexdsp's quality 6 of 0..10 with the full sinc table: the lowest at which a round trip
// (host rate -> 48 kHz -> host rate) stays more than 90 dB below the signal, for content up to
// 0.43 x the lower rate, at every host rate (worst 102.2 dB, at 44.1 kHz; 97.5 dB where the
// table would be too large, below), with its gain there within 0.001 dB. The network changes
// the signal far more than that, and at Reduction 0 dB and in bypass nothing is converted.
// Quality 5 reaches only 65 dB; 7 gains 2.5 dB for a third more held-back input and cost.
// bench/resampler_quality.cpp measures it.
constexpr int quality = 6;

// The full table holds filter length x output rate / gcd(rates) coefficients: 15,360 (60 KB)
// from 44.1 to 48 kHz, 62,328 at most between 48 kHz and any rate that hosts use. Rates with a
// large reduced ratio (44,101 Hz: 4.6 million) take the interpolating build instead of tens of
// megabytes and a long set-up.
constexpr std::uint64_t max_table_coefficients = std::uint64_t{1} << 18;  // 1 MiB

// Farther apart, the downsampling filter, whose length grows with the factor, passes 50,000
// taps.
constexpr std::uint64_t max_rate_factor = 256;

// Any pair will do until reset names the real one.
constexpr std::uint32_t initial_rate_hz = 48000;

speex::state* as_state(void* state) {
  return static_cast<speex::state*>(state);
}

// speexdsp counts frames in 32 bits.
std::uint32_t clamp_to_u32(std::int64_t frames) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(frames, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void sample_rate_converter::state_deleter::operator()(void* state) const {
  library->destroy(as_state(state));
}

bool sample_rate_converter::supports_rates(std::uint32_t input_rate_hz,
                                           std::uint32_t output_rate_hz) {
  return input_rate_hz > 0 && output_rate_hz > 0 &&
         input_rate_hz <= max_rate_factor * output_rate_hz &&
         output_rate_hz <= max_rate_factor * input_rate_hz;
}

sample_rate_converter::sample_rate_converter() = default;
sample_rate_converter::~sample_rate_converter() = default;

// The full table where it stays small, else the interpolating build (Debian's way). The
// interpolating converter is made first either way: it is small, and it names the filter length.
sample_rate_converter::owned_state sample_rate_converter::make_state(std::uint32_t input_rate_hz,
                                                                     std::uint32_t output_rate_hz) {
  const auto make = [&](const speex::functions& library, int level) {
    int error = library.success;
    owned_state made(library.init(1, input_rate_hz, output_rate_hz, level, &error),
                     state_deleter{&library});
    if (error != library.success) made.reset();
    return made;
  };
  owned_state probe = make(speex::interpolating, quality);
  if (probe == nullptr) return probe;
  // speexdsp holds back half its filter.
  const auto filter_length =
      2 * static_cast<std::uint64_t>(speex::interpolating.get_input_latency(as_state(probe.get())));
  const std::uint64_t phases = output_rate_hz / std::gcd(input_rate_hz, output_rate_hz);
  if (filter_length * phases > max_table_coefficients) return probe;
  probe.reset();
  return make(speex::full_table, quality);
}

bool sample_rate_converter::create() {
  state_ = make_state(initial_rate_hz, initial_rate_hz);
  input_rate_hz_ = output_rate_hz_ = initial_rate_hz;
  return created();
}

// A new pair of rates gets a new converter rather than speex_resampler_set_rate, which would
// carry the old stream's history into the new filter.
bool sample_rate_converter::reset(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz) {
  if (!created() || !supports_rates(input_rate_hz, output_rate_hz)) return false;
  if (input_rate_hz != input_rate_hz_ || output_rate_hz != output_rate_hz_) {
    owned_state fresh = make_state(input_rate_hz, output_rate_hz);
    if (fresh == nullptr) return false;
    state_ = std::move(fresh);
    input_rate_hz_ = input_rate_hz;
    output_rate_hz_ = output_rate_hz;
  }
  return restart() && measure_lookahead() && restart();
}

// Empty history, and the first output frame at input time 0 rather than half a filter late.
bool sample_rate_converter::restart() {
  speex::state* state = as_state(state_.get());
  return library().reset_mem(state) == library().success &&
         library().skip_zeros(state) == library().success;
}

// speexdsp names the input it holds back; the engine's delay rests on the figure, so check it
// against what the converter does: that many frames bring no output, one more brings the first.
// Counts depend only on how many frames went in, never on their values, so zeros do.
bool sample_rate_converter::measure_lookahead() {
  const std::int64_t claimed = library().get_input_latency(as_state(state_.get()));
  static constexpr std::array<float, 256> zeros{};
  std::array<float, 2 * max_rate_factor> output;  // one input frame yields at most 256
  progress done;
  for (std::int64_t fed = 0; fed < claimed; fed += done.input_used) {
    const std::int64_t frames = std::min<std::int64_t>(zeros.size(), claimed - fed);
    if (!process(zeros.data(), frames, output.data(), output.size(), done) ||
        done.input_used != frames || done.output_generated != 0) {
      return false;
    }
  }
  if (!process(zeros.data(), 1, output.data(), output.size(), done) || done.output_generated == 0) {
    return false;
  }
  lookahead_frames_ = claimed;
  return true;
}

bool sample_rate_converter::process(const float* input, std::int64_t input_frames, float* output,
                                    std::int64_t output_frames, progress& done) {
  if (!created()) return false;
  std::uint32_t input_used = clamp_to_u32(input_frames);
  std::uint32_t output_generated = clamp_to_u32(output_frames);
  if (library().process_float(as_state(state_.get()), 0, input, &input_used, output,
                              &output_generated) != library().success) {
    return false;
  }
  done.input_used = input_used;
  done.output_generated = output_generated;
  return true;
}

}  // namespace hushwell
