#pragma once
// A runtime library loaded from its build path, as the plugin loads it, with its seven functions
// looked up.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "engine/runtime_functions.h"
#include "loading/library_loader.h"
#include "nvafx_abi.h"

namespace hushwell::runtime_tests {

struct runtime_library : runtime_functions {
  // Loaded once per test program and kept for its life; throws when a function is missing.
  static const runtime_library& at(const char* path) {
    static const runtime_library library(path);
    return library;
  }

 private:
  explicit runtime_library(const char* path) {
    void* handle = hushwell::platform::load_library_file(path);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + path);
    const std::optional<runtime_functions> functions =
        look_up_runtime_functions(handle, hushwell::platform::find_symbol);
    if (!functions)
      throw std::runtime_error(std::string("a runtime function is missing in ") + path);
    static_cast<runtime_functions&>(*this) = *functions;
  }
};

// One denoiser effect of `library`, destroyed at the end of the scope.
class runtime_effect {
 public:
  explicit runtime_effect(const runtime_library& library) : library_(library) {
    if (library_.create_effect(NVAFX_EFFECT_DENOISER, &handle_) != 0) {
      throw std::runtime_error("NvAFX_CreateEffect failed");
    }
  }
  ~runtime_effect() { library_.destroy_effect(handle_); }
  runtime_effect(const runtime_effect&) = delete;
  runtime_effect& operator=(const runtime_effect&) = delete;

  NvAFX_Handle handle() const { return handle_; }

  // Sample rate 48000, the model path and Load; the status of the first call that failed.
  NvAFX_Status load(const std::string& model_path) {
    if (auto status = library_.set_u32(handle_, NVAFX_PARAM_SAMPLE_RATE, 48000)) return status;
    if (auto status = library_.set_string(handle_, NVAFX_PARAM_MODEL_PATH, model_path.c_str())) {
      return status;
    }
    return library_.load(handle_);
  }

  NvAFX_Status run(const float* input, float* output, std::uint32_t frame_samples) {
    const float* inputs[] = {input};
    float* outputs[] = {output};
    return library_.run(handle_, inputs, outputs, frame_samples, 1);
  }

  // The whole signal, frame by frame (its length a multiple of the frame); false on a failure.
  bool run_all(std::span<const float> input, std::span<float> output, std::uint32_t frame_samples) {
    for (std::size_t start = 0; start + frame_samples <= input.size(); start += frame_samples) {
      if (run(&input[start], &output[start], frame_samples) != 0) return false;
    }
    return true;
  }

 private:
  const runtime_library& library_;
  NvAFX_Handle handle_ = nullptr;
};

}  // namespace hushwell::runtime_tests
