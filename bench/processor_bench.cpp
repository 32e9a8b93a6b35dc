// The processor's cost per block, denoising and bypassed, with the CPU runtime: bypass keeps
// the engines running (so that leaving it plays current audio), so the two should cost alike.

#include <benchmark/benchmark.h>

#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "processor/processor.h"
#include "public.sdk/source/common/memorystream.h"
#include "runtime_loader.h"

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
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * block / rate_hz, benchmark::Counter::kIsRate);
  plugin->setActive(false);
  plugin->terminate();
}

BENCHMARK(process_stereo)
    ->ArgNames({"bypassed", "rate_hz"})
    ->ArgsProduct({{0, 1}, {44100, 48000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
