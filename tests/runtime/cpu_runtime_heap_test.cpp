// The CPU runtime's heap, read from its counting build (hushwell_runtime_heap.h): that counter
// sees every allocation inside the runtime on Linux and on Windows, where the runtime links its
// C++ library statically and this program's own counter cannot see into it. NvAFX_Run
// allocates nothing with any kind of model; NvAFX_Load takes memory for the model it reads,
// gives it all back with the effect, and never more than a few times the file's size.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hushwell_runtime_heap.h"
#include "loading/library_loader.h"
#include "model/neural_model.h"
#include "runtime/neural_test_model.h"
#include "runtime/runtime_library.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace {

using hushwell::runtime_tests::make_neural_model;
using hushwell::runtime_tests::runtime_effect;
using hushwell::runtime_tests::runtime_library;

constexpr std::uint32_t frame_samples = 480;

const runtime_library& counted_runtime() {
  return runtime_library::at(HUSHWELL_COUNTED_CPU_RUNTIME_PATH);
}

hushwell_runtime_heap_counts heap() {
  static const auto read = [] {
    counted_runtime();
    void* library = hushwell::platform::load_library_file(HUSHWELL_COUNTED_CPU_RUNTIME_PATH);
    return reinterpret_cast<hushwell_runtime_heap_read_fn>(
        hushwell::platform::find_symbol(library, "hushwell_runtime_heap_read"));
  }();
  hushwell_runtime_heap_counts counts{};
  if (read != nullptr) read(&counts);
  return counts;
}

void reset_heap_peak() {
  static const auto reset = [] {
    void* library = hushwell::platform::load_library_file(HUSHWELL_COUNTED_CPU_RUNTIME_PATH);
    return reinterpret_cast<hushwell_runtime_heap_reset_peak_fn>(
        hushwell::platform::find_symbol(library, "hushwell_runtime_heap_reset_peak"));
  }();
  ASSERT_NE(reset, nullptr);
  reset();
}

std::uintmax_t file_size(const std::string& path) {
  return std::filesystem::file_size(path);
}

// Files named apart from other test programs', which may run at the same time.
class model_file : public hushwell::runtime_tests::neural_model_file {
 public:
  model_file(const std::string& name, const hushwell::model::neural_model& model)
      : neural_model_file("heap_" + name, model) {}
};

std::vector<float> test_input() {
  std::vector<float> x = hushwell::test::xorshift_uniforms(48000, 0x2545F491u);
  for (auto& sample : x) sample *= 0.25f;
  return x;
}

// Each kind of model: the three neural layouts, the shipped model and speexdsp's preprocessor.
TEST(CpuRuntimeHeap, RunAllocatesNothing) {
  const model_file neural("neural", make_neural_model(64, 3, 0.0f));
  const model_file flatness("flatness", make_neural_model(32, 5, 0.0f, true));
  const model_file deep_filter("deep_filter", make_neural_model(32, 5, 0.0f, true, 64));
  const auto input = test_input();
  std::vector<float> output(input.size());
  for (const std::string& path :
       {neural.path(), flatness.path(), deep_filter.path(), std::string(HUSHWELL_MODEL_PATH),
        std::string(HUSHWELL_SPEEXDSP_MODEL_PATH)}) {
    SCOPED_TRACE(path);
    runtime_effect effect(counted_runtime());
    const auto before_load = heap();
    ASSERT_EQ(effect.load(path), 0);
    // The counter sees the runtime at work: a load that took nothing would mean it sees nothing.
    ASSERT_GT(heap().allocations, before_load.allocations);

    const auto before = heap();
    const hushwell::test::allocation_scope scope;  // speexdsp and kissfft on Linux
    ASSERT_TRUE(effect.run_all(input, output, frame_samples));
    const auto after = heap();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.releases, before.releases);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.releases(), 0u);
  }
}

// The shipped model: while loading, the runtime holds the file's bytes and the model read from
// them, then keeps the model and the denoiser's buffers; destroying the effect gives it all
// back. (A fixed read buffer of 16 MiB per load was the fault this catches.)
TEST(CpuRuntimeHeap, LoadTakesMemoryForTheModelItReads) {
  const std::int64_t model_bytes = static_cast<std::int64_t>(file_size(HUSHWELL_MODEL_PATH));
  {
    // The first load makes the C++ library's allocations made once per process (on Windows,
    // some 760 bytes behind the first file stream), which stay.
    runtime_effect first(counted_runtime());
    ASSERT_EQ(first.load(HUSHWELL_MODEL_PATH), 0);
  }
  const auto start = heap();
  {
    runtime_effect effect(counted_runtime());
    reset_heap_peak();
    const auto before = heap();
    ASSERT_EQ(effect.load(HUSHWELL_MODEL_PATH), 0);
    const auto loaded = heap();
    const std::int64_t held = loaded.bytes_in_use - before.bytes_in_use;
    const std::int64_t peak = loaded.peak_bytes_in_use - before.bytes_in_use;
    EXPECT_GT(held, model_bytes);  // the weights themselves
    EXPECT_LT(held, 2 * model_bytes);
    EXPECT_LT(peak, 3 * model_bytes);
    // A second load of the same model in the same effect holds no more.
    ASSERT_EQ(effect.load(HUSHWELL_MODEL_PATH), 0);
    EXPECT_EQ(heap().bytes_in_use, loaded.bytes_in_use);
  }
  EXPECT_EQ(heap().bytes_in_use, start.bytes_in_use);
}

}  // namespace
