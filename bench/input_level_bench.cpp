// What quiet input costs next to normal input: white noise at 0.1 (normal), 1e-6 (near
// silence) and 1e-38 (every sample subnormal), through the CPU runtime alone (its 48 kHz frames)
// and through the whole processor at 44.1 and 48 kHz. Subnormal arithmetic is many times slower
// than normal arithmetic on x86, and a denoiser's filters and recurrent state make subnormals
// from quiet input; process and NvAFX_Run flush them, so all three levels should cost alike.
// The summary holds each level against normal input (target: within 1.1 x).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "benchmark_arguments.h"
#include "loading/module_paths.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "runtime_loader.h"
#include "summary_reporter.h"
#include "vst3/processor/processor.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct level {
  const char* name;
  float scale;
};
const level levels[] = {{"normal", 0.1f}, {"near-silent", 1e-6f}, {"subnormal", 1e-38f}};
const int rates_hz[] = {44100, 48000};

// Two seconds of seeded white noise at the level, the same noise for every level.
std::vector<float> noise(float scale, std::size_t samples) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> result(samples);
  for (auto& x : result) x = scale * uniform(random);
  return result;
}

void* cpu_runtime() {
  static void* const library = hushwell::bench::load_runtime(HUSHWELL_CPU_RUNTIME_FILE);
  hushwell::bench::use_runtime(library, HUSHWELL_CPU_RUNTIME_FILE);
  return library;
}

// The CPU runtime's NvAFX_Run alone, frame after frame, with the shipped model.
void runtime_alone(benchmark::State& state) {
  cpu_runtime();
  const auto& nvafx = hushwell::runtime();
  constexpr std::uint32_t frame = 480;
  const std::string model =
      (hushwell::get_sdk_directory() / "models" / "denoiser_48k.wpkg").string();
  NvAFX_Handle effect = nullptr;
  if (nvafx.create_effect(NVAFX_EFFECT_DENOISER, &effect) != 0 ||
      nvafx.set_u32(effect, NVAFX_PARAM_SAMPLE_RATE, 48000) != 0 ||
      nvafx.set_string(effect, NVAFX_PARAM_MODEL_PATH, model.c_str()) != 0 ||
      nvafx.load(effect) != 0) {
    state.SkipWithError("the CPU runtime did not load its model");
    if (effect != nullptr) nvafx.destroy_effect(effect);
    return;
  }
  const auto input = noise(levels[state.range(0)].scale, 2 * 48000);
  std::vector<float> output(frame);
  std::size_t position = 0;
  for (auto _ : state) {
    if (position + frame > input.size()) position = 0;
    const float* in[] = {input.data() + position};
    float* out[] = {output.data()};
    nvafx.run(effect, in, out, frame, 1);
    benchmark::DoNotOptimize(output.data());
    position += frame;
  }
  state.counters["samples"] = frame;
  state.counters["x_realtime"] =
      benchmark::Counter(double(frame) / 48000, benchmark::Counter::kIsIterationInvariantRate);
  nvafx.destroy_effect(effect);
}

// The whole processor, mono, blocks of 512: rate conversion, the runtime, the mixes.
void processor(benchmark::State& state) {
  cpu_runtime();
  constexpr int32 block = 512;
  const double rate_hz = static_cast<double>(state.range(1));
  auto plugin = owned(new hushwell::processor);
  plugin->initialize(nullptr);
  SpeakerArrangement mono = SpeakerArr::kMono;
  plugin->setBusArrangements(&mono, 1, &mono, 1);
  ProcessSetup setup{kRealtime, kSample32, block, rate_hz};
  plugin->setupProcessing(setup);
  plugin->setActive(true);

  const auto input = noise(levels[state.range(0)].scale, 2 * static_cast<std::size_t>(rate_hz));
  std::vector<float> in_block(block), out_block(block);
  float* in_pointer = in_block.data();
  float* out_pointer = out_block.data();
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = 1;
  in.channelBuffers32 = &in_pointer;
  out.channelBuffers32 = &out_pointer;
  ProcessData data{};
  data.numSamples = block;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;

  std::size_t position = 0;
  for (auto _ : state) {
    if (position + block > input.size()) position = 0;
    in_pointer = const_cast<float*>(input.data() + position);
    plugin->process(data);
    benchmark::DoNotOptimize(out_block.data());
    position += block;
  }
  state.counters["samples"] = block;
  state.counters["x_realtime"] =
      benchmark::Counter(double(block) / rate_hz, benchmark::Counter::kIsIterationInvariantRate);
  plugin->setActive(false);
  plugin->terminate();
}

BENCHMARK(runtime_alone)->ArgName("level")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(processor)
    ->ArgNames({"level", "rate_hz"})
    ->ArgsProduct({{0, 1, 2}, {std::begin(rates_hz), std::end(rates_hz)}})
    ->Unit(benchmark::kMicrosecond);

void print_ratios(const hushwell::bench::summary_reporter& measured, const std::string& prefix,
                  const std::string& suffix, const char* label) {
  const auto normal = measured.ns_per_sample(prefix + "0" + suffix);
  if (!normal) return;
  for (int index = 1; index < 3; ++index) {
    const auto cost = measured.ns_per_sample(prefix + std::to_string(index) + suffix);
    if (!cost) continue;
    std::printf("  %s, %s: %.3f x normal input (target <= 1.1)\n", label, levels[index].name,
                *cost / *normal);
  }
}

// Prints the lines whose runs were measured (none after --benchmark_list_tests, say).
void print_summary(const hushwell::bench::summary_reporter& measured) {
  if (!measured.measured_any()) return;
  std::printf(
      "\nSummary (CPU time per sample, fastest of the repetitions; white noise at 0.1 is "
      "normal, 1e-6 near-silent, 1e-38 subnormal)\n");
  print_ratios(measured, "runtime_alone/level:", "", "runtime alone, 48000 Hz");
  for (const int rate : rates_hz) {
    const std::string label = "processor, " + std::to_string(rate) + " Hz";
    print_ratios(measured, "processor/level:", "/rate_hz:" + std::to_string(rate), label.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  hushwell::bench::benchmark_arguments arguments(argc, argv);
  benchmark::Initialize(arguments.count(), arguments.values());
  if (benchmark::ReportUnrecognizedArguments(*arguments.count(), arguments.values())) return 1;
  hushwell::bench::summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  benchmark::Shutdown();
  return 0;
}
