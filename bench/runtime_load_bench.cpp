// NvAFX_Load of the CPU runtime with each model, in the runtime's counting build: the time a
// load takes and the heap it takes per effect (one effect per channel), read from the
// runtime's own counter: "peak_bytes" the most held at once during the load, "held_bytes" what
// stays held until the effect is destroyed. The counter sees the runtime's code, its C++
// library and kissfft's plans; on Linux speexdsp's state (allocated inside that shared library)
// is outside it.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime_functions.h"
#include "hushwell_runtime_heap.h"
#include "nvafx_abi.h"

namespace {

// The runtime's seven functions, as the engine looks them up, and its heap counter's two.
struct counted_runtime : hushwell::runtime_functions {
  hushwell_runtime_heap_read_fn heap_read;
  hushwell_runtime_heap_reset_peak_fn heap_reset_peak;

  static const counted_runtime& get() {
    static const counted_runtime runtime(HUSHWELL_COUNTED_CPU_RUNTIME_FILE);
    return runtime;
  }

 private:
  static void* find(void* library, const char* name) { return dlsym(library, name); }

  explicit counted_runtime(const char* file) {
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    const std::optional<hushwell::runtime_functions> found =
        hushwell::look_up_runtime_functions(library, find);
    heap_read = reinterpret_cast<hushwell_runtime_heap_read_fn>(
        find(library, "hushwell_runtime_heap_read"));
    heap_reset_peak = reinterpret_cast<hushwell_runtime_heap_reset_peak_fn>(
        find(library, "hushwell_runtime_heap_reset_peak"));
    if (!found || heap_read == nullptr || heap_reset_peak == nullptr) {
      throw std::runtime_error(std::string("a function is missing in ") + file);
    }
    static_cast<hushwell::runtime_functions&>(*this) = *found;
  }
};

void load_model(benchmark::State& state, const char* model_path) {
  const auto& runtime = counted_runtime::get();
  hushwell_runtime_heap_counts start{}, before{}, during{}, after{};
  for (auto _ : state) {
    state.PauseTiming();
    runtime.heap_read(&start);
    NvAFX_Handle effect = nullptr;
    if (runtime.create_effect(NVAFX_EFFECT_DENOISER, &effect) != 0 ||
        runtime.set_u32(effect, NVAFX_PARAM_SAMPLE_RATE, 48000) != 0 ||
        runtime.set_string(effect, NVAFX_PARAM_MODEL_PATH, model_path) != 0) {
      state.SkipWithError("the effect could not be set up");
      break;
    }
    runtime.heap_reset_peak();
    runtime.heap_read(&before);
    state.ResumeTiming();
    const NvAFX_Status status = runtime.load(effect);
    state.PauseTiming();
    runtime.heap_read(&during);
    runtime.destroy_effect(effect);
    runtime.heap_read(&after);
    state.ResumeTiming();
    if (status != 0) {
      state.SkipWithError("NvAFX_Load failed");
      break;
    }
  }
  state.counters["peak_bytes"] =
      static_cast<double>(during.peak_bytes_in_use - before.bytes_in_use);
  state.counters["held_bytes"] = static_cast<double>(during.bytes_in_use - before.bytes_in_use);
  // From before the effect was made: what NvAFX_DestroyEffect did not give back.
  state.counters["left_after_destroy"] =
      static_cast<double>(after.bytes_in_use - start.bytes_in_use);
}

// The shipped model's fields as the version 3 file they were before sealing: what the checksum
// costs a load, in the same run.
const std::string& unsealed_model_file() {
  static const std::string path = [] {
    std::ifstream sealed(HUSHWELL_MODEL_FILE, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(sealed),
                                  std::istreambuf_iterator<char>()};
    const auto file = std::filesystem::temp_directory_path() / "hushwell_bench_unsealed.wpkg";
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), 8);
    out.write(bytes.data() + 12, 4);  // the layout, as the version
    out.write(bytes.data() + 20, static_cast<std::streamsize>(bytes.size()) - 24);
    return file.string();
  }();
  return path;
}

void load_unsealed_model(benchmark::State& state) {
  load_model(state, unsealed_model_file().c_str());
}

BENCHMARK_CAPTURE(load_model, neural, HUSHWELL_MODEL_FILE)->Unit(benchmark::kMillisecond);
BENCHMARK(load_unsealed_model)->Name("load_model/neural_unsealed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load_model, speexdsp, HUSHWELL_SPEEXDSP_MODEL_FILE)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
