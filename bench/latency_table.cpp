// Prints the README's latency table: the latency the engine reports for some host rates and
// block sizes, with and without the CPU runtime's 480-sample effect delay, the latency in
// low-latency mode (the same for every block size), next to the least
// delay that framing and conversion allow for any block sequence, found by stepping a stream
// one host sample at a time through the real converters and the framing.

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "denoiser_channel.h"
#include "hushwell_test_runtime.h"
#include "runtime_loader.h"
#include "sample_rate_converter.h"

namespace hushwell::bench {
namespace {

using denoiser_channel = hushwell::bench::bound_channel;
using hushwell::sample_rate_converter;

constexpr std::int64_t model_rate = 48000;
constexpr std::int64_t frame = 480;

// Converts `count` samples (values do not matter for counts) and answers how many came out.
std::int64_t convert_count(sample_rate_converter& converter, std::int64_t count) {
  static std::vector<float> zeros(frame, 0.0f);
  static std::vector<float> output(1 << 14);
  std::int64_t used = 0;
  std::int64_t generated = 0;
  for (bool room_filled = true; used < count || room_filled;) {
    sample_rate_converter::progress done;
    if (!converter.process(zeros.data(), count - used, output.data(), std::int64_t(output.size()),
                           done)) {
      throw std::runtime_error("conversion failed");
    }
    used += done.input_used;
    generated += done.output_generated;
    room_filled = done.output_generated == std::int64_t(output.size());
  }
  return generated;
}

// max over n of (n - stream samples after n input samples), plus the effect's delay in host
// samples: the least latency at which no block sequence runs dry.
std::int64_t least_latency(std::int64_t rate, std::int64_t effect_delay) {
  const std::int64_t step = model_rate / std::gcd(rate, model_rate);
  const std::int64_t padded = (effect_delay + step - 1) / step * step;
  const std::int64_t effect_delay_host = padded * rate / model_rate;
  const bool converting = rate != model_rate;
  const auto rate_hz = static_cast<std::uint32_t>(rate);
  sample_rate_converter to_model;
  sample_rate_converter to_host;
  if (converting && !(to_model.create() && to_host.create() &&
                      to_model.reset(rate_hz, model_rate) && to_host.reset(model_rate, rate_hz))) {
    throw std::runtime_error("no converter");
  }
  std::int64_t model_samples = padded - effect_delay;
  std::int64_t stream = 0;
  std::int64_t worst = 0;
  for (std::int64_t n = 1; n <= 2 * rate; ++n) {
    model_samples += converting ? convert_count(to_model, 1) : 1;
    for (; model_samples >= frame; model_samples -= frame) {
      stream += converting ? convert_count(to_host, frame) : frame;
    }
    worst = std::max(worst, n - stream);
  }
  return worst + effect_delay_host;
}

}  // namespace
}  // namespace hushwell::bench

int main() {
  using namespace hushwell::bench;
  void* library = load_runtime(HUSHWELL_TEST_RUNTIME_FILE);
  use_runtime(library, HUSHWELL_TEST_RUNTIME_FILE);
  const auto configure = reinterpret_cast<decltype(&hushwell_test_runtime_configure)>(
      dlsym(library, "hushwell_test_runtime_configure"));

  const std::uint32_t blocks[] = {32, 64, 128, 256, 512, 1024};
  std::printf("| host rate | effect delay |");
  for (const auto block : blocks) std::printf(" B = %u |", block);
  std::printf(" low latency, any B | least for any blocks |\n|---|---|");
  for (std::size_t i = 0; i < std::size(blocks); ++i) std::printf("---|");
  std::printf("---|---|\n");
  for (const std::uint32_t delay : {480u, 0u}) {
    for (const std::uint32_t rate : {44100u, 48000u, 96000u}) {
      configure(("frame=480;delay=" + std::to_string(delay)).c_str());
      denoiser_channel engine;
      std::printf("| %u Hz | %u |", rate, delay);
      std::uint32_t formula = 0;
      std::uint32_t low_latency = 0;
      for (const auto block : blocks) {
        if (!engine.setup(rate, block)) return 1;
        formula = engine.minimum_latency_samples();
        std::printf(" %u |", engine.latency_samples());
        if (!engine.setup(rate, block, true)) return 1;
        if (low_latency != 0 && engine.latency_samples() != low_latency) return 1;
        low_latency = engine.latency_samples();
      }
      std::printf(" %u |", low_latency);
      std::printf(" %lld (engine's bound %u) |\n",
                  static_cast<long long>(least_latency(rate, delay)), formula);
    }
  }
  return 0;
}
