// Fuzz target "model_file": any bytes as the CPU runtime's model file, every format version
// (speexdsp's 1, the neural 2 and 3, and 4 that seals any of them), handed to the real runtime
// (loaded from its build path, instrumented as everything in this build) through a file named
// by NvAFX_SetString and read by NvAFX_Load. Checks, beyond no crash and no sanitizer report:
// NvAFX_Load answers 0 or a model status (never one of the argument or call-order statuses); a
// refused model leaves NvAFX_Run answering HUSHWELL_STATUS_NOT_LOADED; a loaded one runs a few
// frames of speech-like, loud, silent and tiny signals, each answering 0 with every output
// sample finite.
//
// Input: one byte of choices (bit 0: seal the rest as version 4, with the right size and
// checksum, reading the rest as a version 1 to 3 file whose version field names the layout, so
// that mutations reach the fields behind the checksum; bits 1-7 seed the test signal's noise),
// then the file.

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/runtime_functions.h"
#include "fuzz_failure.h"
#include "fuzz_input.h"
#include "hushwell_runtime_status.h"
#include "model/model_file.h"
#include "nvafx_abi.h"

namespace hushwell::fuzz {
namespace {

constexpr std::uint32_t frame_samples = 480;

// The CPU runtime, loaded once from its build path as the plugin loads it.
const hushwell::runtime_functions& cpu_runtime() {
  static const hushwell::runtime_functions functions = [] {
    void* library = dlopen(HUSHWELL_CPU_RUNTIME_FILE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
      fuzz_failure("cannot load %s: %s", HUSHWELL_CPU_RUNTIME_FILE, dlerror());
    const std::optional<hushwell::runtime_functions> found = hushwell::look_up_runtime_functions(
        library, [](void* handle, const char* name) { return dlsym(handle, name); });
    if (!found) fuzz_failure("the runtime lacks one of its seven functions");
    return *found;
  }();
  return functions;
}

// One file per fuzzing process (fork mode runs several), removed when it ends.
class model_path {
 public:
  model_path()
      : path_(std::filesystem::temp_directory_path() /
              ("hushwell_fuzz_model_" + std::to_string(getpid()) + ".wpkg")) {}
  ~model_path() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  void write(std::span<const std::uint8_t> bytes) const {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) fuzz_failure("cannot write the model file %s", path_.c_str());
  }
  std::string string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

const model_path& the_model_path() {
  static const model_path path;
  return path;
}

// The statuses that say something about the model, not about the call.
bool is_model_status(NvAFX_Status status) {
  return status != HUSHWELL_STATUS_INVALID_ARGUMENT && status != HUSHWELL_STATUS_UNKNOWN_NAME &&
         status != HUSHWELL_STATUS_NOT_LOADED && status != HUSHWELL_STATUS_NOT_CONFIGURED &&
         status != HUSHWELL_STATUS_INJECTED_FAILURE;
}

// Four frames: a tone with noise, the same at +12 dBFS, silence, and noise far below audibility.
std::vector<float> test_signal(std::uint8_t seed) {
  std::vector<float> x(4 * frame_samples);
  std::uint32_t state = mix_bits(seed) | 1u;
  const float levels[] = {0.3f, 4.0f, 0.0f, 1e-30f};
  for (std::size_t n = 0; n < x.size(); ++n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const float noise = static_cast<float>(state) / 4294967296.0f - 0.5f;
    const float tone = static_cast<float>(std::sin(0.0287 * static_cast<double>(n)));
    x[n] = levels[n / frame_samples] * (0.7f * tone + 0.3f * noise);
  }
  return x;
}

void run(fuzz_input& in) {
  const std::uint8_t choices = in.byte();
  std::vector<std::uint8_t> file;
  {
    const auto rest = in.take(SIZE_MAX);
    file.assign(rest.begin(), rest.end());
  }
  if ((choices & 1) != 0 && file.size() >= model::fields_offset) {
    const auto layout = std::uint32_t{file[8]} | std::uint32_t{file[9]} << 8 |
                        std::uint32_t{file[10]} << 16 | std::uint32_t{file[11]} << 24;
    file = model::seal_model_fields(layout, std::span(file).subspan(model::fields_offset));
  }
  const auto& path = the_model_path();
  path.write(file);

  const auto& runtime = cpu_runtime();
  NvAFX_Handle effect = nullptr;
  if (runtime.create_effect(NVAFX_EFFECT_DENOISER, &effect) != 0 ||
      runtime.set_u32(effect, NVAFX_PARAM_SAMPLE_RATE, 48000) != 0 ||
      runtime.set_string(effect, NVAFX_PARAM_MODEL_PATH, path.string().c_str()) != 0) {
    fuzz_failure("the effect could not be set up");
  }
  const NvAFX_Status loaded = runtime.load(effect);
  if (loaded != 0 && !is_model_status(loaded)) {
    fuzz_failure("NvAFX_Load answered %d, not a model status", loaded);
  }
  const auto input = test_signal(choices >> 1);
  std::vector<float> output(input.size());
  for (std::size_t start = 0; start < input.size(); start += frame_samples) {
    const float* inputs[] = {input.data() + start};
    float* outputs[] = {output.data() + start};
    const NvAFX_Status ran = runtime.run(effect, inputs, outputs, frame_samples, 1);
    if (loaded != 0) {
      if (ran != HUSHWELL_STATUS_NOT_LOADED) {
        fuzz_failure("NvAFX_Run answered %d after a refused load (%d)", ran, loaded);
      }
      break;
    }
    if (ran != 0) fuzz_failure("NvAFX_Run answered %d with a loaded model", ran);
    for (std::size_t n = start; n < start + frame_samples; ++n) {
      if (!std::isfinite(output[n])) {
        fuzz_failure("a loaded model (version %u) put out %g at sample %zu",
                     model::file_version(file), static_cast<double>(output[n]), n);
      }
    }
  }
  runtime.destroy_effect(effect);
}

}  // namespace
}  // namespace hushwell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hushwell::fuzz::fuzz_input in(std::span(data, size));
  hushwell::fuzz::run(in);
  return 0;
}
