// The processor's cost per block, denoising and bypassed, with the CPU runtime: bypass keeps
// the engines running (so that leaving it plays current audio), so the two should cost alike.
// The summary holds each rate against 48 kHz, where nothing is converted, and splits what
// 44.1 kHz costs beyond it: the network's extra frames and the rate conversions (measured bare
// through the converter seam, both channels, both directions).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "benchmark_arguments.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"
#include "runtime_loader.h"
#include "sample_rate_converter.h"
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

  auto plugin = owned(new hushwell::processor);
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

// The conversions that a stereo block of 512 needs, with nothing around them: each channel's
// block to 48 kHz, and back in frames of 480 as the engine hands them out.
void stereo_conversions(benchmark::State& state) {
  using hushwell::sample_rate_converter;
  constexpr std::int64_t block = 512, frame = 480;
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  struct channel {
    sample_rate_converter up, down;
    std::vector<float> model = std::vector<float>(4 * frame + 2 * block);
    std::int64_t fill = 0;
  } channels[2];
  for (auto& c : channels) {
    if (!c.up.create() || !c.up.reset(rate, 48000) || !c.down.create() ||
        !c.down.reset(48000, rate)) {
      state.SkipWithError("the converter refused the rates");
      return;
    }
  }
  std::vector<float> input(block), output(2 * frame);
  for (std::int64_t i = 0; i < block; ++i) input[i] = 0.1f * static_cast<float>(i % 50) / 50;
  for (auto _ : state) {
    for (auto& c : channels) {
      sample_rate_converter::progress done;
      c.up.process(input.data(), block, c.model.data() + c.fill,
                   static_cast<std::int64_t>(c.model.size()) - c.fill, done);
      c.fill += done.output_generated;
      std::int64_t taken = 0;
      for (; c.fill - taken >= frame; taken += frame) {
        c.down.process(c.model.data() + taken, frame, output.data(),
                       static_cast<std::int64_t>(output.size()), done);
        benchmark::DoNotOptimize(output.data());
      }
      std::copy(c.model.begin() + taken, c.model.begin() + c.fill, c.model.begin());
      c.fill -= taken;
    }
  }
  state.counters["samples"] = block;
}

BENCHMARK(stereo_conversions)->ArgName("rate_hz")->Arg(44100)->Unit(benchmark::kMicrosecond);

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
                  rate == 44100 ? " (target <= 1.25)" : "");
    }
  }
  // Per block, 44.1 kHz carries 48000 / 44100 times the audio: the network runs that many more
  // frames. The conversions come on top; what is left is the processor's own share.
  const auto at_44k = measured.ns_per_sample("process_stereo/bypassed:0/rate_hz:44100");
  const auto at_48k = measured.ns_per_sample("process_stereo/bypassed:0/rate_hz:48000");
  const auto conversions = measured.ns_per_sample("stereo_conversions/rate_hz:44100");
  if (at_44k && at_48k && conversions) {
    const double more_frames = *at_48k * (48000.0 / 44100.0 - 1.0);
    const double rest = *at_44k - *at_48k - more_frames - *conversions;
    std::printf(
        "  denoising, 44100 Hz beyond 48000 Hz, per block: %.1f us = the network's extra frames "
        "(48000 Hz's cost x 0.088) %.1f us + the conversions %.1f us + the rest %.1f us; the "
        "conversions are %.0f %% of the cost at 44100 Hz\n",
        (*at_44k - *at_48k) * 512 / 1000, more_frames * 512 / 1000, *conversions * 512 / 1000,
        rest * 512 / 1000, 100.0 * *conversions / *at_44k);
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
