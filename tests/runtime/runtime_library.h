#pragma once
// A runtime library loaded from its build path, as the plugin loads it, with its seven functions
// looked up.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "loading/library_loader.h"
#include "nvafx_abi.h"

namespace hushwell::runtime_tests {

struct runtime_library {
  NvAFX_CreateEffect_fn create_effect = nullptr;
  NvAFX_DestroyEffect_fn destroy_effect = nullptr;
  NvAFX_SetU32_fn set_u32 = nullptr;
  NvAFX_SetString_fn set_string = nullptr;
  NvAFX_GetU32_fn get_u32 = nullptr;
  NvAFX_Load_fn load = nullptr;
  NvAFX_Run_fn run = nullptr;

  // Loaded once per test program and kept for its life; throws when a function is missing.
  static const runtime_library& at(const char* path) {
    static const runtime_library library(path);
    return library;
  }

 private:
  explicit runtime_library(const char* path) {
    void* handle = hushwell::platform::load_library_file(path);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + path);
    look_up(handle, "NvAFX_CreateEffect", create_effect);
    look_up(handle, "NvAFX_DestroyEffect", destroy_effect);
    look_up(handle, "NvAFX_SetU32", set_u32);
    look_up(handle, "NvAFX_SetString", set_string);
    look_up(handle, "NvAFX_GetU32", get_u32);
    look_up(handle, "NvAFX_Load", load);
    look_up(handle, "NvAFX_Run", run);
  }

  template <typename Function>
  static void look_up(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(hushwell::platform::find_symbol(handle, name));
    if (function == nullptr) throw std::runtime_error(std::string("missing ") + name);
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
