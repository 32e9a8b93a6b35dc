// The processor's cost per block, denoising and bypassed, with the CPU runtime: bypass keeps
// the engines running (so that leaving it plays current audio), so the two should cost alike.
// The summary holds each rate against 48 kHz, where nothing is converted.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "benchmark_arguments.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"
#include "runtime_loader.h"
#include "summary_reporter.h"
#include "vst3/processor/processor.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

void process_stereo(benchmark::State& state) {
  static void* const runtime = hushwell::bench::load_runtime(HUSHWELL_CPU_RUNTIME_FILE);
  hushwell::bench::use_runtime(runtime, HUSHWELL_CPU_RUNTIME_FILE);
  const bool bypassed = state.range(0) != 0;
  const int32 block = 512;
  const double rate_hz = static_cast<double>(state.range(1));

  auto plugin = owned(new vst3::voicedenoiser::processor);
  plugin->initialize(nullptr);
  SpeakerArrangement stereo = SpeakerArr::kStereo;
  plugin->setBusArrangements(&stereo, 1, &stereo, 1);
  ProcessSetup setup{kRealtime, kSample32, block, rate_hz};
  plugin->setupProcessing(setup);
  const char8 bypass_state[2] = {0, static_cast<char8>(bypassed ? 1 : 0)};
  MemoryStream stream;
  stream.write(const_cast<char8*>(bypass_state), 2, nullptr);
  stream.seek(0, IBStream::kIBSeekSet, nullptr);
  plugin->setState(&stream);
  plugin->setActive(true);

  std::vector<float> left(block), right(block);
  for (int32 i = 0; i < block; ++i) left[i] = right[i] = 0.1f * static_cast<float>(i % 50) / 50;
  float* in_pointers[] = {left.data(), right.data()};
  std::vector<float> out_left(block), out_right(block);
  float* out_pointers[] = {out_left.data(), out_right.data()};
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = 2;
  in.channelBuffers32 = in_pointers;
  out.channelBuffers32 = out_pointers;
  ProcessData data{};
  data.numSamples = block;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;

  for (auto _ : state) {
    plugin->process(data);
    benchmark::DoNotOptimize(out_left.data());
  }
  state.SetItemsProcessed(state.iterations() * block);
  state.counters["samples"] = block;
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * block / rate_hz, benchmark::Counter::kIsRate);
  plugin->setActive(false);
  plugin->terminate();
}

const int rates_hz[] = {44100, 48000, 96000};

BENCHMARK(process_stereo)
    ->ArgNames({"bypassed", "rate_hz"})
    ->ArgsProduct({{0, 1}, {std::begin(rates_hz), std::end(rates_hz)}})
    ->Unit(benchmark::kMicrosecond);

// Prints the lines whose runs were measured (none after --benchmark_list_tests, say).
void print_summary(const hushwell::bench::summary_reporter& measured) {
  if (!measured.measured_any()) return;
  std::printf("\nSummary (stereo, block 512, CPU time per block, fastest of the repetitions)\n");
  for (const int bypassed : {0, 1}) {
    const std::string prefix = "process_stereo/bypassed:" + std::to_string(bypassed) + "/rate_hz:";
    const auto at_48k = measured.ns_per_sample(prefix + "48000");
    if (!at_48k) continue;
    for (const int rate : rates_hz) {
      const auto cost = measured.ns_per_sample(prefix + std::to_string(rate));
      if (!cost || rate == 48000) continue;
      std::printf("  %s, %d Hz: %.2f x the cost at 48000 Hz%s\n",
                  bypassed != 0 ? "bypassed" : "denoising", rate, *cost / *at_48k,
                  rate == 44100 ? " (target <= 7)" : "");
    }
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
