// What the channel engine costs beyond the work it cannot avoid: the two rate conversions
// (identity test effect) and, at 48 kHz, the effect itself (CPU runtime). Prints the ratios.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "denoiser_channel.h"
#include "runtime_loader.h"

namespace hushwell::bench {
namespace {

using vst3::voicedenoiser::denoiser_channel;
using vst3::voicedenoiser::runtime;

constexpr std::uint32_t model_rate = 48000;
constexpr std::uint32_t frame_samples = 480;

struct runtimes {
  void* test = nullptr;
  void* cpu = nullptr;
};
runtimes loaded;

std::vector<float> voice_like_signal(std::uint32_t rate, std::size_t samples) {
  std::vector<float> signal(samples);
  for (std::size_t n = 0; n < samples; ++n) {
    const double t = double(n) / rate;
    signal[n] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                      0.1 * std::sin(2 * std::numbers::pi * 1730 * t) +
                      0.05 * std::sin(2 * std::numbers::pi * 3100 * t));
  }
  return signal;
}

// The identity effect costs next to nothing: what remains is the engine with its converters.
// Feeds one second of signal round and round in blocks of `block` samples.
void BM_engine_identity(benchmark::State& state, std::uint32_t rate) {
  if (loaded.test == nullptr) {
    state.SkipWithError("no test runtime at " HUSHWELL_TEST_RUNTIME_FILE);
    return;
  }
  use_runtime(loaded.test, HUSHWELL_TEST_RUNTIME_FILE);
  const auto block = static_cast<std::uint32_t>(state.range(0));
  denoiser_channel engine;
  if (!engine.setup(rate, block)) {
    state.SkipWithError("setup refused");
    return;
  }
  const auto input = voice_like_signal(rate, rate);
  std::vector<float> output(block);
  std::size_t position = 0;
  for (auto _ : state) {
    if (position + block > input.size()) position = 0;
    engine.process(block, input.data() + position, output.data());
    benchmark::DoNotOptimize(output.data());
    position += block;
  }
  state.counters["samples"] = block;
  state.counters["x_realtime"] =
      benchmark::Counter(double(block) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

// The CPU runtime's cost depends on its adaptive state, so the engine and the bare effect
// below each start fresh for every iteration and denoise the same two seconds of audio.
constexpr std::size_t fresh_run_samples = 2 * model_rate;

void BM_engine_cpu_runtime(benchmark::State& state) {
  if (loaded.cpu == nullptr) {
    state.SkipWithError("no CPU runtime at " HUSHWELL_CPU_RUNTIME_FILE);
    return;
  }
  use_runtime(loaded.cpu, HUSHWELL_CPU_RUNTIME_FILE);
  const auto block = static_cast<std::uint32_t>(state.range(0));
  const auto input = voice_like_signal(model_rate, fresh_run_samples);
  std::vector<float> output(block);
  std::optional<denoiser_channel> engine;
  for (auto _ : state) {
    state.PauseTiming();
    engine.emplace();
    engine->setup(model_rate, block);
    state.ResumeTiming();
    for (std::size_t position = 0; position + block <= input.size(); position += block) {
      engine->process(block, input.data() + position, output.data());
      benchmark::DoNotOptimize(output.data());
    }
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["samples"] = double(input.size() / block * block);
}

// The same two libsamplerate conversions with nothing around them: each host block to 48 kHz,
// and back in frames of 480 as the engine hands them out.
void BM_bare_conversions(benchmark::State& state, std::uint32_t rate) {
  const auto block = static_cast<std::uint32_t>(state.range(0));
  int error = 0;
  std::unique_ptr<SRC_STATE, decltype(&src_delete)> up(src_new(SRC_SINC_BEST_QUALITY, 1, &error),
                                                       src_delete);
  std::unique_ptr<SRC_STATE, decltype(&src_delete)> down(src_new(SRC_SINC_BEST_QUALITY, 1, &error),
                                                         src_delete);
  const auto input = voice_like_signal(rate, rate);
  std::vector<float> model(4 * frame_samples + 2 * block + 16);
  std::vector<float> output(2 * frame_samples + 16);
  long model_fill = 0;
  std::size_t position = 0;
  for (auto _ : state) {
    if (position + block > input.size()) position = 0;
    SRC_DATA to_model{};
    to_model.data_in = input.data() + position;
    to_model.input_frames = block;
    to_model.data_out = model.data() + model_fill;
    to_model.output_frames = long(model.size()) - model_fill;
    to_model.src_ratio = double(model_rate) / rate;
    src_process(up.get(), &to_model);
    model_fill += to_model.output_frames_gen;
    long taken = 0;
    for (; model_fill - taken >= long(frame_samples); taken += frame_samples) {
      SRC_DATA to_host{};
      to_host.data_in = model.data() + taken;
      to_host.input_frames = frame_samples;
      to_host.data_out = output.data();
      to_host.output_frames = long(output.size());
      to_host.src_ratio = double(rate) / model_rate;
      src_process(down.get(), &to_host);
      benchmark::DoNotOptimize(output.data());
    }
    std::copy(model.begin() + taken, model.begin() + model_fill, model.begin());
    model_fill -= taken;
    position += block;
  }
  state.counters["samples"] = block;
}

// The effect's own work for the same audio: NvAFX_Run on 480-sample frames, with the model
// file of that name beside the runtime (version 1: speexdsp, version 2: the neural network).
void BM_effect_run_alone(benchmark::State& state, const char* model_file) {
  if (loaded.cpu == nullptr) {
    state.SkipWithError("no CPU runtime at " HUSHWELL_CPU_RUNTIME_FILE);
    return;
  }
  use_runtime(loaded.cpu, HUSHWELL_CPU_RUNTIME_FILE);
  const auto& functions = runtime();
  const auto model =
      (std::filesystem::path(HUSHWELL_CPU_RUNTIME_FILE).parent_path() / "models" / model_file)
          .string();
  const auto input = voice_like_signal(model_rate, fresh_run_samples);
  std::vector<float> output(frame_samples);
  for (auto _ : state) {
    state.PauseTiming();
    NvAFX_Handle effect = nullptr;
    if (functions.create_effect(NVAFX_EFFECT_DENOISER, &effect) != 0 ||
        functions.set_u32(effect, NVAFX_PARAM_SAMPLE_RATE, model_rate) != 0 ||
        functions.set_string(effect, NVAFX_PARAM_MODEL_PATH, model.c_str()) != 0 ||
        functions.load(effect) != 0) {
      state.SkipWithError("the CPU runtime's effect did not load that model");
      break;
    }
    state.ResumeTiming();
    for (std::size_t position = 0; position + frame_samples <= input.size();
         position += frame_samples) {
      const float* in = input.data() + position;
      float* out = output.data();
      functions.run(effect, &in, &out, frame_samples, 1);
      benchmark::DoNotOptimize(output.data());
    }
    state.PauseTiming();
    functions.destroy_effect(effect);
    state.ResumeTiming();
  }
  state.counters["samples"] = double(input.size());
}

// Keeps every run's time per sample, for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto samples = run.counters.find("samples");
      if (samples == run.counters.end()) continue;
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const double per_sample = seconds / samples->second.value;
      const std::string& args = run.run_name.args;
      auto& best = ns_per_sample[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
      best = best == 0 ? per_sample * 1e9 : std::min(best, per_sample * 1e9);
    }
  }
  std::map<std::string, double> ns_per_sample;  // the fastest repetition of each
};

void print_summary(const std::map<std::string, double>& ns) {
  const auto at = [&](const std::string& name) {
    const auto found = ns.find(name);
    return found == ns.end() ? NAN : found->second;
  };
  std::printf("\nSummary (CPU time per host sample, fastest of the repetitions)\n");
  for (const char* block : {"512", "32"}) {
    const double engine = at(std::string("engine/44100Hz/identity/") + block);
    const double bare = at(std::string("bare_conversions/44100Hz/") + block);
    std::printf(
        "  44.1 kHz, block %4s: engine %.1f ns, bare conversions %.1f ns, "
        "engine / bare = %.3f (target <= 1.10)\n",
        block, engine, bare, engine / bare);
  }
  for (const char* rate : {"44100", "96000", "192000"}) {
    const double engine = at(std::string("engine/") + rate + "Hz/identity/512");
    std::printf("  %6s Hz, block 512: %.1f x realtime per channel\n", rate,
                1e9 / (engine * std::stod(rate)));
  }
  const double engine = at("engine/48000Hz/cpu_runtime/512");
  const double effect = at("effect_run_alone");
  std::printf(
      "  48 kHz, block 512, CPU runtime: engine %.1f ns, effect's NvAFX_Run %.1f ns, "
      "engine beyond the effect = %.1f %% of the effect (target <= 5 %%)\n",
      engine, effect, 100.0 * (engine - effect) / effect);
  const double neural = at("effect_run_alone/neural");
  std::printf(
      "  48 kHz, CPU runtime's NvAFX_Run per channel: speexdsp model %.1f x realtime, neural "
      "model %.1f x realtime (%.2f %% of a core; target <= 3 %%), neural / speexdsp = %.2f\n",
      1e9 / (effect * 48000), 1e9 / (neural * 48000), 100.0 * neural * 48000 / 1e9,
      neural / effect);
}

}  // namespace
}  // namespace hushwell::bench

int main(int argc, char** argv) {
  using namespace hushwell::bench;
  loaded.test = dlopen(HUSHWELL_TEST_RUNTIME_FILE, RTLD_NOW | RTLD_LOCAL);
  loaded.cpu = dlopen(HUSHWELL_CPU_RUNTIME_FILE, RTLD_NOW | RTLD_LOCAL);

  constexpr int repetitions = 3;
  for (const std::uint32_t rate : {44100u, 96000u, 192000u}) {
    benchmark::RegisterBenchmark(("engine/" + std::to_string(rate) + "Hz/identity").c_str(),
                                 BM_engine_identity, rate)
        ->Arg(512)
        ->Arg(32)
        ->Repetitions(repetitions);
  }
  benchmark::RegisterBenchmark("bare_conversions/44100Hz", BM_bare_conversions, 44100u)
      ->Arg(512)
      ->Arg(32)
      ->Repetitions(repetitions);
  benchmark::RegisterBenchmark("engine/48000Hz/cpu_runtime", BM_engine_cpu_runtime)
      ->Arg(512)
      ->Repetitions(repetitions);
  benchmark::RegisterBenchmark("effect_run_alone", BM_effect_run_alone, "denoiser_48k.wpkg")
      ->Repetitions(repetitions);
  benchmark::RegisterBenchmark("effect_run_alone/neural", BM_effect_run_alone,
                               "denoiser_48k_neural.wpkg")
      ->Repetitions(repetitions);

  benchmark::Initialize(&argc, argv);
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter.ns_per_sample);
  benchmark::Shutdown();
  return 0;
}
